// A small PhysX world for the stand-in's tests: heap-backed callbacks that
// count blocks and record errors, and a scene with a controller manager.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/physx/px_physics_api.h"

namespace physics_test {

// Hands out 16-byte-aligned heap blocks and counts them. live returns to 0 only when every counted
// block has been deallocated, which TearDown checks.
class CountingAllocator : public physx::PxAllocatorCallback {
 public:
  void* allocate(size_t size, const char*, const char*, int) override {
    // When fail is set, the request returns null before either counter moves, so a refused
    // allocation leaves live and total unchanged.
    if (fail) return nullptr;
    ++live;
    ++total;
    // A zero-byte request is treated as 1 byte so that the rounding below yields a real 16-byte
    // block rather than size 0.
    if (size == 0) size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment. (size + 15) & ~15 rounds up,
    // for example 20 to 32 and 1 to 16.
    void* block = std::aligned_alloc(16, (size + 15) & ~size_t{15});
    // misaligned is sticky, so one bad block anywhere in a test is enough to flag it.
    if (reinterpret_cast<std::uintptr_t>(block) % 16 != 0) misaligned = true;
    return block;
  }
  void deallocate(void* ptr) override {
    // A null pointer returns early so that live is not decremented for it.
    if (!ptr) return;
    --live;
    std::free(ptr);
  }

  // The counters are atomics because allocations can come from more than one thread while the
  // four-thread dispatcher runs a step.
  std::atomic<int> live{0};
  std::atomic<int> total{0};
  bool misaligned = false;
  bool fail = false;
};

class RecordingErrors : public physx::PxErrorCallback {
 public:
  // codes and messages receive one entry each per report, so their indexes stay paired.
  void reportError(physx::PxErrorCode::Enum code, const char* message, const char*, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    codes.push_back(code);
    messages.push_back(message);
  }
  // Matches substrings, so tests can check a fragment of a message's wording. With no messages it
  // returns false.
  bool Saw(const std::string& text) const {
    for (const auto& m : messages) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<physx::PxErrorCode::Enum> codes;
  std::vector<std::string> messages;

 private:
  std::mutex mutex_;
};

// Foundation, physics, a scene with gravity (0, -9.81, 0), a controller manager
// and a material with PhysX's usual values.
class PhysxWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // The foundation is bound to this fixture's allocator and error recorder, so everything
    // created afterwards allocates and reports through them.
    foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
    ASSERT_NE(foundation, nullptr);
    physics =
        PxCreateBasePhysics(PX_PHYSICS_VERSION, *foundation, physx::PxTolerancesScale(), true);
    ASSERT_NE(physics, nullptr);
    dispatcher = physx::PxDefaultCpuDispatcherCreate(4);
    physx::PxSceneDesc desc(physics->getTolerancesScale());
    desc.gravity = physx::PxVec3(0.0f, -9.81f, 0.0f);
    desc.cpuDispatcher = dispatcher;
    desc.filterShader = physx::PxDefaultSimulationFilterShader;
    scene = physics->createScene(desc);
    ASSERT_NE(scene, nullptr);
    // The controller manager is created with locking disabled.
    controllers = physx::PxCreateControllerManager(*scene, false);
    ASSERT_NE(controllers, nullptr);
    // Static friction 0.6, dynamic friction 0.5 and restitution 0.5; the restitution gives falling
    // boxes a bounce before they rest.
    material = physics->createMaterial(0.6f, 0.5f, 0.5f);
  }

  void TearDown() override {
    // Objects are released in the reverse of creation: the manager before its scene, the scene
    // before its dispatcher, and physics before the foundation. The foundation refuses to release
    // while modules still reference it.
    if (controllers) controllers->release();
    if (scene) scene->release();
    if (dispatcher) dispatcher->release();
    if (physics) physics->release();
    if (foundation) foundation->release();
    // With the foundation gone and live at 0, every block that SetUp and the test allocated has
    // been returned.
    EXPECT_EQ(physx::PxGetFoundation(), nullptr) << "everything made must be released";
    EXPECT_EQ(allocator.live.load(), 0);
  }

  void Step(float dt, int frames) {
    for (int i = 0; i < frames; ++i) {
      scene->simulate(dt);
      // fetchResults(true) waits for the step to finish, so each iteration is one complete frame
      // before the next simulate.
      scene->fetchResults(true);
    }
  }

  // The default plane (0, 1, 0, 0) is y = 0, with the solid side below.
  physx::PxRigidStatic* AddGround(const physx::PxPlane& plane = physx::PxPlane(0, 1, 0, 0)) {
    physx::PxRigidStatic* ground = physx::PxCreatePlane(*physics, plane, *material);
    scene->addActor(*ground);
    return ground;
  }

  physx::PxRigidStatic* AddStaticBox(const physx::PxVec3& centre, const physx::PxVec3& half) {
    physx::PxRigidStatic* box = physics->createRigidStatic(physx::PxTransform(centre));
    physx::PxShape* shape = physics->createShape(physx::PxBoxGeometry(half), *material);
    box->attachShape(*shape);
    // The actor keeps its own reference to the shape, so dropping this one right after attaching
    // leaves the shape alive with the actor.
    shape->release();
    scene->addActor(*box);
    return box;
  }

  physx::PxRigidDynamic* AddBox(const physx::PxVec3& centre, const physx::PxVec3& half,
                                float density = 10.0f) {
    physx::PxRigidDynamic* box = physics->createRigidDynamic(physx::PxTransform(centre));
    physx::PxShape* shape = physics->createShape(physx::PxBoxGeometry(half), *material);
    box->attachShape(*shape);
    shape->release();
    // Mass is derived from density and volume, so a cube with half extent 0.5 weighs 10 at the
    // default density.
    physx::PxRigidBodyExt::updateMassAndInertia(*box, density);
    scene->addActor(*box);
    return box;
  }

  // The capsule the game uses: radius 0.75, height 1, slope limit cos 40 degrees.
  physx::PxController* AddCharacter(const physx::PxExtendedVec3& position) {
    physx::PxCapsuleControllerDesc desc;
    desc.radius = 0.75f;
    desc.height = 1.0f;
    desc.position = position;
    // Slopes steeper than the limit can neither be climbed nor stood on; the capsule is made to
    // slide down them.
    desc.nonWalkableMode = physx::PxControllerNonWalkableMode::ePREVENT_CLIMBING_AND_FORCE_SLIDING;
    // slopeLimit is stored as a cosine, about 0.766 here.
    desc.slopeLimit = std::cos(40.0f * 3.14159265f / 180.0f);
    desc.material = material;
    // This returns null for an invalid description, which is why tests assert on the result.
    return controllers->createController(desc);
  }

  CountingAllocator allocator;
  RecordingErrors errors;
  physx::PxFoundation* foundation = nullptr;
  physx::PxPhysics* physics = nullptr;
  physx::PxDefaultCpuDispatcher* dispatcher = nullptr;
  physx::PxScene* scene = nullptr;
  physx::PxControllerManager* controllers = nullptr;
  physx::PxMaterial* material = nullptr;
};

}  // namespace physics_test
