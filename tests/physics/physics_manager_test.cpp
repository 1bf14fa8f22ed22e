// The physics manager inside a headless engine: start-up and its failures,
// materials, the error line, raycasts with and without an owner, the per-frame
// step and the thread-safe allocator callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/physics/physics_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component.h"
#include "core/scene_graph/component_manager.h"
#include "core/scene_graph/game_manager.h"
#include "platform/win32/windows.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::GameManager;
using brisnel::ManagerOptions;
using brisnel::PhysicsManager;
using brisnel::Vector3;
using physx::testing::CreationStep;

// Memory given to each engine, including the engine recreated by the last test.
constexpr std::uint64_t kEngineMemory = 150'000'000;

// Each test gets a fresh headless engine. root_ is the memory manager's root allocator, and tests
// compare its used bytes before and after to show that everything taken was given back.
class PhysicsManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_ = GameManager::Create(kEngineMemory);
    ASSERT_NE(engine_, nullptr);
    ManagerOptions options = ManagerOptions::Headless();
    options.physics = with_physics_;
    engine_->Initialize("Marrowfeld: The FPS", 1280, 720, options);
    root_ = engine_->GetMemoryManager()->GetRootAllocator();
  }
  void TearDown() override {
    engine_->Shutdown();
    engine_->Destroy();
    EXPECT_TRUE(asserts_.assertions().empty()) << asserts_.assertions()[0].expression;
  }

  brisnel::testing::AssertCapture asserts_;
  bool with_physics_ = true;
  GameManager* engine_ = nullptr;
  brisnel::FreeListAllocator* root_ = nullptr;
};

class PhysicsStartupTest : public PhysicsManagerTest {
 protected:
  // Starts the engine without physics so a test can call PhysicsManager::Create itself. Only one
  // foundation can exist at a time, as a test below shows.
  PhysicsStartupTest() { with_physics_ = false; }
};

// An empty component whose address raycasts should hand back as a hit's owner.
struct Owner : brisnel::Component {};

// Makes a dynamic 1 m cube at `at` with the default material; the 10 passed to
// updateMassAndInertia is a density, so the mass is 10. The shape is released after attaching,
// which leaves the actor holding it. The box is not added to any scene.
physx::PxRigidDynamic* MakeBox(PhysicsManager* manager, const physx::PxVec3& at) {
  physx::PxRigidDynamic* box = manager->GetPhysics()->createRigidDynamic(physx::PxTransform(at));
  physx::PxShape* shape = manager->CreateShape(physx::PxBoxGeometry(0.5f, 0.5f, 0.5f),
                                               *manager->GetMaterial("default"));
  box->attachShape(*shape);
  shape->release();
  physx::PxRigidBodyExt::updateMassAndInertia(*box, 10.0f);
  return box;
}

