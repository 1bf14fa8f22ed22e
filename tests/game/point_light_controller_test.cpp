/*
 * Runs a PointLightController on a node that starts at height 50, with a chosen frame time, and
 * records the node's world position after each frame. With a Light present the node swings along x
 * as 60·sin(total time) at height 3; without one it stays put.
 */
#include "game/point_light_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "components/rendering/light.h"
#include "core/scene_graph/scene_graph.h"
#include "tests/game/support/scripted_engine.h"

namespace game_testing {
namespace {

using brisnel::Vector3;

struct Point {
  float x, y, z;
};

// Returns frames + 1 points, the first one taken before any frame runs.
std::vector<Point> Swing(bool with_light, double frame_time, int frames) {
  ScriptedEngine::Options options;
  options.frame_time = frame_time;
  ScriptedEngine engine(options);
  brisnel::SGNode* node = engine.AddNode(Vector3(0.0f, 50.0f, 0.0f));
  if (with_light) node->AddComponent<brisnel::Light>();
  node->AddComponent<PointLightController>();
  std::vector<Point> path;
  engine.Run(std::vector<Frame>(static_cast<size_t>(frames)), [&](int) {
    const Vector3& p = node->GetWorldPosition();
    path.push_back({p.GetX().ToFloat(), p.GetY().ToFloat(), p.GetZ().ToFloat()});
  });
  return path;
}

TEST(PointLightController, SwingsTheLightSixtyEachWayAtHeightThree) {
  // Quarter turns of the swing: the start, the far right, the middle, the far left.
  const std::vector<Point> path = Swing(true, std::numbers::pi / 2, 3);
  ASSERT_EQ(path.size(), 4u);
  const std::vector<float> xs = {0.0f, 60.0f, 0.0f, -60.0f};
  for (size_t frame = 0; frame < path.size(); ++frame) {
    EXPECT_NEAR(path[frame].x, xs[frame], 1e-4f) << frame;
    // The height is 3 from the first recording on, replacing the node's 50.
    EXPECT_EQ(path[frame].y, 3.0f) << frame;
    EXPECT_EQ(path[frame].z, 0.0f) << frame;
  }
}

TEST(PointLightController, FollowsTheTotalTimeFrameByFrame) {
  const std::vector<Point> path = Swing(true, ScriptedEngine::FRAME_TIME, 40);
  ASSERT_EQ(path.size(), 41u);
  for (size_t frame = 0; frame < path.size(); ++frame) {
    const double t = ScriptedEngine::FRAME_TIME * static_cast<double>(frame);
    EXPECT_NEAR(path[frame].x, 60.0 * std::sin(t), 1e-4) << frame;
  }
}

TEST(PointLightController, LeavesANodeWithoutALightWhereItIs) {
  // Without a Light, x and y stay at 0 and 50 throughout.
  for (const Point& p : Swing(false, std::numbers::pi / 2, 2)) {
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 50.0f);
  }
}

}  // namespace
}  // namespace game_testing
