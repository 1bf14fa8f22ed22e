// Marks the node that shoots; it has no behaviour of its own.
#pragma once

#include "core/scene_graph/component.h"

namespace brisnel {

class RaycastShootDynamics : public Component {};

}  // namespace brisnel