// Checks the start-up defaults: gravity -9.81 on Y, and a default material (0.6, 0.5, 0.5) whose
// PxMaterial points back to its wrapper through userData. There is no debugger connection, and the
// tolerance scale is (1, 1000, 10). An unknown material name returns null rather than making one.
TEST_F(PhysicsManagerTest, StartsWithGravityDefaultMaterialAndNoDebuggerConnection) {
  PhysicsManager* physics = brisnel::GetPhysicsManager();
  ASSERT_NE(physics, nullptr);
  const Vector3 gravity = physics->GetGravity();
  EXPECT_FLOAT_EQ(gravity.GetX().ToFloat(), 0.0f);
  EXPECT_FLOAT_EQ(gravity.GetY().ToFloat(), -9.81f);
  EXPECT_FLOAT_EQ(gravity.GetZ().ToFloat(), 0.0f);

  brisnel::PhysicsMaterial* material = physics->GetMaterial("default");
  ASSERT_NE(material, nullptr);
  EXPECT_FLOAT_EQ(material->GetStaticFriction(), 0.6f);
  EXPECT_FLOAT_EQ(material->GetDynamicFriction(), 0.5f);
  EXPECT_FLOAT_EQ(material->GetRestitution(), 0.5f);
  EXPECT_EQ(material->GetPxMaterial()->userData, material);
  EXPECT_EQ(physics->GetMaterial("rubber"), nullptr);

  EXPECT_EQ(physics->GetVisualDebuggerConnection(), nullptr);
  EXPECT_FLOAT_EQ(physics->GetTolerancesScale().length, 1.0f);
  EXPECT_FLOAT_EQ(physics->GetTolerancesScale().mass, 1000.0f);
  EXPECT_FLOAT_EQ(physics->GetTolerancesScale().speed, 10.0f);
  EXPECT_NE(physics->GetControllerManager(), nullptr);
  // The visual debugger was set up to show constraints, contacts and queries.
  physx::PxVisualDebugger* debugger = physics->GetPhysics()->getVisualDebugger();
  EXPECT_TRUE(debugger->isVisualizingConstraints());
  EXPECT_EQ(debugger->getVisualDebuggerFlags(),
            static_cast<physx::PxU32>(physx::PxVisualDebuggerFlag::eTRANSMIT_CONTACTS |
                                      physx::PxVisualDebuggerFlag::eTRANSMIT_SCENEQUERIES));
  // PhysX's memory, Bullet's world included, comes from the manager's own
  // allocator rather than the heap.
  EXPECT_GT(physics->GetAllocator()->GetUsedMemory(), 1'000'000u);
  EXPECT_LT(physics->GetAllocator()->GetUsedMemory(), 10'000'000u);
}

// CreateMaterial takes restitution, dynamic friction and static friction in that order, as ("ice",
// 0.1, 0.02, 0.05) reads back. A name already held returns null with a log line and leaves the
// stored material as it was.
TEST_F(PhysicsManagerTest, DuplicateMaterialIsRefusedAndTheStoredOneStays) {
  PhysicsManager* physics = brisnel::GetPhysicsManager();
  brisnel::PhysicsMaterial* ice = physics->CreateMaterial("ice", 0.1f, 0.02f, 0.05f);
  ASSERT_NE(ice, nullptr);
  EXPECT_FLOAT_EQ(ice->GetStaticFriction(), 0.05f);
  EXPECT_FLOAT_EQ(ice->GetDynamicFriction(), 0.02f);
  EXPECT_FLOAT_EQ(ice->GetRestitution(), 0.1f);

  testing::internal::CaptureStdout();
  EXPECT_EQ(physics->CreateMaterial("default", 1.0f, 1.0f, 1.0f), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "DEBUG LOG: trying to create material, when a material of the same name already "
            "exists\n");
  EXPECT_FLOAT_EQ(physics->GetMaterial("default")->GetStaticFriction(), 0.6f);
  EXPECT_FLOAT_EQ(physics->GetMaterial("default")->GetRestitution(), 0.5f);
  EXPECT_EQ(physics->GetMaterial("ice"), ice);
}

// A negative step is refused with PhysX's message on standard output. fetchResults(true) waits for
// the zero step, so the one error line is all that is printed.
TEST_F(PhysicsManagerTest, PhysXErrorsArePlainLinesOnStandardOutput) {
  PhysicsManager* physics = brisnel::GetPhysicsManager();
  testing::internal::CaptureStdout();
  physics->GetScene()->simulate(-0.01f);
  physics->GetScene()->simulate(0.0f);  // a first frame: no step, no error
  physics->GetScene()->fetchResults(true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "PhysX Error: PxScene::simulate: The elapsed time must not be negative!\n");
}

