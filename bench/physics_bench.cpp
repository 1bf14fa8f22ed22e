// One walking character and 100 falling boxes on a ground plane, for a second
// of 60 frames: through the PhysX stand-in, and the same world made directly
// in Bullet with Bullet's own kinematic character, whose capsule body pushes
// the boxes as the stand-in's does. Compare the two times.
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/physx/px_physics_api.h"

namespace {

// Fixed step of 1/60 s, so kFrames frames make one simulated second per timed iteration.
constexpr float kDt = 1.0f / 60.0f;
constexpr int kFrames = 60;
constexpr float kGravity = -9.81f;
constexpr float kWalkSpeed = 6.0f;

// Four layers of 5 x 5 unit boxes, a little apart, so that they fall and pile up.
std::vector<btVector3> BoxCentres() {
  // 4 layers of 5 by 5 give 100 centres; steps of 1.2 in x and z leave 0.2 between unit boxes,
  // steps of 1.3 in y leave 0.3, and the bottom centres at y = 1 start 0.5 above the ground. Layer
  // 3, x 4, z 4 gives (5.1, 4.9, 8.8).
  std::vector<btVector3> centres;
  for (int layer = 0; layer < 4; ++layer) {
    for (int x = 0; x < 5; ++x) {
      for (int z = 0; z < 5; ++z) {
        centres.emplace_back(x * 1.2f + 0.1f * layer, 1.0f + layer * 1.3f, 4.0f + z * 1.2f);
      }
    }
  }
  return centres;
}

// The character walks in a circle that crosses the pile.
btVector3 WalkVelocity(int frame) {
  // The heading turns at 2 rad/s, so at speed 6 the path is a circle of radius 6 / 2 = 3 through
  // the origin, centred at x 0, z 3; frame 59 reaches about 1.97 rad.
  const float angle = frame * kDt * 2.0f;
  return btVector3(std::cos(angle), 0.0f, std::sin(angle)) * kWalkSpeed;
}

class HeapAllocator : public physx::PxAllocatorCallback {
 public:
  void* allocate(size_t size, const char*, const char*, int) override {
    // aligned_alloc needs a size that is a multiple of the alignment, so it rounds up to 16: 20
    // bytes become 32, and 16 stays 16.
    return std::aligned_alloc(16, (size + 15) & ~size_t{15});
  }
  void deallocate(void* ptr) override { std::free(ptr); }
};

class QuietErrors : public physx::PxErrorCallback {
 public:
  // Drops every report, so the benchmark output carries no engine messages.
  void reportError(physx::PxErrorCode::Enum, const char*, const char*, int) override {}
};

struct StandInWorld {
  StandInWorld() {
    // Each object is created from the one before it; the destructor releases them in the reverse
    // order.
    foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
    physics =
        PxCreateBasePhysics(PX_PHYSICS_VERSION, *foundation, physx::PxTolerancesScale(), true);
    dispatcher = physx::PxDefaultCpuDispatcherCreate(4);
    physx::PxSceneDesc desc(physics->getTolerancesScale());
    desc.gravity = physx::PxVec3(0.0f, kGravity, 0.0f);
    desc.cpuDispatcher = dispatcher;
    desc.filterShader = physx::PxDefaultSimulationFilterShader;
    scene = physics->createScene(desc);
    controllers = physx::PxCreateControllerManager(*scene, false);
    material = physics->createMaterial(0.6f, 0.5f, 0.5f);
    // The ground is the plane y = 0 with normal +y, the same plane the Bullet world uses.
    scene->addActor(*physx::PxCreatePlane(*physics, physx::PxPlane(0, 1, 0, 0), *material));
    for (const btVector3& c : BoxCentres()) {
      physx::PxRigidDynamic* box =
          physics->createRigidDynamic(physx::PxTransform(physx::PxVec3(c.x(), c.y(), c.z())));
      physx::PxShape* shape =
          physics->createShape(physx::PxBoxGeometry(0.5f, 0.5f, 0.5f), *material);
      box->attachShape(*shape);
      // The actor holds its own reference to the attached shape, so the creation reference can be
      // released.
      shape->release();
      // Density 10 on a unit box (volume 1) gives mass 10, the mass the Bullet boxes get.
      physx::PxRigidBodyExt::updateMassAndInertia(*box, 10.0f);
      scene->addActor(*box);
      boxes.push_back(box);
    }
    physx::PxCapsuleControllerDesc cct;
    cct.radius = 0.75f;
    cct.height = 1.0f;
    // Radius 0.75 plus half of height 1 puts the capsule's bottom 1.25 below its centre, so at
    // 1.35 it starts 0.1 above the plane, as Bullet's ghost does.
    cct.position = physx::PxExtendedVec3(0.0, 1.35, 0.0);
    cct.nonWalkableMode = physx::PxControllerNonWalkableMode::ePREVENT_CLIMBING_AND_FORCE_SLIDING;
    // The slope limit is given as a cosine, cos 40° ≈ 0.766; the Bullet controller takes the angle
    // itself.
    cct.slopeLimit = std::cos(40.0f * 3.14159265f / 180.0f);
    cct.material = material;
    character = controllers->createController(cct);
  }
  ~StandInWorld() {
    controllers->release();
    scene->release();
    dispatcher->release();
    physics->release();
    foundation->release();
  }

