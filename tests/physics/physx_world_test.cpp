// The stand-in's world: the foundation's rules, where memory comes from,
// bodies falling onto planes, and what rays see.
#include "tests/physics/physx_fixture.h"

namespace physics_test {
namespace {

using physx::PxVec3;

// This is a plain test without the fixture, so the foundation's creation rules can be checked
// before any foundation exists.
TEST(PhysxFoundationTest, OnlyOneFoundationOfTheRightVersionLives) {
  CountingAllocator allocator;
  RecordingErrors errors;
  // A version other than PX_PHYSICS_VERSION is refused with no foundation created.
  EXPECT_EQ(PxCreateFoundation(0x03020000, allocator, errors), nullptr);
  EXPECT_TRUE(errors.Saw("Wrong version"));
  physx::PxFoundation* foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
  ASSERT_NE(foundation, nullptr);
  EXPECT_EQ(physx::PxGetFoundation(), foundation);
  // Only one foundation may exist at a time, so a second create with the right version also
  // returns null.
  EXPECT_EQ(PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors), nullptr);
  EXPECT_TRUE(errors.Saw("Foundation object exists already"));

  // Releasing it while PhysX objects live is refused, so nothing dangles.
  physx::PxPhysics* physics =
      PxCreateBasePhysics(PX_PHYSICS_VERSION, *foundation, physx::PxTolerancesScale());
  ASSERT_NE(physics, nullptr);
  // This release is refused while physics still holds a reference, so the same foundation stays
  // current.
  foundation->release();
  EXPECT_EQ(physx::PxGetFoundation(), foundation);
  EXPECT_TRUE(errors.Saw("pending module references"));
  physics->release();
  // With physics gone, the second release succeeds, and live at 0 shows every block went back
  // through the allocator.
  foundation->release();
  EXPECT_EQ(physx::PxGetFoundation(), nullptr);
  EXPECT_EQ(allocator.live.load(), 0);
}

using WorldTest = PhysxWorld;

TEST_F(WorldTest, EveryBlockComesFromTheCallbackAligned) {
  // Bullet's world was built through the callback too.
  EXPECT_GT(allocator.total.load(), 20);
  AddGround();
  // Ten cubes at y = 1, 3, ..., 19 make the 30 steps allocate simulation data as well as creation
  // data.
  for (int i = 0; i < 10; ++i) AddBox(PxVec3(0.0f, 1.0f + 2.0f * i, 0.0f), PxVec3(0.5f));
  Step(1.0f / 60.0f, 30);
  EXPECT_FALSE(allocator.misaligned);
  // A failing callback is reported, and creation fails cleanly.
  allocator.fail = true;
  // With fail set, the allocator returns null, so creating the material fails. fail is cleared
  // straight away so that later calls can allocate again.
  EXPECT_EQ(physics->createMaterial(0.5f, 0.5f, 0.5f), nullptr);
  allocator.fail = false;
  EXPECT_TRUE(errors.Saw("failed"));
  ASSERT_FALSE(errors.codes.empty());
  // The most recent report must carry the out-of-memory code.
  EXPECT_EQ(errors.codes.back(), physx::PxErrorCode::eOUT_OF_MEMORY);
}

TEST_F(WorldTest, BoxesFallAndRestOnPlanesWhereverTheyAre) {
  struct Case {
    physx::PxPlane plane;
    float rest_height;
  };
  // n.p + d = 0: the second plane is y = 2, the third y = -1.
  const Case cases[] = {{physx::PxPlane(0, 1, 0, 0), 0.5f},
                        {physx::PxPlane(0, 1, 0, -2), 2.5f},
                        {physx::PxPlane(0, 2, 0, 2), -0.5f}};
  // Worked plane: (0, 2, 0, 2) gives 2y + 2 = 0, so y = -1, and a cube with half extent 0.5 rests
  // with its centre at -0.5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest_height);
    TearDown();
    errors.messages.clear();
    SetUp();
    AddGround(c.plane);
    physx::PxRigidDynamic* box = AddBox(PxVec3(0.0f, 6.0f, 0.0f), PxVec3(0.5f));
    // Free fall first: after 0.5 s, 9.81 / 8 lower.
    Step(1.0f / 60.0f, 30);
    // 30 frames is 0.5 s, so the drop is 0.5 * 9.81 * 0.25 = 1.226 and y is about 4.77. The cube's
    // bottom is still above all three planes at that point.
    EXPECT_NEAR(box->getGlobalPose().p.y, 6.0f - 9.81f / 8.0f, 0.1f);
    // 4.5 s more gives time to land, bounce and come to rest.
    Step(1.0f / 60.0f, 270);
    EXPECT_NEAR(box->getGlobalPose().p.y, c.rest_height, 0.03f);
    EXPECT_NEAR(box->getLinearVelocity().magnitude(), 0.0f, 0.05f);
  }
}

