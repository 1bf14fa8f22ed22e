/*
 * Drives a Player component through scripted frames of keyboard and mouse input and checks how it
 * walks, sprints, jumps, crouches, looks around, bobs the camera, sways the gun, shoots and builds
 * its interface. PlayerScene sets up the ground plane, the player node with a character
 * controller, and a camera child. Each test hands ScriptedEngine::Run a list of frames and an
 * after-frame callback. The callback records world positions or private values read through
 * PlayerTestAccess. The callback runs once more than there are frames, so entry k of every
 * recorded vector holds the state after k scripted frames, and entry 0 holds the start.
 */
#include "game/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/interface/image_component.h"
#include "components/interface/text_component.h"
#include "components/physics/character_controller.h"
#include "components/physics/rigidbody_dynamic.h"
#include "components/physics/static_plane.h"
#include "components/rendering/camera.h"
#include "core/resources/resource_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "game/raycast_shoot_dynamics.h"
#include "game/weapon.h"
#include "platform/physx/px_physics_api.h"
#include "tests/game/support/scripted_engine.h"

namespace brisnel {

// Reaches what the player keeps to itself.
class PlayerTestAccess {
 public:
  // Each accessor reads a private member directly, so these compile only where Player gives this
  // class access. Ammo reads through weapon_, so it needs the player to hold a weapon object.
  static int Ammo(const Player& player) { return player.weapon_->ammo_; }
  static float Pitch(const Player& player) { return player.pitch_.ToFloat(); }
  static float SprintMultiplier(const Player& player) { return player.sprint_multiplier_; }
  static int MovementState(const Player& player) { return player.movement_state_; }
  static SGNode* Gun(const Player& player) { return player.gun_node_; }
};

}  // namespace brisnel