  // Restores start poses and zero velocities so every timed second begins from the same state
  // without rebuilding the scene.
  void Reset() {
    const std::vector<btVector3> centres = BoxCentres();
    for (size_t i = 0; i < boxes.size(); ++i) {
      const btVector3& c = centres[i];
      boxes[i]->setGlobalPose(physx::PxTransform(physx::PxVec3(c.x(), c.y(), c.z())));
      boxes[i]->setLinearVelocity(physx::PxVec3(0.0f));
      boxes[i]->setAngularVelocity(physx::PxVec3(0.0f));
    }
    character->setPosition(physx::PxExtendedVec3(0.0, 1.35, 0.0));
    vertical_velocity = 0.0f;
  }

  void Frame(int frame) {
    // The vertical speed is integrated here: after one frame it is -9.81 / 60 ≈ -0.16, a drop of
    // about 0.0027 that frame.
    vertical_velocity += kGravity * kDt;
    const btVector3 walk = WalkVelocity(frame);
    const physx::PxVec3 velocity(walk.x(), vertical_velocity, walk.z());
    const physx::PxControllerCollisionFlags flags =
        character->move(velocity * kDt, 0.0f, kDt, physx::PxControllerFilters());
    // A contact below ends the fall, so the speed does not keep growing while the character
    // stands.
    if (flags.isSet(physx::PxControllerCollisionFlag::eCOLLISION_DOWN)) vertical_velocity = 0.0f;
    scene->simulate(kDt);
    // Blocks until the step is done, keeping the whole step inside the timed frame.
    scene->fetchResults(true);
  }

