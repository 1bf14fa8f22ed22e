// Capsule character controllers of the PhysX 3 stand-in: a kinematic capsule
// moved by collide-and-slide over Bullet's convex sweeps, with step offset,
// slope limit, contact offset and recovery from overlaps.
#pragma once

#include "platform/physx/px_physics.h"

// Bullet types are only named here, so the header needs no Bullet include; the controller holds
// them by pointer.
class btCapsuleShape;
class btCollisionObject;

namespace physx {

// Declared ahead so the descriptors, filters and controller can hold these types by pointer
// without their definitions.
class PxController;
class PxControllerManager;
class PxObstacleContext;
class PxControllerFilterCallback;
class PxQueryFilterCallback;
class PxUserControllerHitReport;
class PxControllerBehaviorCallback;

struct PxControllerShapeType {
  enum Enum { eBOX, eCAPSULE };
};

struct PxControllerNonWalkableMode {
  enum Enum { ePREVENT_CLIMBING, ePREVENT_CLIMBING_AND_FORCE_SLIDING };
};

struct PxCapsuleClimbingMode {
  enum Enum { eEASY, eCONSTRAINED };
};

struct PxControllerCollisionFlag {
  enum Enum {
    // Each flag is its own bit, so a move that hits a wall and the floor can report both; all
    // three fit in the PxU8 of PxControllerCollisionFlags.
    eCOLLISION_SIDES = 1 << 0,
    eCOLLISION_UP = 1 << 1,
    eCOLLISION_DOWN = 1 << 2,
  };
};
using PxControllerCollisionFlags = PxFlags<PxControllerCollisionFlag::Enum, PxU8>;

struct PxControllerFilters {
  // Every argument defaults to null, so a default-constructed value carries no filter data and no
  // callbacks; explicit keeps a bare pointer from converting into a filter set.
  explicit PxControllerFilters(const PxFilterData* filter_data = nullptr,
                               PxQueryFilterCallback* callback = nullptr,
                               PxControllerFilterCallback* cct_filter_callback = nullptr)
      : mFilterData(filter_data),
        mFilterCallback(callback),
        mCCTFilterCallback(cct_filter_callback) {}
  const PxFilterData* mFilterData;
  PxQueryFilterCallback* mFilterCallback;
  PxControllerFilterCallback* mCCTFilterCallback;
};

class PxControllerDesc {
 public:
  // Not virtual: called through a PxControllerDesc reference this version runs even for a capsule
  // descriptor, whose own isValid only hides it.
  bool isValid() const;
  PxControllerShapeType::Enum getType() const { return type_; }

  PxExtendedVec3 position;
  PxVec3 upDirection = PxVec3(0.0f, 1.0f, 0.0f);
  // Cosine of the steepest walkable slope; 0 walks on anything.
  PxF32 slopeLimit = 0.707f;
  PxF32 invisibleWallHeight = 0.0f;
  PxF32 maxJumpHeight = 0.0f;
  // Skin around the shape inside which contacts count.
  PxF32 contactOffset = 0.1f;
  PxF32 stepOffset = 0.5f;
  PxF32 density = 10.0f;
  PxF32 scaleCoeff = 0.8f;
  PxF32 volumeGrowth = 1.5f;
  PxUserControllerHitReport* reportCallback = nullptr;
  PxControllerBehaviorCallback* behaviorCallback = nullptr;
  PxControllerNonWalkableMode::Enum nonWalkableMode =
      PxControllerNonWalkableMode::ePREVENT_CLIMBING;
  PxMaterial* material = nullptr;
  void* userData = nullptr;

 protected:
  // Protected, so a descriptor can only be made as a derived type such as PxCapsuleControllerDesc,
  // which fixes type_ here.
  explicit PxControllerDesc(PxControllerShapeType::Enum type) : type_(type) {}
  PxControllerShapeType::Enum type_;
};

class PxCapsuleControllerDesc : public PxControllerDesc {
 public:
  PxCapsuleControllerDesc() : PxControllerDesc(PxControllerShapeType::eCAPSULE) {}
  // Assigning a freshly constructed descriptor resets every field, inherited ones such as position
  // and the callbacks included, to the in-class defaults.
  void setToDefault() { *this = PxCapsuleControllerDesc(); }
  bool isValid() const;

