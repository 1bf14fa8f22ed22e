/*
 * Each update moves its node to x = 60 sin(total time), y = 3, z = 0, only while the node has a
 * Light.
 */
#include "game/point_light_controller.h"

#include <cmath>

#include "components/rendering/light.h"
#include "core/math/vector3.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"

namespace {

constexpr float SWING = 60.0f;
constexpr float HEIGHT = 3.0f;

}  // namespace

void PointLightController::Update() {
  brisnel::SGNode* node = GetNode();
  if (node->GetComponent<brisnel::Light>() == nullptr) return;
  const float t = brisnel::GetTotalTime();
  // At t = pi/2 the node is at x = 60.
  node->SetPosition(brisnel::Vector3(SWING * std::sin(t), HEIGHT, 0.0f));
}