TEST_F(PhysicsManagerTest, RaysReportHitsAndTheOwnersOfWhatTheyHit) {
  PhysicsManager* physics = brisnel::GetPhysicsManager();
  physx::PxRaycastBuffer buffer;
  // In a scene with nothing in it, the ray misses, the buffer holds no block and there is no
  // owner.
  EXPECT_FALSE(physics->Raycast(buffer, Vector3(0, 5, 0), Vector3(0, -1, 0), 1000.0f));
  EXPECT_FALSE(buffer.hasBlock);
  EXPECT_EQ(physics->GetHitComponent(buffer), nullptr);

  // A plane added straight to the scene, without an owner.
  physx::PxRigidStatic* ground =
      physx::PxCreatePlane(*physics->GetPhysics(), physx::PxPlane(0, 1, 0, 0),
                           *physics->GetMaterial("default")->GetPxMaterial());
  physics->GetScene()->addActor(*ground);
  ASSERT_TRUE(physics->Raycast(buffer, Vector3(1, 5, 2), Vector3(0, -1, 0), 1000.0f));
  EXPECT_EQ(buffer.block.actor, ground);
  EXPECT_NEAR(buffer.block.position.y, 0.0f, 1e-4f);
  EXPECT_NEAR(buffer.block.position.x, 1.0f, 1e-4f);
  EXPECT_NEAR(buffer.block.normal.y, 1.0f, 1e-4f);
  // Straight down from y = 5, the plane is 5 away, so a ray of length 4 falls short of it.
  EXPECT_NEAR(buffer.block.distance, 5.0f, 1e-4f);
  EXPECT_EQ(physics->GetHitComponent(buffer), nullptr);
  // Too short a ray misses.
  EXPECT_FALSE(physics->Raycast(buffer, Vector3(1, 5, 2), Vector3(0, -1, 0), 4.0f));

  // A body added with its owner is found through the hit.
  Owner owner;
  physx::PxRigidDynamic* box = MakeBox(physics, physx::PxVec3(0, 3, 0));
  // AddActor records the owner for the actor, which both GetHitComponent and GetActorComponent
  // return. A cube centred at y = 3 is hit on its top face at 3.5.
  physics->AddActor(*box, &owner);
  ASSERT_TRUE(physics->Raycast(buffer, Vector3(0, 10, 0), Vector3(0, -1, 0), 1000.0f));
  EXPECT_EQ(buffer.block.actor, box);
  EXPECT_NEAR(buffer.block.position.y, 3.5f, 1e-3f);
  EXPECT_EQ(physics->GetHitComponent(buffer), &owner);
  EXPECT_EQ(physics->GetActorComponent(box), &owner);

  // Removed from the scene, the body no longer stops rays.
  physics->RemoveActor(*box);
  ASSERT_TRUE(physics->Raycast(buffer, Vector3(0, 10, 0), Vector3(0, -1, 0), 1000.0f));
  EXPECT_EQ(buffer.block.actor, ground);
}

// Advances the clock by a sixtieth of a second every frame and stops after 60.
struct FixedClock : brisnel::Component {
  void Update() {
    if (++frames == 60) brisnel::GetGameManager()->Quit();
    win32::testing::AdvancePerformanceCounter(1'000'000'000 / 60);
  }
  int frames = 0;
};

// The clock has no owner node, so it is added to the component manager directly and removed again
// before it leaves scope. The box at y = 100 has nothing under it and falls freely.
TEST_F(PhysicsManagerTest, TheEngineStepsTheWorldOncePerFrameByTheFrameTime) {
  win32::testing::UseManualPerformanceCounter();
  PhysicsManager* physics = brisnel::GetPhysicsManager();
  physx::PxRigidDynamic* box = MakeBox(physics, physx::PxVec3(0, 100, 0));
  physics->AddActor(*box, nullptr);
  FixedClock clock;
  clock.SetOwner(nullptr, typeid(FixedClock));
  brisnel::GetComponentManager()->AddComponent(&clock);
  engine_->Run();
  brisnel::GetComponentManager()->RemoveComponent(&clock);
  win32::testing::UseRealPerformanceCounter();
  // The first frame's delta is zero, so 59 steps of 1/60 s fell freely.
  const float t = 59.0f / 60.0f;
  // t = 59 / 60 ≈ 0.983 s, so y should be 100 - 4.905 * 0.967 ≈ 95.26 and the velocity about
  // -9.65. The 0.15 tolerance on y allows for the stepwise integration.
  EXPECT_NEAR(box->getGlobalPose().p.y, 100.0f - 0.5f * 9.81f * t * t, 0.15f);
  EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * t, 0.01f);
}