  // The capsule spans height plus two radii along its axis: radius 0.5 with height 1 gives 2 from
  // tip to tip, because height counts only between the end-sphere centres.
  PxF32 radius = 0.0f;
  // Distance between the centres of the two end spheres.
  PxF32 height = 0.0f;
  PxCapsuleClimbingMode::Enum climbingMode = PxCapsuleClimbingMode::eEASY;
};

class PxController {
 public:
  // Moves by the displacement, colliding and sliding; reports what was touched.
  PxControllerCollisionFlags move(const PxVec3& disp, PxF32 min_dist, PxF32 elapsed_time,
                                  const PxControllerFilters& filters,
                                  const PxObstacleContext* obstacles = nullptr);
  // The centre of the capsule.
  const PxExtendedVec3& getPosition() const { return position_; }
  // Teleports without collision.
  bool setPosition(const PxExtendedVec3& position);
  // The bottom of the capsule's skin.
  PxExtendedVec3 getFootPosition() const;
  // Changes the height, keeping the foot where it is.
  void resize(PxReal height);
  PxReal getRadius() const { return radius_; }
  PxReal getHeight() const { return height_; }
  PxReal getContactOffset() const { return contact_offset_; }
  PxReal getStepOffset() const { return step_offset_; }
  void setStepOffset(PxReal offset) { step_offset_ = offset; }
  PxReal getSlopeLimit() const { return slope_limit_; }
  PxControllerNonWalkableMode::Enum getNonWalkableMode() const { return non_walkable_mode_; }
  PxVec3 getUpDirection() const { return up_; }
  PxRigidDynamic* getActor() const { return actor_; }
  // Dereferences manager_, so the controller must have been given a non-null manager.
  PxControllerManager& getControllerManager() const { return *manager_; }
  void release();

  void* userData = nullptr;

  // Internal to the layer.
  PxController(PxControllerManager* manager, const PxCapsuleControllerDesc& desc);
  ~PxController();
  // The elaborated struct SweepHit in the parameter list declares physx::SweepHit, so a later
  // definition in this namespace completes the same type.
  bool sweep(const PxExtendedVec3& from, const PxVec3& motion, struct SweepHit* hit) const;
  void recoverFromOverlaps();
  PxControllerCollisionFlags moveOnce(const PxVec3& disp, bool allow_step, bool* rejected_step);
  bool isWalkable(const PxVec3& normal) const;
  PxVec3 surfaceNormal(const struct SweepHit& hit) const;
  void makeShapes();
  void syncActor();
  PxTransform actorPose() const;

  PxControllerManager* manager_;
  // Held in doubles; getPosition returns a reference to this field, so a caller's reference sees
  // every later change.
  PxExtendedVec3 position_;
  PxVec3 up_;
  PxReal radius_;
  PxReal height_;
  PxReal contact_offset_;
  PxReal step_offset_;
  PxReal slope_limit_;
  PxControllerNonWalkableMode::Enum non_walkable_mode_;
  PxMaterial* material_;
  PxRigidDynamic* actor_ = nullptr;
  PxShape* shape_ = nullptr;
  btCapsuleShape* sweep_shape_ = nullptr;
  btCollisionObject* probe_ = nullptr;
  bool touched_ground_ = false;
};

class PxControllerManager {
 public:
  // Releases every controller it made, then itself.
  void release();
  PxController* createController(const PxControllerDesc& desc);
  PxU32 getNbControllers() const { return count_; }
  PxController* getController(PxU32 index) {
    // Indices at or past count_ yield null instead of reading unused slots.
    return index < count_ ? controllers_[index] : nullptr;
  }
  PxScene& getScene() const { return *scene_; }

  // Internal to the layer.
  static constexpr PxU32 kMaxControllers = 64;
  explicit PxControllerManager(PxScene* scene) : scene_(scene) {}
  void forget(PxController* controller);
  PxScene* scene_;
  // Zero-initialised; getController reads only the first count_ slots.
  PxController* controllers_[kMaxControllers] = {};
  PxU32 count_ = 0;
};

PxControllerManager* PxCreateControllerManager(PxScene& scene, bool locking_enabled = false);

}  // namespace physx