namespace game_testing {
namespace {

using brisnel::PlayerTestAccess;
using brisnel::SGNode;
using brisnel::Vector3;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// One frame's length as a float, used to turn per-frame displacements into speeds. The frame-rate
// test shows 32, so this is 1/32 second.
constexpr float DT = static_cast<float>(ScriptedEngine::FRAME_TIME);
// Frames for the capsule, which starts a little inside the ground, to settle.
constexpr int SETTLE = 20;

// Frames built with no input events, so the scene just steps.
std::vector<Frame> Idle(int frames) { return std::vector<Frame>(static_cast<size_t>(frames)); }

// Takes first by value and appends second, so calls can be chained, as in Then(Then(a, b), c),
// without touching the caller's vectors.
std::vector<Frame> Then(std::vector<Frame> first, const std::vector<Frame>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The demo's ground and player: a plane, the player node at (0, 1, 0) with
// the shooter's marker, a character controller and the player, and the
// camera 0.4 above it.
struct PlayerScene {
  // The controller and the camera are added before the player, so both are already on the node or
  // below it when the player looks for them.
  PlayerScene() : engine(ScriptedEngine::Options{false, true, true}) {
    ground = engine.AddNode(Vector3(0.0f, 0.0f, 0.0f));
    ground->AddComponent<brisnel::StaticPlane>();
    body = engine.AddNode(Vector3(0.0f, 1.0f, 0.0f));
    body->AddComponent<brisnel::RaycastShootDynamics>();
    // The camera is a child of the body, so it moves with the body. Its local height of 0.4 is the
    // standing value the bob test starts from.
    camera = engine.AddNode(Vector3(0.0f, 0.4f, 0.0f), body);
    camera->AddComponent<brisnel::Camera>();
    controller = body->AddComponent<brisnel::CharacterController>();
    player = body->AddComponent<brisnel::Player>();
  }

  // after_frame receives the frame index. A null function records nothing.
  void Run(const std::vector<Frame>& script,
           const std::function<void(int)>& after_frame = nullptr) {
    engine.Run(script, after_frame);
  }

  ScriptedEngine engine;
  SGNode* ground = nullptr;
  SGNode* body = nullptr;
  SGNode* camera = nullptr;
  brisnel::CharacterController* controller = nullptr;
  brisnel::Player* player = nullptr;
};

TEST(Player, WalksTwelveUnitsPerSecondAlongTheNodesDirections) {
  struct Case {
    int key;
    float x, z;
  };
  // Each case pairs a key with the unit direction the body should move on x and z: W is +z and D
  // is +x.
  for (const Case& c : std::vector<Case>{{'W', 0, 1}, {'S', 0, -1}, {'D', 1, 0}, {'A', -1, 0}}) {
    SCOPED_TRACE(testing::Message() << "key " << static_cast<char>(c.key));
    PlayerScene scene;
    std::vector<Vector3> positions;
    std::vector<int> states;
    std::vector<Frame> script =
        Then(Idle(SETTLE), {{KeyDown(c.key)}, {}, {}, {}, {KeyUp(c.key)}, {}});
    scene.Run(script, [&](int) {
      positions.push_back(scene.body->GetWorldPosition());
      states.push_back(PlayerTestAccess::MovementState(*scene.player));
    });
    ASSERT_EQ(positions.size(), static_cast<size_t>(SETTLE + 7));
    EXPECT_TRUE(scene.controller->IsGrounded());
    // A move asked for in one frame is made by the controller in the next.
    const Vector3 start = positions[SETTLE];
    for (int k = 1; k <= 5; ++k) {
      const Vector3 moved = positions[SETTLE + k] - start;
      // The controller applies a move one frame late, so at k = 1 the distance is 0. At k = 5 it
      // is 12 × (1/32) × 4 = 1.5 units.
      const float expected = 12.0f * DT * static_cast<float>(k - 1);
      EXPECT_NEAR(moved.GetX().ToFloat(), c.x * expected, 1e-3f) << k;
      EXPECT_NEAR(moved.GetZ().ToFloat(), c.z * expected, 1e-3f) << k;
      EXPECT_NEAR(moved.GetY().ToFloat(), 0.0f, 1e-3f) << k;
    }
    // Stopped after the key went up.
    EXPECT_NEAR((positions[SETTLE + 6] - positions[SETTLE + 5]).Length().ToFloat(), 0.0f, 1e-4f);
    // The state is 1 in the first recording with the key held and 0 in the recording after the key
    // went up.
    EXPECT_EQ(states[SETTLE + 1], 1);
    EXPECT_EQ(states[SETTLE + 5], 0);
  }
}

TEST(Player, ShiftRampsTheSpeedFromTwelveToEighteenOverAHundredFramesAndBack) {
  PlayerScene scene;
  std::vector<float> steps;
  std::vector<float> multipliers;
  float last_z = 0.0f;
  std::vector<Frame> script =
      Then(Then(Idle(SETTLE), {{KeyDown(VK_SHIFT), KeyDown('W')}}), Idle(110));
  // Shift is released while W is still held, and W is released 111 frames later.
  script.push_back({KeyUp(VK_SHIFT)});
  script = Then(script, Idle(110));
  script.push_back({KeyUp('W')});
  scene.Run(script, [&](int) {
    const float z = scene.body->GetWorldPosition().GetZ().ToFloat();
    // Speed is the z change since the previous recording divided by the frame time. The first
    // entry is measured from 0 and is not checked.
    steps.push_back((z - last_z) / DT);
    last_z = z;
    multipliers.push_back(PlayerTestAccess::SprintMultiplier(*scene.player));
  });
  const int shift = SETTLE + 1;
  // The multiplier rises 0.005 per frame: 1.005 in the first frame and 1 + 100 × 0.005 = 1.5 in
  // the hundredth. After that it holds exactly at 1.5.
  EXPECT_NEAR(multipliers[shift], 1.005f, 1e-6f);
  EXPECT_NEAR(multipliers[shift + 99], 1.5f, 1e-4f);
  EXPECT_EQ(multipliers[shift + 110], 1.5f);
  // W has gone up by the end, so the player is back in state 0.
  EXPECT_EQ(PlayerTestAccess::MovementState(*scene.player), 0);
  // Each frame's speed is that of the frame before, when it was asked for.
  EXPECT_NEAR(steps[shift + 1], 12.0f * 1.005f, 0.02f);
  EXPECT_NEAR(steps[shift + 101], 18.0f, 0.02f);
  const int release = shift + 111;
  // After release the multiplier falls by the same 0.005 per frame: 1.495 first, then exactly 1.0
  // from the hundredth frame on.
  EXPECT_NEAR(multipliers[release], 1.495f, 1e-4f);
  EXPECT_NEAR(multipliers[release + 99], 1.0f, 1e-4f);
  EXPECT_EQ(multipliers[release + 109], 1.0f);
  EXPECT_NEAR(steps[release + 105], 12.0f, 0.02f);
}

TEST(Player, SpaceJumpsOnlyFromTheGround) {
  struct Case {
    const char* name;
    std::vector<int> space_frames;  // after settling
  };
  const std::vector<Case> cases = {
      {"one jump", {1}},
      {"space again in the air", {1, 6}},
      {"space held down is one press", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerScene scene;
    std::vector<Frame> script = Idle(SETTLE + 40);
    for (int frame : c.space_frames) {
      // A press and release inside one frame at script index SETTLE + frame − 1 shows in recording
      // SETTLE + frame. The second case presses again five frames later, while airborne.
      script[SETTLE + frame - 1] = {KeyDown(VK_SPACE), KeyUp(VK_SPACE)};
    }
    // Holding space for 30 frames must act like the single press at frame 1, so it gives one jump
    // and not repeated ones.
    if (std::string(c.name) == "space held down is one press") {
      script[SETTLE] = {KeyDown(VK_SPACE)};
      script[SETTLE + 30] = {KeyUp(VK_SPACE)};
    }
    float ground_y = 0.0f;
    float peak = 0.0f;
    int rising_frames = 0;
    float last_y = 0.0f;
    scene.Run(script, [&](int frame) {
      const float y = scene.body->GetWorldPosition().GetY().ToFloat();
      // The height after settling is the ground level that the peak is measured from.
      if (frame == SETTLE) ground_y = y;
      if (frame > SETTLE) {
        peak = std::max(peak, y - ground_y);
        // A frame counts as rising only if y grew by more than 1e-4, so resting jitter is ignored.
        if (y > last_y + 1e-4f) ++rising_frames;
      }
      last_y = y;
    });
    // 10 units per second up against a gravity of 20: half a second up,
    // 2.5 units high (less the first frame's step of gravity).
    EXPECT_NEAR(peak, 2.5f, 0.2f);
    // Half a second at 32 frames a second is 16 rising frames.
    EXPECT_NEAR(rising_frames, 16, 1);
    // 40 frames are 1.25 seconds, longer than the 1 second in the air, so the player has landed.
    EXPECT_TRUE(scene.controller->IsGrounded());
  }
}

TEST(Player, CKeepsTheCapsuleLowWhileHeldAndReleasingStandsUp) {
  PlayerScene scene;
  std::vector<float> heights;
  scene.Run(Then(Idle(SETTLE), {{KeyDown('C')}, {}, {}, {KeyUp('C')}, {}}),
            [&](int) { heights.push_back(scene.controller->GetController()->getHeight()); });
  ASSERT_EQ(heights.size(), static_cast<size_t>(SETTLE + 6));
  EXPECT_EQ(heights[SETTLE], 1.0f);
  EXPECT_EQ(heights[SETTLE + 1], 0.25f);
  EXPECT_EQ(heights[SETTLE + 3], 0.25f);
  EXPECT_EQ(heights[SETTLE + 4], 1.0f);
  EXPECT_EQ(heights[SETTLE + 5], 1.0f);
}

TEST(Player, TheMouseTurnsTheNodeAndPitchesTheCameraWithinItsLimits) {
  struct Case {
    int dx, dy;
    float pitch, yaw;
  };
  // Pitch moves 0.3 degrees a pixel and yaw 0.005 radians a pixel. For example, dy = −100 gives 90
  // − 30 = 60, and dx = 100 gives a yaw of 0.5. Pitch is clamped to the range −70 to 90.
  const std::vector<Case> cases = {
      {0, 1000, 90.0f, 0.0f},    // the start pitch is already the lower limit
      {0, -1000, -70.0f, 0.0f},  // up to the upper limit
      {0, -100, 60.0f, 0.0f},   {100, -300, 0.0f, 0.5f}, {-60, 0, 90.0f, -0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    PlayerScene scene;
    std::vector<float> pitches;
    scene.Run({{MouseMove(c.dx, c.dy)}, {}},
              [&](int) { pitches.push_back(PlayerTestAccess::Pitch(*scene.player)); });
    // Two frames give three recordings. Entry 0 is the start pitch of 90, looking straight down.
    ASSERT_EQ(pitches.size(), 3u);
    EXPECT_EQ(pitches[0], 90.0f);
    EXPECT_NEAR(pitches[1], c.pitch, 1e-3f);
    EXPECT_NEAR(pitches[2], c.pitch, 1e-3f);
    // Pitch is applied to the camera's local x rotation, while yaw turns the body node.
    EXPECT_NEAR(scene.camera->GetLocalRotationDegrees().GetX().ToFloat(), c.pitch, 1e-2f);
    EXPECT_NEAR(scene.body->GetWorldRotationRadians().GetY().ToFloat(), c.yaw, 1e-4f);
  }
}

TEST(Player, WalkingBobsTheCameraAndItStaysWhenThePlayerStops) {
  PlayerScene scene;
  std::vector<float> heights;
  scene.Run(Then(Idle(2), {{KeyDown('W')}, {}, {KeyDown(VK_SHIFT)}, {KeyUp('W')}, {}}),
            [&](int) { heights.push_back(scene.camera->GetLocalPosition().GetY().ToFloat()); });
  ASSERT_EQ(heights.size(), 8u);
  // The bob replaces the 0.4 height with 0.25 + 0.25·sin(phase), so it ranges from 0 to 0.5. After
  // one walking frame the phase is 10/32 = 0.3125, which gives about 0.327.
  auto bob = [](float phase) { return (std::sin(phase) + 1.0f) / 2.0f * 0.5f; };
  EXPECT_NEAR(heights[2], 0.4f, 1e-6f);
  EXPECT_NEAR(heights[3], bob(10 * DT), 1e-5f);
  EXPECT_NEAR(heights[4], bob(20 * DT), 1e-5f);
  // The phase advances 10·DT a frame while walking and 15·DT in the frame Shift goes down, for a
  // total of 35·DT.
  EXPECT_NEAR(heights[5], bob(20 * DT + 15 * DT), 1e-5f);
  // Once W is up the phase stops advancing, so the height stays where it was.
  EXPECT_EQ(heights[6], heights[5]);
  EXPECT_EQ(heights[7], heights[5]);
}

TEST(Player, TheGunHangsBelowAndRightOfTheCameraAndSwaysWithTheMouse) {
  PlayerScene scene;
  std::vector<float> gun_yaw;
  scene.Run({{MouseMove(100, 0)}, {}}, [&](int) {
    // This only records once the gun node exists. The size check below then shows it existed at
    // all three recordings.
    if (SGNode* gun = PlayerTestAccess::Gun(*scene.player)) {
      gun_yaw.push_back(gun->GetLocalRotationDegrees().GetY().ToFloat());
    }
  });
  SGNode* gun = PlayerTestAccess::Gun(*scene.player);
  ASSERT_NE(gun, nullptr);
  // The gun is created as a child of the camera, so it follows the pitch.
  EXPECT_EQ(gun->GetParent(), scene.camera);
  ASSERT_EQ(gun_yaw.size(), 3u);
  // The yaw target of 100 pixels is limited to 10 degrees, reached at
  // 1.25 per second.
  EXPECT_NEAR(gun_yaw[1], 10.0f * 1.25f * DT, 1e-3f);
  // t = 1.25/32 ≈ 0.039. The first frame gives 10 × t ≈ 0.39 degrees. With no further mouse motion
  // the target returns to 0, and the yaw shrinks by (1 − t) to about 0.375.
  const float t = 1.25f * DT;
  EXPECT_NEAR(gun_yaw[2], (1.0f - t) * gun_yaw[1], 1e-3f);
}

TEST(Player, TenShotsPushWhatTheyHitAndTheEleventhCastsNoRay) {
  PlayerScene scene;
  // A crate straight ahead, resting on the ground; friction stops it between
  // shots, so each hit shows as one impulse.
  SGNode* crate_node = scene.engine.AddNode(Vector3(0.0f, 1.0f, 5.0f));
  // The crate is built directly on a node: the owner and type are set before Initialize creates
  // its box actor.
  brisnel::RigidbodyDynamic crate;
  crate.SetOwner(crate_node, typeid(brisnel::RigidbodyDynamic));
  crate.Initialize(physx::PxBoxGeometry(1.0f, 1.0f, 1.0f), nullptr);
  ASSERT_NE(crate.GetActor(), nullptr);
  // The expected z velocity after one hit is an impulse of 0.1 divided by the mass.
  const float kick = 0.1f / crate.GetMass();

  // Level the view first: 300 pixels up take the pitch from 90 to 0.
  std::vector<Frame> script = Then(Idle(SETTLE), {{MouseMove(0, -300)}, {}});
  // Twelve shots, each a click frame followed by three idle frames, so the shots are four frames
  // apart. The last two come after the ten rounds are spent.
  for (int shot = 0; shot < 12; ++shot)
    script = Then(script, {{ButtonDown(), ButtonUp()}, {}, {}, {}});
  std::vector<float> speeds;
  std::vector<int> ammo;
  scene.Run(script, [&](int frame) {
    // Clicks fall at script indices SETTLE + 2 + 4n, so this samples recording SETTLE + 3 + 4n,
    // the frame right after each shot.
    if (frame > SETTLE + 2 && (frame - SETTLE - 3) % 4 == 0) {
      speeds.push_back(crate.GetActor()->getLinearVelocity().z);
      ammo.push_back(PlayerTestAccess::Ammo(*scene.player));
    }
  });
  ASSERT_EQ(speeds.size(), 12u);
  for (int shot = 0; shot < 10; ++shot) {
    EXPECT_NEAR(speeds[shot], kick, 0.2f * kick) << shot;
    // Ammunition starts at 10 and drops by one per shot.
    EXPECT_EQ(ammo[shot], 9 - shot);
  }
  // With no ammunition left no ray is cast, and the crate, stopped by friction, barely moves.
  EXPECT_LT(std::abs(speeds[10]), 0.1f * kick);
  EXPECT_LT(std::abs(speeds[11]), 0.1f * kick);
  EXPECT_EQ(ammo[10], 0);
  EXPECT_EQ(ammo[11], 0);
}

// Compares each component within float tolerance.
void ExpectVector(const brisnel::Vector3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.GetX().ToFloat(), x);
  EXPECT_FLOAT_EQ(v.GetY().ToFloat(), y);
  EXPECT_FLOAT_EQ(v.GetZ().ToFloat(), z);
}

TEST(Player, TheCameraCarriesCrosshairOverlayAndAnAmmunitionBarThatNarrowsPerShot) {
  PlayerScene scene;
  std::vector<Frame> script;
  // Eleven clicks in successive frames, one more than the ammunition.
  for (int shot = 0; shot < 11; ++shot) script.push_back({ButtonDown(), ButtonUp()});
  std::vector<float> widths;
  std::vector<float> repeats;
  brisnel::ImageComponent* bar = nullptr;
  scene.Run(script, [&](int frame) {
    // The images already exist at the first callback. The bar is taken as the third image, which
    // relies on the order crosshair, overlay, bar.
    if (frame == 0) {
      ASSERT_EQ(brisnel::GetComponents<brisnel::ImageComponent>().size(), 3u);
      bar = brisnel::GetComponents<brisnel::ImageComponent>()[2];
    }
    // The bar's width and its horizontal UV maximum are recorded each frame.
    widths.push_back(bar->GetSize().GetX().ToFloat());
    repeats.push_back(bar->GetUvMax().x);
  });
  const std::vector<brisnel::ImageComponent*> images =
      brisnel::GetComponents<brisnel::ImageComponent>();
  ASSERT_EQ(images.size(), 3u);
  for (brisnel::ImageComponent* image : images) {
    EXPECT_EQ(image->GetNode(), scene.camera);
    EXPECT_NE(image->GetTexture(), nullptr);
  }
  brisnel::ResourceManager* resources = brisnel::GetResourceManager();
  EXPECT_TRUE(resources->IsTextureLoaded("../../textures/cross.png"));
  EXPECT_TRUE(resources->IsTextureLoaded("../../textures/hud.png"));
  EXPECT_TRUE(resources->IsTextureLoaded("../../textures/bar.png"));
  EXPECT_EQ(images[0]->GetTexture(), resources->GetTexture("../../textures/cross.png"));
  EXPECT_EQ(images[1]->GetTexture(), resources->GetTexture("../../textures/hud.png"));
  EXPECT_EQ(images[2]->GetTexture(), resources->GetTexture("../../textures/bar.png"));

  // The crosshair in the middle of the 1920 by 1080 interface, half seen.
  ExpectVector(images[0]->GetSize(), 50, 50, 0);
  // With a pivot of 0.5, position (960, 540) centres the crosshair in the 1920 by 1080 interface.
  ExpectVector(images[0]->GetPosition(), 960, 540, 0);
  ExpectVector(images[0]->GetPivot(), 0.5f, 0.5f, 0);
  EXPECT_FLOAT_EQ(images[0]->GetColor().GetW().ToFloat(), 0.5f);
  EXPECT_EQ(images[0]->GetLayer(), 0.0f);
  // The overlay over all of it, behind, a quarter seen.
  ExpectVector(images[1]->GetSize(), 1920, 1080, 0);
  ExpectVector(images[1]->GetPosition(), 0, 0, 0);
  EXPECT_EQ(images[1]->GetLayer(), 1.0f);
  EXPECT_FLOAT_EQ(images[1]->GetColor().GetW().ToFloat(), 0.25f);
  // The bar in the bottom-left corner, dark.
  ExpectVector(images[2]->GetPosition(), 16, 1064, 0);
  ExpectVector(images[2]->GetPivot(), 0, 1, 0);
  EXPECT_FLOAT_EQ(images[2]->GetColor().GetX().ToFloat(), 0.0f);
  EXPECT_FLOAT_EQ(images[2]->GetColor().GetW().ToFloat(), 0.75f);
  EXPECT_EQ(images[2]->GetSize().GetY().ToFloat(), 16.0f);
  EXPECT_EQ(images[2]->GetUvMin().x, 0.0f);
  EXPECT_EQ(images[2]->GetUvMax().y, 1.0f);

  // Ten shots wide at first, one shot narrower per click, empty after ten.
  ASSERT_EQ(widths.size(), 12u);
  for (int frame = 0; frame <= 11; ++frame) {
    // Worked example: after 3 clicks 7 rounds are left, giving a width of 224 and a UV maximum of
    // 7, so the texture repeats once per round. The count stays at 0 from the tenth click on.
    const float left = static_cast<float>(std::max(10 - frame, 0));
    EXPECT_EQ(widths[frame], 32.0f * left) << frame;
    EXPECT_EQ(repeats[frame], left) << frame;
  }
}

TEST(Player, TheFrameRateTextShowsOneOverTheFrameTime) {
  PlayerScene scene;
  std::vector<std::string> texts;
  scene.Run({{}, {}}, [&](int) {
    const auto texts_now = brisnel::GetComponents<brisnel::TextComponent>();
    ASSERT_EQ(texts_now.size(), 1u);
    texts.push_back(texts_now[0]->GetText());
  });
  brisnel::TextComponent* text = brisnel::GetComponents<brisnel::TextComponent>()[0];
  EXPECT_EQ(text->GetNode(), scene.camera);
  // The text is attached to the camera, like the images.
  EXPECT_EQ(text->GetFontSize(), 120.0f);
  EXPECT_FLOAT_EQ(text->GetColor().GetX().ToFloat(), 0.0f);
  EXPECT_FLOAT_EQ(text->GetColor().GetY().ToFloat(), 1.0f);
  EXPECT_FLOAT_EQ(text->GetColor().GetW().ToFloat(), 0.5f);
  // The first frame has no length yet.
  EXPECT_EQ(texts, (std::vector<std::string>{"inf", "32.000000", "32.000000"}));
}

TEST(Player, ShotsIntoTheGroundOnlySpendAmmunition) {
  PlayerScene scene;
  // Looking straight down at the start: the ray hits the plane.
  scene.Run({{ButtonDown(), ButtonUp()}, {}, {ButtonDown(), ButtonUp()}});
  // Two clicks take ammunition from 10 to 8, and nothing they hit moves the player.
  EXPECT_EQ(PlayerTestAccess::Ammo(*scene.player), 8);
  EXPECT_TRUE(scene.controller->IsGrounded());
}

TEST(Player, WithoutControllerOrCameraItSaysSoAndDoesWhatItCan) {
  ScriptedEngine engine(ScriptedEngine::Options{false, true});
  SGNode* body = engine.AddNode(Vector3(0.0f, 1.0f, 0.0f));
  auto* player = body->AddComponent<brisnel::Player>();
  CaptureStdout();
  // One frame presses everything and moves the mouse, the next releases it all, then an idle
  // frame.
  engine.Run({{KeyDown('W'), KeyDown(VK_SPACE), KeyDown('C'), ButtonDown(), MouseMove(100, -100)},
              {KeyUp('W'), KeyUp(VK_SPACE), KeyUp('C'), ButtonUp()},
              {}});
  // Each missing part is reported once, not every frame.
  EXPECT_EQ(GetCapturedStdout(),
            "DEBUG LOG: Character controller not found for player\n"
            "DEBUG LOG: Camera not found for player\n");
  // Nothing moves the node, but it still turns, looks and counts its shots.
  EXPECT_NEAR(body->GetWorldPosition().GetY().ToFloat(), 1.0f, 1e-6f);
  EXPECT_NEAR(body->GetWorldRotationRadians().GetY().ToFloat(), 0.5f, 1e-4f);
  EXPECT_NEAR(PlayerTestAccess::Pitch(*player), 60.0f, 1e-4f);
  EXPECT_EQ(PlayerTestAccess::Ammo(*player), 9);
  // No camera means no gun node is created.
  EXPECT_EQ(PlayerTestAccess::Gun(*player), nullptr);
}

// The later camera sits higher in the tree, but it comes after the arm, so a depth-first search
// reaches the deep camera first.
TEST(Player, FindsTheFirstCameraDepthFirstBelowItsNode) {
  ScriptedEngine engine(ScriptedEngine::Options{false, true, true});
  SGNode* body = engine.AddNode(Vector3(0.0f, 1.0f, 0.0f));
  SGNode* arm = engine.AddNode(Vector3(0.0f, 0.0f, 0.0f), body);
  SGNode* deep = engine.AddNode(Vector3(0.0f, 0.5f, 0.0f), arm);
  SGNode* later = engine.AddNode(Vector3(0.0f, 0.4f, 0.0f), body);
  deep->AddComponent<brisnel::Camera>();
  later->AddComponent<brisnel::Camera>();
  body->AddComponent<brisnel::CharacterController>();
  auto* player = body->AddComponent<brisnel::Player>();
  // One frame with 100 pixels up brings the chosen camera's pitch from 90 to 60.
  engine.Run({{MouseMove(0, -100)}});
  EXPECT_NE(PlayerTestAccess::Gun(*player), nullptr);
  EXPECT_EQ(PlayerTestAccess::Gun(*player)->GetParent(), deep);
  EXPECT_NEAR(deep->GetLocalRotationDegrees().GetX().ToFloat(), 60.0f, 1e-3f);
  EXPECT_EQ(later->GetLocalRotationDegrees().GetX().ToFloat(), 0.0f);
}

TEST(Player, LerpBlendsFromTheFirstValueToTheSecond) {
  EXPECT_EQ(brisnel::Player::Lerp(2.0f, 6.0f, 0.0f), 2.0f);
  EXPECT_EQ(brisnel::Player::Lerp(2.0f, 6.0f, 1.0f), 6.0f);
  // At t = 0.25 the result is a quarter of the way across: 2 + 0.25 × (6 − 2) = 3.
  EXPECT_EQ(brisnel::Player::Lerp(2.0f, 6.0f, 0.25f), 3.0f);
}

}  // namespace
}  // namespace game_testing