TEST_F(PhysicsManagerTest, ImpulseAtAPointPushesAndTurns) {
  PhysicsManager* physics = brisnel::GetPhysicsManager();
  physx::PxRigidDynamic* box = MakeBox(physics, physx::PxVec3(0, 3, 0));
  physics->AddActor(*box, nullptr);
  // A 1 m cube at density 10.
  ASSERT_FLOAT_EQ(box->getMass(), 10.0f);
  // A cube of side 1 and mass m has inertia m / 6 ≈ 1.667 about each axis.
  EXPECT_NEAR(box->getMassSpaceInertiaTensor().x, 10.0f / 6.0f, 1e-5f);
  // Through the centre: a pure push.
  physx::PxRigidBodyExt::addForceAtPos(*box, physx::PxVec3(0, 0, 20), physx::PxVec3(0, 3, 0),
                                       physx::PxForceMode::eIMPULSE, true);
  // An impulse of 20 on mass 10 adds 2 m/s, and through the centre it gives no torque.
  EXPECT_NEAR(box->getLinearVelocity().z, 2.0f, 1e-5f);
  EXPECT_NEAR(box->getAngularVelocity().magnitude(), 0.0f, 1e-6f);
  // At the top edge: the same push, and a turn about x of r x J / I.
  physx::PxRigidBodyExt::addForceAtPos(*box, physx::PxVec3(0, 0, 20), physx::PxVec3(0, 3.5f, 0),
                                       physx::PxForceMode::eIMPULSE, true);
  EXPECT_NEAR(box->getLinearVelocity().z, 4.0f, 1e-5f);
  // r = (0, 0.5, 0) and J = (0, 0, 20) give r x J = (10, 0, 0), so the angular velocity about x is
  // 10 / (10 / 6) = 6. Linear z rises to 4.
  EXPECT_NEAR(box->getAngularVelocity().x, 0.5f * 20.0f / (10.0f / 6.0f), 1e-3f);
  EXPECT_NEAR(box->getAngularVelocity().y, 0.0f, 1e-6f);
}

