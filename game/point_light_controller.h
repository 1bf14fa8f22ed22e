// Swings its node, and with it the node's light, along x between -60 and 60
// at height 3, once every 2 pi seconds.
#pragma once

#include "core/scene_graph/component.h"

class PointLightController : public brisnel::Component {
 public:
  void Update();
};
