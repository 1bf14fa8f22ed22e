// The physics components in a headless engine stepped at 60 frames a second:
// the character's rest, moves and jump; the plane; the rigid body's hits and
// impulses; and a character left without a capsule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "components/physics/character_controller.h"
#include "components/physics/rigidbody_dynamic.h"
#include "components/physics/static_plane.h"
#include "core/physics/physics_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "platform/win32/windows.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::CharacterController;
using brisnel::GameManager;
using brisnel::ManagerOptions;
using brisnel::RigidbodyDynamic;
using brisnel::SGNode;
using brisnel::StaticPlane;
using brisnel::Vector3;

// One frame at 60 frames a second, matching the step Driver adds to the manual counter.
constexpr float kDt = 1.0f / 60.0f;
// Expected height of the character's node when it rests on the plane: 0.5 + 0.75 + 0.1 = 1.35.
constexpr float kRestHeight = 0.5f + 0.75f + 0.1f;

// What the test does in each frame's update pass, after the character
// controllers (alphabetical order); frame 1 has a zero delta.
std::function<bool(int frame)>* g_script = nullptr;

// Runs the test script each frame and asks the engine to quit when the script returns false. It
// advances the manual counter by 1'000'000'000 / 60 afterwards, so every frame after the first
// sees a delta of kDt.
struct Driver : brisnel::Component {
  void Update() {
    ++frame;
    // g_script must already point at a live function; Run sets it before the engine's loop starts.
    if (!(*g_script)(frame)) brisnel::GetGameManager()->Quit();
    win32::testing::AdvancePerformanceCounter(1'000'000'000 / 60);
  }
  int frame = 0;
};

class PhysicsComponentsTest : public testing::Test {
 protected:
  // The manual counter is switched on before the engine exists, so every frame delta is exactly
  // what Driver adds. with_physics_ is read here, so a subclass must set it in its constructor.
  void SetUp() override {
    win32::testing::UseManualPerformanceCounter();
    engine_ = GameManager::Create(150'000'000);
    ASSERT_NE(engine_, nullptr);
    ManagerOptions options = ManagerOptions::Headless();
    options.physics = with_physics_;
    engine_->Initialize("Marrowfeld: The FPS", 1280, 720, options);
    root_ = brisnel::GetSceneGraph();
    ASSERT_NE(root_, nullptr);
  }
  // Tears the engine down before restoring the real counter. It clears g_script, which pointed at
  // Run's local function, and expects no assertion failures to have been captured.
  void TearDown() override {
    engine_->Shutdown();
    engine_->Destroy();
    win32::testing::UseRealPerformanceCounter();
    g_script = nullptr;
    EXPECT_TRUE(asserts_.assertions().empty());
  }

  // Adds a child of the scene root at the position, with zero rotation and unit scale.
  SGNode* AddNode(const Vector3& position) {
    return root_->AddChild(false, position, Vector3(0, 0, 0), Vector3(1, 1, 1));
  }

  // Runs frames until the script returns false.
  void Run(std::function<bool(int frame)> script) {
    g_script = &script;
    AddNode(Vector3(0, 0, 0))->AddComponent<Driver>();
    // Returns once the script has returned false and Driver has called Quit.
    engine_->Run();
  }

