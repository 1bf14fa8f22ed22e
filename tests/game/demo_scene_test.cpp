/*
 * Tests how the demo picks its scene model and what it builds around that model. ChooseScene is
 * checked against a table of lists and indices, with its log line captured from standard output.
 * BuildDemoScene runs inside a ScriptedEngine, which must exist before the scene is built. The
 * test then reads the engine-wide scene graph, resource manager and input manager to check the
 * five top-level nodes, their components, and their state after 30 scripted frames. A last test
 * scripts arrow keys in free-camera mode and checks the player's turn and the shot sound's volume
 * and pitch.
 */
#include "game/demo_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "components/interface/image_component.h"
#include "components/interface/text_component.h"
#include "components/physics/character_controller.h"
#include "components/physics/static_plane.h"
#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/audio/audio_source.h"
#include "core/config/runtime_settings.h"
#include "core/input/input_manager.h"
#include "core/resources/resource_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "game/flying.h"
#include "game/player.h"
#include "game/point_light_controller.h"
#include "game/raycast_shoot_dynamics.h"
#include "game/shooting_sound.h"
#include "tests/game/support/scripted_engine.h"

namespace game_testing {
namespace {

using brisnel::SGNode;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(ChooseScene, TheChosenSceneOrTheFirstOrNoneWhenThereIsNone) {
  // Two entries, so indices 0 and 1 are in range and any larger index falls back to the first.
  const std::vector<std::string> scenes = {"../../models/arena/arena.obj", "../../models/hall.fbx"};
  struct Case {
    std::vector<std::string> scenes;
    std::uint32_t index;
    std::optional<std::string> chosen;
    std::string log;
  };
  // Each case gives the list, the index, the expected choice and the exact text printed. An
  // in-range index prints nothing, and an empty list yields no choice. 4294967295 is the largest
  // std::uint32_t, so the top index is likewise only treated as out of range.
  const std::vector<Case> cases = {
      {scenes, 0, scenes[0], ""},
      {scenes, 1, scenes[1], ""},
      {scenes, 2, scenes[0], "DEBUG LOG: Scene 2 is not in the list; using the first\n"},
      {scenes, 4294967295u, scenes[0],
       "DEBUG LOG: Scene 4294967295 is not in the list; using the first\n"},
      {{},
       0,
       std::nullopt,
       "DEBUG LOG: No scene model (.obj or .fbx) was found under ../../models/; the game cannot "
       "start\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scenes.size() << " scenes, index " << c.index);
    // Standard output is captured around each call so that the log text is compared in full,
    // prefix and trailing newline included.
    CaptureStdout();
    EXPECT_EQ(brisnel::ChooseScene(c.scenes, c.index), c.chosen);
    EXPECT_EQ(GetCapturedStdout(), c.log);
  }
}

// The two settings each instantiation copies into RuntimeSettings before the scene is built.
struct DemoCase {
  bool free_camera;
  bool mouse_lock;
};

class DemoScene : public testing::TestWithParam<DemoCase> {};

TEST_P(DemoScene, BuildsGroundPlayerCameraAndLightNodes) {
  const DemoCase c = GetParam();
  ScriptedEngine engine(ScriptedEngine::Options{true, true, true});
  brisnel::RuntimeSettings settings;
  settings.free_camera = c.free_camera;
  settings.mouse_lock = c.mouse_lock;
  const std::string arena = "../../models/arena/arena.obj";
  brisnel::BuildDemoScene(settings, arena);
  // The chosen model is loaded before the scene is built around it.
  EXPECT_TRUE(brisnel::GetResourceManager()->IsModelLoaded(arena));

  // The test relies on BuildDemoScene adding the nodes in this order: model, ground, an empty
  // node, player, light.
  const std::vector<SGNode*>& nodes = brisnel::GetSceneGraph()->GetChildren();
  ASSERT_EQ(nodes.size(), 5u);
  SGNode* model = nodes[0];
  SGNode* ground = nodes[1];
  SGNode* empty = nodes[2];
  SGNode* player = nodes[3];
  SGNode* light = nodes[4];

  // The model node carries a scale of 0.05 on all three axes, so 20 file units make one metre.
  EXPECT_NEAR(model->GetWorldScale().GetX().ToFloat(), 0.05f, 1e-7f);
  EXPECT_NEAR(model->GetWorldScale().GetY().ToFloat(), 0.05f, 1e-7f);
  EXPECT_NEAR(model->GetWorldScale().GetZ().ToFloat(), 0.05f, 1e-7f);
  ASSERT_NE(model->GetComponent<brisnel::Renderable>(), nullptr);
  EXPECT_NE(model->GetComponent<brisnel::Renderable>()->GetModel(), nullptr);
  EXPECT_EQ(model->GetComponent<brisnel::Renderable>()->GetModel(),
            brisnel::GetResourceManager()->GetModel(arena));

  ASSERT_NE(ground->GetComponent<brisnel::StaticPlane>(), nullptr);
  EXPECT_NE(ground->GetComponent<brisnel::StaticPlane>()->GetActor(), nullptr);
  EXPECT_NE(ground->GetComponent<brisnel::AudioSource>(), nullptr);
  EXPECT_NE(ground->GetComponent<brisnel::ShootingSound>(), nullptr);
  EXPECT_TRUE(empty->GetChildren().empty());
  EXPECT_EQ(empty->GetComponent<brisnel::StaticPlane>(), nullptr);

  EXPECT_NE(player->GetComponent<brisnel::RaycastShootDynamics>(), nullptr);
  EXPECT_EQ(player->GetLocalPosition().GetY().ToFloat(), 1.0f);
  ASSERT_EQ(player->GetChildren().size(), 1u);
  SGNode* eye = player->GetChildren()[0];
  // The player stands at local y 1.0 and its single child, the eye, sits 0.4 above it, so the
  // eye's world y is 1.4.
  EXPECT_NEAR(eye->GetWorldPosition().GetY().ToFloat(), 1.4f, 1e-6f);
  auto* camera = eye->GetComponent<brisnel::Camera>();
  ASSERT_NE(camera, nullptr);
  // 1.0471979 radians is π/3, a 60-degree field of view.
  EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 1.0471979f);
  EXPECT_FLOAT_EQ(camera->GetNear(), 0.01f);
  if (c.free_camera) {
    EXPECT_NE(player->GetComponent<brisnel::Flying>(), nullptr);
    EXPECT_EQ(player->GetComponent<brisnel::CharacterController>(), nullptr);
    EXPECT_EQ(player->GetComponent<brisnel::Player>(), nullptr);
  } else {
    EXPECT_EQ(player->GetComponent<brisnel::Flying>(), nullptr);
    ASSERT_NE(player->GetComponent<brisnel::CharacterController>(), nullptr);
    EXPECT_NE(player->GetComponent<brisnel::CharacterController>()->GetController(), nullptr);
    EXPECT_NE(player->GetComponent<brisnel::Player>(), nullptr);
  }
  EXPECT_EQ(light->GetLocalPosition().GetY().ToFloat(), 50.0f);
  auto* lamp = light->GetComponent<brisnel::Light>();
  ASSERT_NE(lamp, nullptr);
  EXPECT_NE(light->GetComponent<PointLightController>(), nullptr);
  EXPECT_EQ(lamp->GetType(), brisnel::LightTypePoint);
  EXPECT_FLOAT_EQ(lamp->GetColor().GetW().ToFloat(), 1.0f);
  EXPECT_FLOAT_EQ(lamp->GetRange().ToFloat(), 250.0f);
  const brisnel::Vector3 direction = lamp->GetDirection();
  // The expected direction (-2/3, -1/3, -2/3) has length 1, since 4/9 + 1/9 + 4/9 = 1.
  EXPECT_NEAR(direction.GetX().ToFloat(), -2.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(direction.GetY().ToFloat(), -1.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(direction.GetZ().ToFloat(), -2.0f / 3.0f, 1e-6f);
  EXPECT_EQ(brisnel::GetInputManager()->IsCursorLocked(), c.mouse_lock);
  brisnel::GetInputManager()->UnlockCursor();

  // The scene runs: the walker settles on the ground, the free camera stays,
  // the light swings low over the ground.
  engine.Run(std::vector<Frame>(30));
  // After 30 frames the phase is 30 × 0.03125 = 0.9375, so x is 60 × sin(0.9375), about 48.4.
  // Meanwhile the height has gone from the built 50 to 3.
  EXPECT_NEAR(light->GetWorldPosition().GetX().ToFloat(), 60.0f * std::sin(30 * 0.03125f), 1e-3f);
  EXPECT_EQ(light->GetWorldPosition().GetY().ToFloat(), 3.0f);
  // Only the walker has the heads-up display.
  EXPECT_EQ(brisnel::GetComponents<brisnel::ImageComponent>().size(), c.free_camera ? 0u : 3u);
  EXPECT_EQ(brisnel::GetComponents<brisnel::TextComponent>().size(), c.free_camera ? 0u : 1u);
  // The free camera keeps its built height of exactly 1.0, while the walker must end near 1.35 and
  // report itself grounded.
  const float y = player->GetWorldPosition().GetY().ToFloat();
  if (c.free_camera) {
    EXPECT_EQ(y, 1.0f);
  } else {
    EXPECT_NEAR(y, 1.35f, 0.05f);
    EXPECT_TRUE(player->GetComponent<brisnel::CharacterController>()->IsGrounded());
  }
}

TEST(DemoSceneFreeCamera, ArrowKeysTurnTheCameraAndSetTheShotSoundInTheSameFrames) {
  ScriptedEngine engine(ScriptedEngine::Options{true, true, true});
  brisnel::RuntimeSettings settings;
  settings.free_camera = true;
  brisnel::BuildDemoScene(settings, "../../models/arena/arena.obj");
  SGNode* ground = brisnel::GetSceneGraph()->GetChildren()[1];
  SGNode* player = brisnel::GetSceneGraph()->GetChildren()[3];
  // Down and Right go down in the first scripted frame and come up in the second.
  engine.Run({{KeyDown(VK_DOWN), KeyDown(VK_RIGHT)}, {KeyUp(VK_DOWN), KeyUp(VK_RIGHT)}});
  // The expected turn on both x and y is twice FRAME_TIME.
  const float turn = 2.0f * static_cast<float>(ScriptedEngine::FRAME_TIME);
  EXPECT_NEAR(player->GetWorldRotationRadians().GetX().ToFloat(), turn, 1e-5f);
  EXPECT_NEAR(player->GetWorldRotationRadians().GetY().ToFloat(), turn, 1e-5f);
  auto* sound = ground->GetComponent<brisnel::ShootingSound>();
  // Volume and pitch are read after the same two frames as the turn, and both must be 0.9.
  EXPECT_NEAR(sound->GetVolume(), 0.9f, 1e-6f);
  EXPECT_NEAR(sound->GetPitch(), 0.9f, 1e-6f);
}

// Three combinations are covered: walker without mouse lock, free camera without mouse lock, and
// walker with mouse lock.
INSTANTIATE_TEST_SUITE_P(Settings, DemoScene,
                         testing::Values(DemoCase{false, false}, DemoCase{true, false},
                                         DemoCase{false, true}));

}  // namespace
}  // namespace game_testing
