#include "game/flying.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/scene_graph/scene_graph.h"
#include "tests/game/support/scripted_engine.h"

namespace game_testing {
namespace {

constexpr float DT = static_cast<float>(ScriptedEngine::FRAME_TIME);

void ExpectNear(const brisnel::Vector3& actual, float x, float y, float z) {
  EXPECT_NEAR(actual.GetX().ToFloat(), x, 1e-4f);
  EXPECT_NEAR(actual.GetY().ToFloat(), y, 1e-4f);
  EXPECT_NEAR(actual.GetZ().ToFloat(), z, 1e-4f);
}

// Holds the keys down from the first scripted frame for `frames` frames, then
// lets go of them in one more frame (key state is process-wide).
std::vector<Frame> Hold(const std::vector<int>& keys, int frames) {
  std::vector<Frame> script(static_cast<size_t>(frames + 1));
  for (int key : keys) {
    script.front().push_back(KeyDown(key));
    script.back().push_back(KeyUp(key));
  }
  return script;
}

TEST(Flying, MovesTenUnitsPerSecondAndThirtyWithShiftOrAlt) {
  struct Case {
    std::vector<int> keys;
    float x, z;  // per frame, in units of dt
  };
  const std::vector<Case> cases = {
      {{'W'}, 0, 10},          {{'S'}, 0, -10},           {{'D'}, 10, 0},
      {{'A'}, -10, 0},         {{'W', 'D'}, 10, 10},      {{'W', 'S'}, 0, 0},
      {{VK_MENU, 'W'}, 0, 30}, {{VK_SHIFT, 'A'}, -30, 0}, {{VK_SHIFT, VK_MENU, 'S'}, 0, -30},
      {{VK_SHIFT}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(c.keys));
    ScriptedEngine engine;
    brisnel::SGNode* node = engine.AddNode(brisnel::Vector3(1.0f, 2.0f, 3.0f));
    ASSERT_NE(node->AddComponent<brisnel::Flying>(), nullptr);
    std::vector<brisnel::Vector3> positions;
    engine.Run(Hold(c.keys, 4), [&](int) { positions.push_back(node->GetWorldPosition()); });
    ASSERT_EQ(positions.size(), 6u);
    ExpectNear(positions[0], 1, 2, 3);
    for (int frame = 1; frame <= 4; ++frame) {
      ExpectNear(positions[frame], 1 + c.x * DT * frame, 2, 3 + c.z * DT * frame);
    }
    // Letting go stops the node.
    EXPECT_EQ(positions[5].GetX().ToFloat(), positions[4].GetX().ToFloat());
    EXPECT_EQ(positions[5].GetZ().ToFloat(), positions[4].GetZ().ToFloat());
  }
}

TEST(Flying, TurnsTwoRadiansPerSecondAboutTheAxesOfTheTable) {
  struct Case {
    int key;
    float pitch, yaw, roll;  // per frame, in units of dt
  };
  const std::vector<Case> cases = {
      {VK_LEFT, 0, -2, 0}, {VK_RIGHT, 0, 2, 0}, {VK_UP, -2, 0, 0},
      {VK_DOWN, 2, 0, 0},  {'Q', 0, 0, -2},     {'E', 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key);
    ScriptedEngine engine;
    brisnel::SGNode* node = engine.AddNode(brisnel::Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(node->AddComponent<brisnel::Flying>(), nullptr);
    engine.Run(Hold({c.key}, 3));
    ExpectNear(node->GetWorldRotationRadians(), c.pitch * DT * 3, c.yaw * DT * 3, c.roll * DT * 3);
    // Turning alone does not move the node.
    ExpectNear(node->GetWorldPosition(), 0, 0, 0);
  }
}

TEST(Flying, MovesAlongTheDirectionFromBeforeTheFramesTurn) {
  ScriptedEngine engine;
  brisnel::SGNode* node = engine.AddNode(brisnel::Vector3(0.0f, 0.0f, 0.0f));
  ASSERT_NE(node->AddComponent<brisnel::Flying>(), nullptr);
  std::vector<brisnel::Vector3> positions;
  engine.Run(Hold({'W', VK_RIGHT}, 2), [&](int) { positions.push_back(node->GetWorldPosition()); });
  ASSERT_EQ(positions.size(), 4u);
  const float step = 10 * DT;
  // First frame: straight ahead, though the node turned in that frame.
  ExpectNear(positions[1], 0, 0, step);
  // Second frame: along the direction after one turn of 2 dt to the right.
  const float yaw = 2 * DT;
  ExpectNear(positions[2], step * std::sin(yaw), 0, step + step * std::cos(yaw));
}

TEST(Flying, FliesThroughTheGroundWithoutCollision) {
  ScriptedEngine engine(ScriptedEngine::Options{false, true});
  brisnel::SGNode* node = engine.AddNode(brisnel::Vector3(0.0f, 0.1f, 0.0f));
  ASSERT_NE(node->AddComponent<brisnel::Flying>(), nullptr);
  // Pitch down a quarter turn, then fly forward, which is straight down.
  std::vector<Frame> script = Hold({VK_DOWN}, 25);
  const std::vector<Frame> forward = Hold({'W'}, 10);
  script.insert(script.end(), forward.begin(), forward.end());
  engine.Run(script);
  EXPECT_LT(node->GetWorldPosition().GetY().ToFloat(), -2.0f);
}

}  // namespace
}  // namespace game_testing
