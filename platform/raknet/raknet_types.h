// The part of RakNet the game names: a peer's address and the address that
// stands for no peer at all.
#pragma once

#include <cstdint>

namespace RakNet {

class RakPeerInterface;

// An IPv4 address and port, both in host byte order.
struct SystemAddress {
  std::uint32_t binary_address = 0;
  std::uint16_t port = 0;

  bool operator==(const SystemAddress& other) const {
    return binary_address == other.binary_address && port == other.port;
  }
  bool operator!=(const SystemAddress& other) const { return !(*this == other); }
};

// Matches no connected system: every address bit and every port bit set.
extern const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;

}  // namespace RakNet
