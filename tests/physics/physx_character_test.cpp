// The stand-in's capsule controller: recovery, resting height, slopes, steps,
// jumps against ceilings, resizing and descriptions PhysX would reject.
#include <cmath>

#include "tests/physics/physx_fixture.h"

namespace physics_test {
namespace {

using physx::PxControllerCollisionFlag;
using physx::PxControllerCollisionFlags;
using physx::PxExtendedVec3;
using physx::PxVec3;

constexpr float kDt = 1.0f / 60.0f;
// Centre height of the game's capsule at rest on y = 0: half height, radius and
// contact offset.
constexpr double kRestHeight = 0.5 + 0.75 + 0.1;

using CharacterTest = PhysxWorld;

// One frame of falling under gravity g from vertical velocity vy, with a
// horizontal velocity; the vertical velocity restarts when the ground is touched.
PxControllerCollisionFlags Frame(physx::PxController* c, float* vy, const PxVec3& walk,
                                 float g = -9.81f) {
  *vy += g * kDt;
  const PxVec3 velocity = walk + PxVec3(0.0f, *vy, 0.0f);
  // A minimum distance of 0 means no requested move is dropped as too short, however small the
  // per-frame gravity step is.
  const PxControllerCollisionFlags flags =
      c->move(velocity * kDt, 0.0f, kDt, physx::PxControllerFilters());
  // Zeroing vy on ground contact stops a standing capsule from building up downward speed frame
  // after frame. Gravity is still added first in the next frame, so a capsule at rest is pushed
  // down by about g*kDt*kDt, roughly 0.0027 units, on each move.
  if (flags.isSet(PxControllerCollisionFlag::eCOLLISION_DOWN)) *vy = 0.0f;
  return flags;
}

TEST_F(CharacterTest, RecoversFromThePlaneAndRestsGroundedAtItsHeight) {
  AddGround();
  // The requested centre y = 1 sits 0.35 below the resting centre of 1.35, so the first moves
  // begin with the capsule overlapping the plane.
  physx::PxController* c = AddCharacter(PxExtendedVec3(0, 1, 0));  // 0.25 into the plane
  ASSERT_NE(c, nullptr);
  float vy = 0.0f;
  for (int frame = 0; frame < 120; ++frame) {
    const PxControllerCollisionFlags flags = Frame(c, &vy, PxVec3(0.0f));
    // Frames 0 and 1 are exempt from the grounded check because the capsule may still be
    // recovering from that overlap.
    if (frame >= 2) {
      EXPECT_TRUE(flags.isSet(PxControllerCollisionFlag::eCOLLISION_DOWN)) << "frame " << frame;
    }
  }
  // The centre settles at half height 0.5 + radius 0.75 + contact offset 0.1 = 1.35. The foot
  // check below then reads 0, so getFootPosition measures down through the contact offset as well.
  EXPECT_NEAR(c->getPosition().y, kRestHeight, 0.01);
  // Nothing walks the capsule sideways, so recovery has to push it straight up; any drift in x
  // means it was pushed out sideways.
  EXPECT_NEAR(c->getPosition().x, 0.0, 1e-4);
  EXPECT_NEAR(c->getFootPosition().y, 0.0, 0.01);
  // Recovering from overlap must not produce any report through the error callback.
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(CharacterTest, FallsFreelyThenLands) {
  AddGround();
  physx::PxController* c = AddCharacter(PxExtendedVec3(0, 10, 0));
  float vy = 0.0f;
  // Starting at y = 10, the first frame moves only about 0.0027 down, so it cannot report ground.
  PxControllerCollisionFlags flags = Frame(c, &vy, PxVec3(0.0f));
  EXPECT_FALSE(flags.isSet(PxControllerCollisionFlag::eCOLLISION_DOWN));
  int frames = 1;
  // The 600-frame cap (10 s) ends a capsule that never lands instead of looping forever.
  while (!flags.isSet(PxControllerCollisionFlag::eCOLLISION_DOWN) && frames < 600) {
    flags = Frame(c, &vy, PxVec3(0.0f));
    ++frames;
  }
  // Falling 10 - 1.35 units at g = 9.81 takes about 1.33 s.
  EXPECT_NEAR(frames * kDt, std::sqrt(2.0 * (10.0 - kRestHeight) / 9.81), 0.05);
  // After landing, the capsule must settle at the same centre height as the recovery test.
  EXPECT_NEAR(c->getPosition().y, kRestHeight, 0.01);
}

TEST_F(CharacterTest, WalksOnlyUpSlopesWithinTheLimit) {
  struct Case {
    float degrees;
    bool climbed;
  };
  // The character's slope limit is cos 40 degrees, so 20 and 35 degrees are walkable and 50 and 70
  // are not.
  for (const Case& slope :
       {Case{20.0f, true}, Case{35.0f, true}, Case{50.0f, false}, Case{70.0f, false}}) {
    SCOPED_TRACE(slope.degrees);
    // Each case rebuilds the world. TearDown releases everything and checks that no block is live,
    // and the message list is cleared so one case's errors are not seen by the next.
    TearDown();
    errors.messages.clear();
    SetUp();
    AddGround();
    // A plane rising along +x from x = 3.
    const float a = slope.degrees * 3.14159265f / 180.0f;
    // Worked case at 20 degrees: n = (-0.342, 0.940, 0) and d = -n.(3, 0, 0) = 1.026. The plane
    // passes through y = 0 at x = 3 and rises by tan(a) per unit of x beyond that.
    const PxVec3 n(-std::sin(a), std::cos(a), 0.0f);
    AddGround(physx::PxPlane(n, -n.dot(PxVec3(3.0f, 0.0f, 0.0f))));
    physx::PxController* c = AddCharacter(PxExtendedVec3(0, kRestHeight, 0));
    float vy = 0.0f;
    // 180 frames at 6 units/s ask for 18 units of travel, far more than is needed to reach x = 3.
    for (int frame = 0; frame < 180; ++frame) Frame(c, &vy, PxVec3(6.0f, 0.0f, 0.0f));
    if (slope.climbed) {
      EXPECT_GT(c->getFootPosition().y, 3.0);
      EXPECT_GT(c->getPosition().x, 10.0);
    } else {
      // On a steep slope, forced sliding keeps the foot near y = 0. The centre stays short of x =
      // 3 because the capsule's side meets the slope before its centre gets there.
      EXPECT_LT(c->getFootPosition().y, 0.3);
      EXPECT_LT(c->getPosition().x, 3.0);
    }
  }
}

TEST_F(CharacterTest, StepsUpOnlyWhatTheStepOffsetAllows) {
  struct Case {
    float step_height;
    bool climbed;
  };
  // The default step offset is 0.5 (checked in RejectsInvalidDescriptions), so 0.2 and 0.45 can be
  // stepped up and 0.6 and 1.0 cannot.
  for (const Case& step :
       {Case{0.2f, true}, Case{0.45f, true}, Case{0.6f, false}, Case{1.0f, false}}) {
    SCOPED_TRACE(step.step_height);
    TearDown();
    errors.messages.clear();
    SetUp();
    AddGround();
    // A wide block beginning at x = 3.
    AddStaticBox(PxVec3(8.0f, step.step_height * 0.5f, 0.0f),
                 PxVec3(5.0f, step.step_height * 0.5f, 5.0f));
    physx::PxController* c = AddCharacter(PxExtendedVec3(0, kRestHeight, 0));
    float vy = 0.0f;
    // 120 frames at 3 units/s ask for 6 units of travel. The block spans x = 3 to 13, with its top
    // at step_height.
    for (int frame = 0; frame < 120; ++frame) Frame(c, &vy, PxVec3(3.0f, 0.0f, 0.0f));
    if (step.climbed) {
      EXPECT_GT(c->getPosition().x, 4.0);
      // Once on the block, the foot rests on its top, measured with the contact offset included,
      // just as on the ground plane.
      EXPECT_NEAR(c->getFootPosition().y, step.step_height, 0.01);
    } else {
      // A blocked capsule stops with its side against the block's face at x = 3, so its centre
      // stays below 3.
      EXPECT_LT(c->getPosition().x, 3.0);
      EXPECT_NEAR(c->getFootPosition().y, 0.0, 0.01);
    }
  }
}

TEST_F(CharacterTest, JumpStopsAtACeilingAndReportsIt) {
  AddGround();
  AddStaticBox(PxVec3(0.0f, 4.0f, 0.0f), PxVec3(5.0f, 0.5f, 5.0f));  // underside at 3.5
  physx::PxController* c = AddCharacter(PxExtendedVec3(0, kRestHeight, 0));
  // The one move asks for 5 units up. The capsule top, including the contact offset, starts at
  // 1.35 + 1.35 = 2.7, so only 0.8 units of room remain below the ceiling.
  const PxControllerCollisionFlags flags =
      c->move(PxVec3(0.0f, 5.0f, 0.0f), 0.0f, kDt, physx::PxControllerFilters());
  EXPECT_TRUE(flags.isSet(PxControllerCollisionFlag::eCOLLISION_UP));
  EXPECT_FALSE(flags.isSet(PxControllerCollisionFlag::eCOLLISION_DOWN));
  // The centre plus half height, radius and contact offset must end at the underside, 3.5, so the
  // centre stops at 2.15.
  EXPECT_NEAR(c->getPosition().y + 0.5 + 0.75 + 0.1, 3.5, 0.01);
}

TEST_F(CharacterTest, WallsStopAndSlide) {
  AddGround();
  AddStaticBox(PxVec3(3.0f, 2.0f, 0.0f), PxVec3(0.5f, 2.0f, 10.0f));  // wall face at x = 2.5
  physx::PxController* c = AddCharacter(PxExtendedVec3(0, kRestHeight, 0));
  float vy = 0.0f;
  PxControllerCollisionFlags flags;
  // Walking at (3, 0, 3): the x part meets the wall while the z part carries on along it, for 60 *
  // kDt * 3 = 3 units of z.
  for (int frame = 0; frame < 60; ++frame) flags = Frame(c, &vy, PxVec3(3.0f, 0.0f, 3.0f));
  EXPECT_TRUE(flags.isSet(PxControllerCollisionFlag::eCOLLISION_SIDES));
  // The stopped centre sits radius 0.75 plus contact offset 0.1 from the face: 2.5 - 0.85 = 1.65.
  EXPECT_NEAR(c->getPosition().x, 2.5 - 0.85, 0.01);
  // Nearly all of the requested z travel survives the contact with the wall.
  EXPECT_NEAR(c->getPosition().z, 3.0, 0.05);  // slid along the wall
}

TEST_F(CharacterTest, ResizeKeepsTheFootInPlace) {
  AddGround();
  physx::PxController* c = AddCharacter(PxExtendedVec3(0, kRestHeight, 0));
  const double foot = c->getFootPosition().y;
  // Height 1 becomes 0.25, so the half height falls from 0.5 to 0.125 and the centre drops 0.375
  // to keep the foot where it was.
  c->resize(0.25f);
  EXPECT_FLOAT_EQ(c->getHeight(), 0.25f);
  EXPECT_NEAR(c->getFootPosition().y, foot, 1e-6);
  // Worked: 1.35 - 0.375 = 0.975.
  EXPECT_NEAR(c->getPosition().y, kRestHeight - 0.375, 1e-6);
  c->resize(1.0f);
  // Growing back to height 1 must restore exactly the original centre.
  EXPECT_NEAR(c->getPosition().y, kRestHeight, 1e-6);
  // The kinematic body follows, so rays meet the resized capsule.
  physx::PxRaycastBuffer hit;
  c->resize(0.25f);
  c->move(PxVec3(0.0f, -0.001f, 0.0f), 0.0f, kDt, physx::PxControllerFilters());
  ASSERT_TRUE(scene->raycast(PxVec3(0, 10, 0), PxVec3(0, -1, 0), 20.0f, hit));
  EXPECT_EQ(hit.block.actor, c->getActor());
  // Top of the resized actor shape: centre 0.125 + 0.75 + 0.1 = 0.975, plus half height 0.125 and
  // radius 0.75, giving 1.85. The contact offset is not part of that shape, and the 0.02 tolerance
  // covers the 0.001 nudge down.
  EXPECT_NEAR(hit.block.position.y, 0.125 + 0.75 + 0.1 + 0.125 + 0.75, 0.02);
}

TEST_F(CharacterTest, PushesNothingButBlocksOnDynamicBodies) {
  AddGround();
  // A 2-unit cube centred at y = 1 already rests on the ground, spanning x = 2 to 4. Stepping 30
  // frames lets it settle before the capsule arrives.
  physx::PxRigidDynamic* box = AddBox(PxVec3(3.0f, 1.0f, 0.0f), PxVec3(1.0f));
  Step(kDt, 30);
  physx::PxController* c = AddCharacter(PxExtendedVec3(0, kRestHeight, 0));
  float vy = 0.0f;
  for (int frame = 0; frame < 20; ++frame) Frame(c, &vy, PxVec3(3.0f, 0.0f, 0.0f));
  // The capsule stops at the box's near face, 2 - 0.85, with 0.01 of slack.
  EXPECT_LT(c->getPosition().x, 2.0 - 0.85 + 0.01);
  // The box must still be near its starting x of 3, so walking into it did not shove it along.
  EXPECT_GT(box->getGlobalPose().p.x, 2.9f);
}

TEST_F(CharacterTest, RejectsInvalidDescriptions) {
  physx::PxCapsuleControllerDesc desc;
  desc.radius = 0.75f;
  desc.height = 1.0f;
  // A default description carries no material, so it fails validation even with a radius and
  // height set.
  EXPECT_FALSE(desc.isValid()) << "a material is required";
  desc.material = material;
  EXPECT_TRUE(desc.isValid());
  // PhysX's defaults that the game relies on.
  EXPECT_FLOAT_EQ(desc.stepOffset, 0.5f);
  EXPECT_FLOAT_EQ(desc.contactOffset, 0.1f);
  EXPECT_EQ(desc.upDirection, PxVec3(0, 1, 0));
  // A radius of 0 invalidates the description. createController must then return null, report the
  // failed check's text through the error callback, and leave the manager empty.
  desc.radius = 0.0f;
  EXPECT_FALSE(desc.isValid());
  EXPECT_EQ(controllers->createController(desc), nullptr);
  EXPECT_TRUE(errors.Saw("desc.isValid()"));
  EXPECT_EQ(controllers->getNbControllers(), 0u);
}

}  // namespace
}  // namespace physics_test