// Four threads each allocate 2000 blocks of 16 to 215 bytes through the foundation's callback,
// free the oldest block on every third allocation, and then free the rest. Every block must be
// 16-byte aligned, and the root allocator must end where it began.
TEST_F(PhysicsManagerTest, TheAllocatorCallbackServesSeveralThreadsAtOnce) {
  PhysicsManager* physics = brisnel::GetPhysicsManager();
  physx::PxAllocatorCallback& callback = physx::PxGetFoundation()->getAllocatorCallback();
  const std::uint64_t before = root_->GetUsedMemory();
  (void)physics;
  std::vector<std::thread> threads;
  std::atomic<int> misaligned{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&callback, &misaligned, t] {
      std::vector<void*> blocks;
      for (int i = 0; i < 2000; ++i) {
        void* block = callback.allocate(16 + (i * 7 + t) % 200, "test", __FILE__, __LINE__);
        if (reinterpret_cast<std::uintptr_t>(block) % 16 != 0) ++misaligned;
        std::memset(block, t, 16);
        blocks.push_back(block);
        if (i % 3 == 0) {
          callback.deallocate(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (void* block : blocks) callback.deallocate(block);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(misaligned.load(), 0);
  EXPECT_EQ(root_->GetUsedMemory(), before);
}

// Each case makes one creation step fail. Create must then log that step's text, return null,
// leave no foundation and give every byte back to the root allocator. A normal Create afterwards
// succeeds.
TEST_F(PhysicsStartupTest, EachFailedStepIsLoggedAndNothingIsKept) {
  struct Case {
    CreationStep step;
    const char* text;
  };
  const Case cases[] = {
      {CreationStep::kFoundation, "PxCreateFoundation failed"},
      {CreationStep::kProfileZoneManager, "createProfileZoneManager failed"},
      {CreationStep::kPhysics, "PxCreatePhysics failed"},
      {CreationStep::kCooking, "PxCreateCooking failed"},
      {CreationStep::kExtensions, "PxInitExtensions failed"},
      {CreationStep::kScene, "createScene failed"},
      {CreationStep::kControllerManager, "PxCreateControllerManager failed"},
  };
  const std::uint64_t used = root_->GetUsedMemory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    physx::testing::FailNextCreation(c.step);
    testing::internal::CaptureStdout();
    // Gives the manager's own allocator 10'000'000 bytes.
    EXPECT_EQ(PhysicsManager::Create(10'000'000), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("DEBUG LOG: PhysX startup error: ") + c.text + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(physx::PxGetFoundation(), nullptr);
    EXPECT_EQ(root_->GetUsedMemory(), used);
  }
  // And a start-up after the failures succeeds.
  PhysicsManager* physics = PhysicsManager::Create(10'000'000);
  ASSERT_NE(physics, nullptr);
  physics->Destroy();
  EXPECT_EQ(root_->GetUsedMemory(), used);
}

// The first world holds the foundation, so a second Create fails at PxCreateFoundation. PhysX's
// own error is printed first and the startup log line after it.
TEST_F(PhysicsStartupTest, ASecondWorldCannotStartBesideTheFirst) {
  PhysicsManager* first = PhysicsManager::Create(10'000'000);
  ASSERT_NE(first, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(PhysicsManager::Create(10'000'000), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "PhysX Error: Foundation object exists already. Only one instance per process can be "
            "created.\n"
            "DEBUG LOG: PhysX startup error: PxCreateFoundation failed\n");
  // The first world is untouched.
  EXPECT_NE(first->GetMaterial("default"), nullptr);
  first->Destroy();
}

TEST_F(PhysicsStartupTest, AWorldThatDoesNotFitItsAllocatorFailsCleanly) {
  const std::uint64_t used = root_->GetUsedMemory();
  testing::internal::CaptureStdout();
  // 256 KiB is enough for the steps before the scene but not for the scene, so creation fails at
  // createScene and still gives back what it took.
  EXPECT_EQ(PhysicsManager::Create(256 * 1024), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("DEBUG LOG: PhysX startup error: createScene failed\n"), std::string::npos)
      << out;
  EXPECT_EQ(root_->GetUsedMemory(), used);
  EXPECT_EQ(physx::PxGetFoundation(), nullptr);
}

// Recreates the engine with physics on and the cooking step set to fail. Initialize logs that the
// game cannot run and leaves no physics manager. Run then ends before any frame, so the clock is
// never updated.
TEST_F(PhysicsStartupTest, TheEngineEndsTheRunWhenPhysicsCannotStart) {
  engine_->Shutdown();
  engine_->Destroy();
  engine_ = GameManager::Create(kEngineMemory);
  ASSERT_NE(engine_, nullptr);
  ManagerOptions options = ManagerOptions::Headless();
  options.physics = true;
  physx::testing::FailNextCreation(CreationStep::kCooking);
  testing::internal::CaptureStdout();
  engine_->Initialize("Marrowfeld: The FPS", 1280, 720, options);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("DEBUG LOG: Physics could not be started; the game cannot run\n"),
            std::string::npos);
  EXPECT_EQ(brisnel::GetPhysicsManager(), nullptr);
  // No frame runs.
  FixedClock clock;
  clock.SetOwner(nullptr, typeid(FixedClock));
  brisnel::GetComponentManager()->AddComponent(&clock);
  engine_->Run();
  EXPECT_EQ(clock.frames, 0);
  brisnel::GetComponentManager()->RemoveComponent(&clock);
}

}  // namespace