TEST_F(WorldTest, RaysSeeOnlyWhatTheQueryAsksFor) {
  physx::PxRigidStatic* ground = AddGround();
  physx::PxRigidDynamic* box = AddBox(PxVec3(0.0f, 3.0f, 0.0f), PxVec3(0.5f));
  physx::PxRaycastBuffer hit;
  // A downward ray from y = 10 first meets the cube's top at 3.5, a distance of 6.5 with an upward
  // normal.
  ASSERT_TRUE(scene->raycast(PxVec3(0, 10, 0), PxVec3(0, -1, 0), 100.0f, hit));
  EXPECT_EQ(hit.block.actor, box);
  EXPECT_NEAR(hit.block.distance, 6.5f, 1e-3f);
  EXPECT_NEAR(hit.block.normal.y, 1.0f, 1e-4f);
  EXPECT_TRUE(hit.block.flags.isSet(physx::PxHitFlag::eDISTANCE));
  EXPECT_EQ(hit.block.shape->getActor(), box);

  // Restricting the query to static actors skips the cube, so the ray reaches the plane at y = 0.
  physx::PxQueryFilterData statics;
  statics.flags = physx::PxQueryFlags(physx::PxQueryFlag::eSTATIC);
  ASSERT_TRUE(scene->raycast(PxVec3(0, 10, 0), PxVec3(0, -1, 0), 100.0f, hit,
                             physx::PxHitFlags(physx::PxHitFlag::eDEFAULT), statics));
  EXPECT_EQ(hit.block.actor, ground);
  EXPECT_NEAR(hit.block.position.y, 0.0f, 1e-4f);

  // A ray pointing away, and one from below the plane's solid side upward,
  // find nothing.
  EXPECT_FALSE(scene->raycast(PxVec3(5, 10, 0), PxVec3(0, 1, 0), 100.0f, hit));
  // A missed raycast leaves the buffer with no blocking hit.
  EXPECT_FALSE(hit.hasBlock);

  // A shape that takes no part in queries is not seen.
  physx::PxRigidStatic* hidden = physics->createRigidStatic(physx::PxTransform(PxVec3(5, 3, 0)));
  // The shape is flagged for simulation only, without the scene-query flag, so rays pass through
  // it. The false argument makes it a non-exclusive shape.
  physx::PxShape* shape =
      physics->createShape(physx::PxBoxGeometry(1, 1, 1), *material, false,
                           physx::PxShapeFlags(physx::PxShapeFlag::eSIMULATION_SHAPE));
  hidden->attachShape(*shape);
  shape->release();
  scene->addActor(*hidden);
  ASSERT_TRUE(scene->raycast(PxVec3(5, 10, 0), PxVec3(0, -1, 0), 100.0f, hit));
  // The ray at x = 5 crosses the hidden box's span (y = 2 to 4) yet reports the ground.
  EXPECT_EQ(hit.block.actor, ground);
}

TEST_F(WorldTest, InvalidRequestsAreReportedAndRefused) {
  // Each of these three creations is refused: negative friction, a box with a zero extent, and a
  // plane with a zero normal.
  EXPECT_EQ(physics->createMaterial(-1.0f, 0.5f, 0.5f), nullptr);
  EXPECT_EQ(physics->createShape(physx::PxBoxGeometry(0, 1, 1), *material), nullptr);
  EXPECT_EQ(physx::PxCreatePlane(*physics, physx::PxPlane(0, 0, 0, 1), *material), nullptr);
  physx::PxRigidStatic* ground = AddGround();
  // AddGround has already added this actor, so adding it again is reported.
  scene->addActor(*ground);
  EXPECT_TRUE(errors.Saw("Actor already assigned to a scene"));
  physx::PxRigidDynamic* box = AddBox(PxVec3(0.0f, 3.0f, 0.0f), PxVec3(0.5f));
  // The refused force mode leaves the cube's velocity untouched.
  physx::PxRigidBodyExt::addForceAtPos(*box, PxVec3(1, 0, 0), PxVec3(0, 3, 0),
                                       physx::PxForceMode::eVELOCITY_CHANGE);
  EXPECT_TRUE(errors.Saw("do not support eACCELERATION or eVELOCITY_CHANGE"));
  EXPECT_NEAR(box->getLinearVelocity().x, 0.0f, 1e-6f);
  // Five messages in total: three refused creations, the double add and the force mode.
  EXPECT_EQ(errors.messages.size(), 5u);
}

TEST_F(WorldTest, LocalImpulsesFollowTheBodysTurn) {
  // Turned a quarter about y, the body's +x is the world's -z.
  physx::PxRigidDynamic* box = AddBox(PxVec3(0.0f, 3.0f, 0.0f), PxVec3(0.5f));
  box->setGlobalPose(
      physx::PxTransform(PxVec3(0.0f, 3.0f, 0.0f), physx::PxQuat(1.5707963f, PxVec3(0, 1, 0))));
  // A local +x impulse maps to world -z. The cube's mass is 10 (density 10 times volume 1), so the
  // z velocity becomes -1.
  physx::PxRigidBodyExt::addLocalForceAtLocalPos(*box, PxVec3(10, 0, 0), PxVec3(0, 0, 0),
                                                 physx::PxForceMode::eIMPULSE);
  EXPECT_NEAR(box->getLinearVelocity().z, -10.0f / box->getMass(), 1e-4f);
  EXPECT_NEAR(box->getLinearVelocity().x, 0.0f, 1e-4f);
  // setMass replaces the mass that was derived from density.
  box->setMass(20.0f);
  EXPECT_FLOAT_EQ(box->getMass(), 20.0f);
}

}  // namespace
}  // namespace physics_test