  HeapAllocator allocator;
  QuietErrors errors;
  physx::PxFoundation* foundation;
  physx::PxPhysics* physics;
  physx::PxDefaultCpuDispatcher* dispatcher;
  physx::PxScene* scene;
  physx::PxControllerManager* controllers;
  physx::PxMaterial* material;
  std::vector<physx::PxRigidDynamic*> boxes;
  physx::PxController* character;
  float vertical_velocity = 0.0f;
};

struct BulletWorld {
  BulletWorld()
      : dispatcher(&configuration),
        world(&dispatcher, &broadphase, &solver, &configuration),
        plane(btVector3(0, 1, 0), 0),
        box(btVector3(0.5f, 0.5f, 0.5f)),
        capsule(0.75f, 1.0f) {
    // The ghost object only tracks its overlapping pairs once this callback is set on the
    // broadphase; the character controller reads those pairs.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghost_pairs);
    world.setGravity(btVector3(0, kGravity, 0));
    // Mass 0 makes the ground static; friction and restitution 0.5 match the PhysX material's
    // dynamic friction and restitution.
    ground = std::make_unique<btRigidBody>(0.0f, nullptr, &plane);
    ground->setFriction(0.5f);
    ground->setRestitution(0.5f);
    world.addRigidBody(ground.get());
    btVector3 inertia;
    // Inertia for mass 10, computed once and shared by all 100 boxes.
    box.calculateLocalInertia(10.0f, inertia);
    for (const btVector3& c : BoxCentres()) {
      btRigidBody::btRigidBodyConstructionInfo info(10.0f, nullptr, &box, inertia);
      info.m_startWorldTransform.setOrigin(c);
      info.m_friction = 0.5f;
      info.m_restitution = 0.5f;
      boxes.push_back(std::make_unique<btRigidBody>(info));
      world.addRigidBody(boxes.back().get());
    }
    ghost.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 1.35f, 0)));
    ghost.setCollisionShape(&capsule);
    ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    // Step height 0.5.
    character = std::make_unique<btKinematicCharacterController>(&ghost, &capsule, 0.5f);
    character->setGravity(btVector3(0, -kGravity, 0));
    character->setMaxSlope(40.0f * SIMD_PI / 180.0f);
    // The ghost meets only static and default objects, that is the ground and the boxes.
    world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter,
                             btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
    world.addAction(character.get());
    // The body the boxes meet, following the character; the character's own
    // queries do not see it.
    body = std::make_unique<btRigidBody>(0.0f, nullptr, &capsule);
    // A kinematic body is moved by setting its transform and is not pushed back by the boxes; it
    // is kept from deactivating so it stays awake.
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setWorldTransform(ghost.getWorldTransform());
    world.addRigidBody(body.get(), btBroadphaseProxy::KinematicFilter,
                       btBroadphaseProxy::DefaultFilter);
  }
  // Removes every object while the world still exists; ground, boxes, ghost, controller and body
  // are declared after the world, so they are destroyed before it.
  ~BulletWorld() {
    world.removeAction(character.get());
    world.removeCollisionObject(&ghost);
    world.removeRigidBody(body.get());
    for (auto& b : boxes) world.removeRigidBody(b.get());
    world.removeRigidBody(ground.get());
  }

  void Reset() {
    const std::vector<btVector3> centres = BoxCentres();
    for (size_t i = 0; i < boxes.size(); ++i) {
      const btTransform pose(btQuaternion::getIdentity(), centres[i]);
      boxes[i]->setWorldTransform(pose);
      // The interpolation pose is reset too, so the previous run's pose is not blended in;
      // activate(true) wakes boxes that went to sleep once the pile settled.
      boxes[i]->setInterpolationWorldTransform(pose);
      boxes[i]->setLinearVelocity(btVector3(0, 0, 0));
      boxes[i]->setAngularVelocity(btVector3(0, 0, 0));
      boxes[i]->activate(true);
    }
    // The kinematic body is then moved to the ghost's new pose.
    character->warp(btVector3(0, 1.35f, 0));
    body->setWorldTransform(ghost.getWorldTransform());
  }

  void Frame(int frame) {
    character->setWalkDirection(WalkVelocity(frame) * kDt);
    // maxSubSteps 0 makes Bullet take exactly one step of kDt, like the single simulate call of
    // the PhysX world.
    world.stepSimulation(kDt, 0);
    // Moves the kinematic body to where the ghost ended up, so the boxes meet it there in the next
    // step.
    body->setWorldTransform(ghost.getWorldTransform());
  }

  // Declaration order is construction order: configuration precedes dispatcher, and all four
  // precede world, which is built from them.
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world;
  btGhostPairCallback ghost_pairs;
  btStaticPlaneShape plane;
  btBoxShape box;
  btCapsuleShape capsule;
  std::unique_ptr<btRigidBody> ground;
  std::vector<std::unique_ptr<btRigidBody>> boxes;
  btPairCachingGhostObject ghost;
  std::unique_ptr<btKinematicCharacterController> character;
  std::unique_ptr<btRigidBody> body;
};

template <class World>
void RunSecond(benchmark::State& state) {
  // Built once, outside the loop, so creating the world is never timed.
  World world;
  for (auto _ : state) {
    // Reset runs with the timer paused; only the 60 frames count.
    state.PauseTiming();
    world.Reset();
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) world.Frame(frame);
    benchmark::ClobberMemory();
  }
  // Items are frames, so the reported rate is simulated frames per second.
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_PhysicsStandIn(benchmark::State& state) { RunSecond<StandInWorld>(state); }
void BM_PhysicsBulletDirect(benchmark::State& state) { RunSecond<BulletWorld>(state); }

BENCHMARK(BM_PhysicsBulletDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsStandIn)->Unit(benchmark::kMillisecond);

}  // namespace