  brisnel::testing::AssertCapture asserts_;
  bool with_physics_ = true;
  GameManager* engine_ = nullptr;
  SGNode* root_ = nullptr;
};

TEST_F(PhysicsComponentsTest, CharacterRestsGroundedOnThePlaneWithItsNodeAtTheCentre) {
  AddNode(Vector3(0, 0, 0))->AddComponent<StaticPlane>();
  // Starting at 1 rather than 1.35 puts the capsule into the plane. The controller must push it
  // out and report it grounded from the first frame on.
  SGNode* player = AddNode(Vector3(0, 1, 0));  // 0.25 into the plane
  CharacterController* character = player->AddComponent<CharacterController>();
  ASSERT_NE(character->GetController(), nullptr);
  EXPECT_FLOAT_EQ(character->GetGravity(), -9.81f);
  EXPECT_FALSE(character->IsGrounded());
  std::vector<bool> grounded;
  Run([&](int frame) {
    grounded.push_back(character->IsGrounded());
    return frame < 90;
  });
  EXPECT_TRUE(character->IsGrounded());
  for (size_t i = 0; i < grounded.size(); ++i) EXPECT_TRUE(grounded[i]) << "frame " << i + 1;
  // After 90 frames the node has settled at 1.35 to within 1 cm. The controller's position and the
  // node's Y agree to within 1e-5.
  EXPECT_NEAR(player->GetLocalPosition().GetY().ToFloat(), kRestHeight, 0.01f);
  EXPECT_NEAR(player->GetLocalPosition().GetX().ToFloat(), 0.0f, 1e-4f);
  EXPECT_NEAR(static_cast<float>(character->GetController()->getPosition().y),
              player->GetLocalPosition().GetY().ToFloat(), 1e-5f);
}

// Two Move calls of (1, 0, 0) in frame 10 add up to 2 units a second. The next update applies them
// over kDt, 2 / 60 ≈ 0.033 in X, and clears the stored movement.
TEST_F(PhysicsComponentsTest, MovesRequestedInAFrameAddUpAndApplyInTheNextUpdate) {
  AddNode(Vector3(0, 0, 0))->AddComponent<StaticPlane>();
  SGNode* player = AddNode(Vector3(0, kRestHeight, 0));
  CharacterController* character = player->AddComponent<CharacterController>();
  float x_before = 0.0f;
  Run([&](int frame) {
    if (frame == 10) {
      x_before = player->GetLocalPosition().GetX().ToFloat();
      character->Move(Vector3(1, 0, 0));
      character->Move(Vector3(1, 0, 0));
      return true;
    }
    if (frame == 11) {
      EXPECT_NEAR(player->GetLocalPosition().GetX().ToFloat() - x_before, 2.0f * kDt, 1e-4f);
      EXPECT_EQ(character->GetMovement().GetX().ToFloat(), 0.0f);
      EXPECT_EQ(character->GetMovement().GetY().ToFloat(), 0.0f);
      return true;
    }
    return frame < 12;
  });
  // No request, no further move.
  EXPECT_NEAR(player->GetLocalPosition().GetX().ToFloat() - x_before, 2.0f * kDt, 1e-4f);
}

// Apex and landing are kept as frame numbers, and the first grounded frame after the jump counts
// as the landing. The tolerances below are therefore whole frames: 2 for the apex and 3 for the
// landing.
TEST_F(PhysicsComponentsTest, AJumpRisesForHalfASecondAndLandsAfterOne) {
  AddNode(Vector3(0, 0, 0))->AddComponent<StaticPlane>();
  SGNode* player = AddNode(Vector3(0, kRestHeight, 0));
  CharacterController* character = player->AddComponent<CharacterController>();
  character->SetGravity(-20.0f);
  constexpr int kJumpFrame = 10;
  int apex_frame = 0;
  int landing_frame = 0;
  float apex = 0.0f;
  Run([&](int frame) {
    const float y = player->GetLocalPosition().GetY().ToFloat();
    if (frame == kJumpFrame) {
      EXPECT_TRUE(character->IsGrounded());
      character->AddVerticalVelocity(10.0f);
    } else if (frame > kJumpFrame) {
      if (y > apex) {
        apex = y;
        apex_frame = frame;
      }
      if (landing_frame == 0 && character->IsGrounded()) landing_frame = frame;
    }
    return frame < kJumpFrame + 90;
  });
  // v = 10 - 20 t is positive for 0.5 s; the rise is 10^2 / (2 * 20) = 2.5.
  EXPECT_NEAR((apex_frame - kJumpFrame) * kDt, 0.5f, 2 * kDt);
  EXPECT_NEAR(apex - kRestHeight, 2.5f, 0.1f);
  EXPECT_NEAR((landing_frame - kJumpFrame) * kDt, 1.0f, 3 * kDt);
  EXPECT_NEAR(player->GetLocalPosition().GetY().ToFloat(), kRestHeight, 0.01f);
}

// Resize(0.25) is asked for in each of frames 5 to 9, and by frame 9 the node has dropped 0.375.
// Resize(1.0) at frame 10 brings it back to rest height, still grounded, by frame 20.
TEST_F(PhysicsComponentsTest, CrouchingKeepsTheFootOnTheGround) {
  AddNode(Vector3(0, 0, 0))->AddComponent<StaticPlane>();
  SGNode* player = AddNode(Vector3(0, kRestHeight, 0));
  CharacterController* character = player->AddComponent<CharacterController>();
  Run([&](int frame) {
    if (frame >= 5 && frame < 10) character->Resize(0.25f);  // held
    if (frame == 9) {
      EXPECT_NEAR(player->GetLocalPosition().GetY().ToFloat(), kRestHeight - 0.375f, 0.01f);
    }
    if (frame == 10) character->Resize(1.0f);  // released
    return frame < 20;
  });
  EXPECT_TRUE(character->IsGrounded());
  EXPECT_NEAR(player->GetLocalPosition().GetY().ToFloat(), kRestHeight, 0.01f);
}

// The plane's node sits at (5, 7, -3), yet a ray cast down from (-2, 20, 4) hits at y = 0. The hit
// has no owning component.
TEST_F(PhysicsComponentsTest, APlaneIsYZeroWhereverItsNodeIs) {
  SGNode* node = AddNode(Vector3(5, 7, -3));
  StaticPlane* plane = node->AddComponent<StaticPlane>();
  ASSERT_NE(plane->GetActor(), nullptr);
  brisnel::PhysicsManager* physics = brisnel::GetPhysicsManager();
  physx::PxRaycastBuffer hit;
  ASSERT_TRUE(physics->Raycast(hit, Vector3(-2, 20, 4), Vector3(0, -1, 0), 1000.0f));
  EXPECT_NEAR(hit.block.position.y, 0.0f, 1e-4f);
  EXPECT_EQ(hit.block.actor, plane->GetActor());
  EXPECT_EQ(physics->GetHitComponent(hit), nullptr);
}

// The crate's box actor is checked to use the default material and to have mass 10. Because
// nothing else updates it, the script calls its Update each frame so the node follows the actor.
TEST_F(PhysicsComponentsTest, RigidBodiesAreFoundByRaysTakeImpulsesAndMoveTheirNodes) {
  AddNode(Vector3(0, 0, 0))->AddComponent<StaticPlane>();
  SGNode* crate_node = AddNode(Vector3(0, 5, 0));
  brisnel::PhysicsManager* physics = brisnel::GetPhysicsManager();
  // Not a type any scene adds, so it has no container: built by hand and
  // stepped by the test.
  RigidbodyDynamic crate;
  crate.SetOwner(crate_node, typeid(RigidbodyDynamic));
  crate.Initialize(physx::PxBoxGeometry(0.5f, 0.5f, 0.5f), nullptr);
  ASSERT_NE(crate.GetActor(), nullptr);
  physx::PxShape* shape = nullptr;
  ASSERT_EQ(crate.GetActor()->getShapes(&shape, 1), 1u);
  EXPECT_EQ(shape->getMaterial(), physics->GetMaterial("default")->GetPxMaterial());
  EXPECT_FLOAT_EQ(crate.GetMass(), 10.0f);

  physx::PxRaycastBuffer hit;
  // A ray along +z from z = -10 at the crate's height hits the near face at z = -0.5, and the hit
  // maps back to the crate component.
  ASSERT_TRUE(physics->Raycast(hit, Vector3(0, 5, -10), Vector3(0, 0, 1), 1000.0f));
  EXPECT_EQ(physics->GetHitComponent(hit), &crate);
  EXPECT_NEAR(hit.block.position.z, -0.5f, 1e-3f);

  // The player's shot: direction x 0.1 at the hit point, through the centre.
  crate.AddImpulseAtPosition(Vector3(0, 0, 1) * 0.1f, Vector3(hit.block.position));
  // An impulse of 0.1 on mass 10 gives 0.01 m/s along z.
  EXPECT_NEAR(crate.GetActor()->getLinearVelocity().z, 0.01f, 1e-6f);
  // Off centre it also turns the crate.
  crate.AddImpulseAtPosition(Vector3(0, 0, 10), Vector3(0.5f, 5, -0.5f));
  EXPECT_LT(crate.GetActor()->getAngularVelocity().y, -0.1f);

  Run([&](int frame) {
    crate.Update();
    return frame < 120;
  });
  // After 120 frames the node's Y matches the actor's pose. The pushes have carried the crate past
  // z = 0.5, and it has fallen from 5 to below 1, onto the plane.
  const Vector3& p = crate_node->GetLocalPosition();
  EXPECT_NEAR(p.GetY().ToFloat(), crate.GetActor()->getGlobalPose().p.y, 1e-5f);
  EXPECT_GT(p.GetZ().ToFloat(), 0.5f);
  EXPECT_LT(p.GetY().ToFloat(), 1.0f);
}

class PhysicsComponentsWithoutPhysicsTest : public PhysicsComponentsTest {
 protected:
  // Set in the constructor because SetUp reads it.
  PhysicsComponentsWithoutPhysicsTest() { with_physics_ = false; }
};

// With no world, both components log a line and keep null actors. Move and Resize leave the node
// at (0, 3, 0) and ungrounded.
TEST_F(PhysicsComponentsWithoutPhysicsTest, ComponentsWithoutAWorldDoNothing) {
  testing::internal::CaptureStdout();
  StaticPlane* plane = AddNode(Vector3(0, 0, 0))->AddComponent<StaticPlane>();
  SGNode* player = AddNode(Vector3(0, 3, 0));
  CharacterController* character = player->AddComponent<CharacterController>();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("DEBUG LOG: Static plane without a physics world"), std::string::npos);
  EXPECT_NE(out.find("DEBUG LOG: Character controller without a physics world"), std::string::npos);
  EXPECT_EQ(plane->GetActor(), nullptr);
  EXPECT_EQ(character->GetController(), nullptr);
  Run([&](int frame) {
    character->Move(Vector3(1, 0, 0));
    character->Resize(0.25f);
    return frame < 5;
  });
  EXPECT_FALSE(character->IsGrounded());
  EXPECT_FLOAT_EQ(player->GetLocalPosition().GetY().ToFloat(), 3.0f);
  EXPECT_FLOAT_EQ(player->GetLocalPosition().GetX().ToFloat(), 0.0f);
}

}  // namespace
