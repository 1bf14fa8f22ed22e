/*
 * Defines the address constant that matches no connected peer.
 */
#include "platform/raknet/raknet_types.h"

namespace RakNet {

const SystemAddress UNASSIGNED_SYSTEM_ADDRESS{0xFFFFFFFFu, 0xFFFFu};

}  // namespace RakNet
