// A free-flying camera controller: W, S, A and D move the node along its own
// forward and right directions, the arrow keys and Q and E turn it, Shift or
// Alt triples the speed. No mouse look and no collision.
#pragma once

#include "core/scene_graph/component.h"

namespace brisnel {

class Flying : public Component {
 public:
  void Update();
};

}  // namespace brisnel
