/*
 * Moves a kinematic capsule character through a Bullet-backed physics scene by sweeping shapes
 * rather than by simulation. A manager keeps a compact array of at most kMaxControllers
 * controllers and releases them all when it is released. Each controller owns a kinematic actor
 * that other bodies and rays meet, plus a separate capsule grown by the contact offset, used only
 * for sweeps and overlap tests. A move first pushes the capsule out of overlaps, then runs up,
 * sideways and down passes; if a step ends somewhere too high or too steep, it restores the start
 * and runs them again without the step.
 */
#include "platform/physx/px_character.h"

#include <algorithm>
#include <cmath>

#include "platform/physx/px_internal.h"

namespace physx {

using detail::ToBt;
using detail::ToPx;

// Result of one sweep: the distance is in world units along the motion, not a fraction of it.
struct SweepHit {
  PxReal distance = 0.0f;
  PxVec3 normal;
  PxVec3 point;
  const btCollisionObject* object = nullptr;
};

namespace {

// Gap kept between the capsule's skin and what it touches, so that the next
// sweep does not start in contact.
constexpr PxReal kSkin = 0.002f;
// How far below the capsule a surface still counts as ground.
constexpr PxReal kGroundProbe = 0.01f;
// Motions shorter than this count as none, which keeps divisions by a length away from zero.
constexpr PxReal kMinMove = 1e-6f;
// Bounds on the loops, so a capsule wedged between surfaces cannot keep the move from ending.
constexpr int kMaxSlideIterations = 4;
constexpr int kMaxRecoveryIterations = 4;

// The rotation taking the y axis, along which Bullet's capsules lie, to the up direction.
btQuaternion UpRotation(const PxVec3& up) {
  // Uses the half-angle form: (y × u, 1 + y·u) normalized turns y onto u. For up = (0,1,0) the
  // axis is zero and the result is (0,0,0,2), which normalizes to the identity.
  const btVector3 y(0, 1, 0);
  const btVector3 u = ToBt(up).normalized();
  const btScalar cosine = y.dot(u);
  // Near up = (0,-1,0) the cross product vanishes and 1 + cosine nears 0, so a half turn about x
  // is used instead.
  if (cosine < -0.9999f) return btQuaternion(btVector3(1, 0, 0), SIMD_PI);
  const btVector3 axis = y.cross(u);
  return btQuaternion(axis.x(), axis.y(), axis.z(), 1 + cosine).normalized();
}

// An object blocks only if it belongs to an actor with at least one scene-query shape; the
// character's own body and objects without an actor never block.
bool BlocksCharacter(const btCollisionObject* object, const btCollisionObject* own) {
  if (object == own) return false;
  const PxRigidActor* actor = detail::ActorOf(object);
  if (!actor) return false;
  for (PxU32 i = 0; i < actor->shape_count_; ++i) {
    if (actor->shapes_[i]->getFlags().isSet(PxShapeFlag::eSCENE_QUERY_SHAPE)) return true;
  }
  return false;
}

struct SweepCallback : public btCollisionWorld::ClosestConvexResultCallback {
  SweepCallback(const btVector3& from, const btVector3& to, const btCollisionObject* own)
      : ClosestConvexResultCallback(from, to), own_body(own), direction((to - from).normalized()) {}

  // Replaces Bullet's collision-group test outright, so only BlocksCharacter decides which objects
  // are swept against.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return BlocksCharacter(static_cast<const btCollisionObject*>(proxy->m_clientObject), own_body);
  }

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result,
                           bool normal_in_world_space) override {
    // Contact normals may arrive in the hit object's frame and are then turned into world space by
    // its rotation.
    const btVector3 normal =
        normal_in_world_space
            ? result.m_hitNormalLocal
            : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    // Surfaces the capsule moves along or away from do not stop it.
    if (normal.dot(direction) > -1e-4f) return btScalar(1);
    // Returning 1 above leaves the closest hit unchanged, so only surfaces facing against the
    // motion can shorten the sweep.
    return ClosestConvexResultCallback::addSingleResult(result, normal_in_world_space);
  }

  const btCollisionObject* own_body;
  btVector3 direction;
};

struct OverlapCallback : public btCollisionWorld::ContactResultCallback {
  OverlapCallback(const btCollisionObject* probe, const btCollisionObject* own)
      : probe(probe), own_body(own) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return BlocksCharacter(static_cast<const btCollisionObject*>(proxy->m_clientObject), own_body);
  }

  // Keeps the single deepest penetration over all contacts; getDistance is negative while the
  // shapes overlap.
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* object0, int,
                           int, const btCollisionObjectWrapper*, int, int) override {
    const btScalar distance = point.getDistance();
    if (distance < deepest) {
      deepest = distance;
      // The normal points from the second object towards the first.
      push =
          object0->getCollisionObject() == probe ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
    }
    // The return value is ignored by the contact test; every contact is still reported.
    return 0;
  }

  const btCollisionObject* probe;
  const btCollisionObject* own_body;
  btScalar deepest = 0;
  btVector3 push{0, 0, 0};
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Descriptions

bool PxControllerDesc::isValid() const {
  // These are inclusive range checks, so zero is accepted for density, slope limit and step offset
  // while the contact offset must be strictly positive.
  return scaleCoeff >= 0.0f && scaleCoeff <= 1.0f && volumeGrowth >= 1.0f && density >= 0.0f &&
         slopeLimit >= 0.0f && stepOffset >= 0.0f && contactOffset > 0.0f && material != nullptr &&
         position.isFinite() && upDirection.isNormalized();
}

bool PxCapsuleControllerDesc::isValid() const {
  if (!PxControllerDesc::isValid()) return false;
  // Written as negations so that NaN, which fails every comparison, is rejected too.
  if (!(radius > 0.0f) || !(height > 0.0f)) return false;
  // The step offset may not exceed the capsule's full extent, cylinder plus both caps.
  return stepOffset <= height + radius * 2.0f;
}

// ---------------------------------------------------------------------------------------------
// The manager

PxControllerManager* PxCreateControllerManager(PxScene& scene, bool) {
  // When a failure has been set up for this creation step it is used up here, and creation fails
  // as if allocation had.
  if (detail::ConsumeCreationFailure(testing::CreationStep::kControllerManager)) {
    detail::ReportError(PxErrorCode::eOUT_OF_MEMORY,
                        "PxCreateControllerManager: allocation failed.", __FILE__, __LINE__);
    return nullptr;
  }
  return detail::New<PxControllerManager>("PxControllerManager", &scene);
}

void PxControllerManager::release() {
  while (count_ > 0) controllers_[count_ - 1]->release();
  detail::Delete(this);
}

PxController* PxControllerManager::createController(const PxControllerDesc& desc) {
  if (desc.getType() != PxControllerShapeType::eCAPSULE) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxControllerManager::createController: only capsule controllers exist.",
                        __FILE__, __LINE__);
    return nullptr;
  }
  const auto& capsule = static_cast<const PxCapsuleControllerDesc&>(desc);
  if (!capsule.isValid()) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxControllerManager::createController: desc.isValid() fails.", __FILE__,
                        __LINE__);
    return nullptr;
  }
  // Controllers live in a fixed-size array, so creation refuses once it is full rather than
  // growing it.
  if (count_ == kMaxControllers) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxControllerManager::createController: too many controllers.", __FILE__,
                        __LINE__);
    return nullptr;
  }
  PxController* controller = detail::New<PxController>("PxController", this, capsule);
  if (!controller) return nullptr;
  // A controller whose kinematic actor could not be made is discarded, so every registered
  // controller has an actor when created.
  if (!controller->actor_) {
    detail::Delete(controller);
    return nullptr;
  }
  controllers_[count_++] = controller;
  return controller;
}

void PxControllerManager::forget(PxController* controller) {
  for (PxU32 i = 0; i < count_; ++i) {
    if (controllers_[i] == controller) {
      // Shifting the tail down keeps the live entries packed into the first count_ slots in
      // creation order; an unknown pointer is ignored.
      for (PxU32 j = i + 1; j < count_; ++j) controllers_[j - 1] = controllers_[j];
      --count_;
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The controller

PxController::PxController(PxControllerManager* manager, const PxCapsuleControllerDesc& desc)
    : userData(desc.userData),
      manager_(manager),
      position_(desc.position),
      up_(desc.upDirection),
      radius_(desc.radius),
      height_(desc.height),
      contact_offset_(desc.contactOffset),
      step_offset_(desc.stepOffset),
      slope_limit_(desc.slopeLimit),
      non_walkable_mode_(desc.nonWalkableMode),
      material_(desc.material) {
  makeShapes();
}

PxController::~PxController() {
  if (actor_) actor_->release();
  detail::BtDelete(probe_);
  detail::BtDelete(sweep_shape_);
}

void PxController::release() {
  manager_->forget(this);
  detail::Delete(this);
}

// Rebuilds both the query capsule and the actor from the current radius, height and offset;
// callers rely on the old ones being dropped first.
void PxController::makeShapes() {
  if (actor_) actor_->release();
  actor_ = nullptr;
  detail::BtDelete(probe_);
  detail::BtDelete(sweep_shape_);

  // Queries use the capsule grown by the contact offset, so the capsule rests
  // that far from what it stands on.
  sweep_shape_ = detail::BtNew<btCapsuleShape>(radius_ + contact_offset_, height_);
  probe_ = detail::BtNew<btCollisionObject>();
  probe_->setCollisionShape(sweep_shape_);

  // The body other actors and rays meet: the bare capsule, kinematic. Capsule
  // geometry lies along x, so the body's frame turns x to up.
  PxPhysics& physics = manager_->getScene().getPhysics();
  // On failure here actor_ stays null; sweeps and overlap tests still run, simply without
  // excluding an own body.
  PxRigidDynamic* actor = physics.createRigidDynamic(actorPose());
  if (!actor) return;
  PxShape* shape =
      physics.createShape(PxCapsuleGeometry(radius_, height_ * 0.5f), *material_, true);
  if (!shape) {
    actor->release();
    return;
  }
  actor->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, true);
  actor->attachShape(*shape);
  // The actor keeps the shape attached, so this reference can be dropped right away.
  shape->release();
  manager_->getScene().addActor(*actor);
  actor_ = actor;
}

PxTransform PxController::actorPose() const {
  // A quarter turn about z takes x to y, then UpRotation takes y to up, so the capsule's x-aligned
  // geometry ends standing along up.
  const PxQuat x_to_y(1.5707963f, PxVec3(0.0f, 0.0f, 1.0f));
  return PxTransform(toVec3(position_), ToPx(UpRotation(up_)) * x_to_y);
}

void PxController::syncActor() {
  if (actor_) {
    actor_->setKinematicTarget(actorPose());
  }
}

bool PxController::setPosition(const PxExtendedVec3& position) {
  if (!position.isFinite()) return false;
  position_ = position;
  syncActor();
  return true;
}

PxExtendedVec3 PxController::getFootPosition() const {
  // The foot lies below the centre by half the height, the radius and the contact offset, on the
  // surface of the grown query capsule.
  return position_ - up_ * (height_ * 0.5f + radius_ + contact_offset_);
}

void PxController::resize(PxReal height) {
  // Nonpositive, NaN or unchanged heights are ignored.
  if (!(height > 0.0f) || height == height_) return;
  // Moving the centre by half the change keeps the foot in place: going from height 2 to 1 lowers
  // the centre by 0.5, and the foot stays at centre − (1 + r + c).
  position_ += up_ * ((height - height_) * 0.5f);
  height_ = height;
  makeShapes();
}

bool PxController::sweep(const PxExtendedVec3& from, const PxVec3& motion, SweepHit* hit) const {
  const PxReal length = motion.magnitude();
  // Motions below kMinMove report no hit, and hit is left untouched.
  if (length < kMinMove) return false;
  const btQuaternion rotation = UpRotation(up_);
  const btTransform start(rotation, ToBt(from));
  const btTransform end(rotation, ToBt(from) + ToBt(motion));
  // The character's own body is passed so the sweep skips it.
  SweepCallback callback(start.getOrigin(), end.getOrigin(), actor_ ? actor_->body_ : nullptr);
  manager_->getScene().world_->convexSweepTest(sweep_shape_, start, end, callback);
  if (!callback.hasHit()) return false;
  hit->distance = callback.m_closestHitFraction * length;
  hit->normal = ToPx(callback.m_hitNormalWorld).getNormalized();
  hit->point = ToPx(callback.m_hitPointWorld);
  hit->object = callback.m_hitCollisionObject;
  return true;
}

bool PxController::isWalkable(const PxVec3& normal) const {
  // The slope limit is the cosine of the steepest walkable incline: 0.707 accepts normals up to
  // about 45° from up, and a limit of zero or less makes every surface walkable.
  return slope_limit_ <= 0.0f || normal.dot(up_) >= slope_limit_ - 1e-4f;
}

// The normal of the face under a contact, which differs from the contact normal
// on edges and corners: a box's top edge stands on its top face.
PxVec3 PxController::surfaceNormal(const SweepHit& hit) const {
  // The horizontal part of the contact normal points away from the object; if it is nearly zero,
  // the contact is already on a flat face.
  PxVec3 across = hit.normal - up_ * hit.normal.dot(up_);
  if (across.magnitude() < 1e-3f || !hit.object) return hit.normal;
  across.normalize();
  // The ray starts 0.01 inside the object's outline and 0.05 above the contact, then goes 0.1
  // down, and it is tested only against the hit object.
  const PxVec3 origin = hit.point - across * 0.01f + up_ * 0.05f;
  const btVector3 from = ToBt(origin);
  const btVector3 to = ToBt(origin - up_ * 0.1f);
  btCollisionWorld::ClosestRayResultCallback ray(from, to);
  btCollisionWorld::rayTestSingle(
      btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to),
      const_cast<btCollisionObject*>(hit.object), hit.object->getCollisionShape(),
      hit.object->getWorldTransform(), ray);
  if (!ray.hasHit()) return hit.normal;
  const PxVec3 face = ToPx(ray.m_hitNormalWorld).getNormalized();
  // Of the face and contact normals, the one more nearly up wins.
  return face.dot(up_) > hit.normal.dot(up_) ? face : hit.normal;
}

void PxController::recoverFromOverlaps() {
  btDiscreteDynamicsWorld* world = manager_->getScene().world_;
  for (int i = 0; i < kMaxRecoveryIterations; ++i) {
    // The probe is moved to the current position on each pass because the previous pass may have
    // moved it.
    probe_->setWorldTransform(btTransform(UpRotation(up_), ToBt(position_)));
    OverlapCallback callback(probe_, actor_ ? actor_->body_ : nullptr);
    world->contactTest(probe_, callback);
    if (callback.deepest >= -1e-4f) return;
    // Pushes out by the depth plus kSkin: a depth of −0.05 moves the centre 0.052 along the push
    // direction.
    position_ += ToPx(callback.push.normalized()) * (kSkin - callback.deepest);
  }
}

PxControllerCollisionFlags PxController::moveOnce(const PxVec3& disp, bool allow_step,
                                                  bool* rejected_step) {
  PxControllerCollisionFlags flags;
  *rejected_step = false;
  // Splits the displacement into a part along up and a sideways part.
  const PxReal vertical = disp.dot(up_);
  const PxVec3 side = disp - up_ * vertical;
  const bool moves_sideways = side.magnitude() > kMinMove;
  // A step is tried only by a sideways, non-rising move from ground touched on the previous move.
  const PxReal step =
      allow_step && moves_sideways && vertical <= 0.0f && touched_ground_ ? step_offset_ : 0.0f;
  // The foot's height along up before any motion, so a step's height is measured from where the
  // move began.
  const PxReal start_foot = static_cast<PxReal>(
      getFootPosition().x * up_.x + getFootPosition().y * up_.y + getFootPosition().z * up_.z);
  SweepHit hit;

  // Up: the upward part of the motion plus the step offset.
  const PxReal rise = std::max(vertical, 0.0f);
  PxReal stepped = 0.0f;
  if (rise + step > 0.0f) {
    PxReal travel = rise + step;
    if (sweep(position_, up_ * travel, &hit)) {
      travel = std::max(hit.distance - kSkin, 0.0f);
      // A ceiling is reported only if the rise itself was cut short, not when the hit fell only
      // within the step offset.
      if (rise > 0.0f && travel < rise) flags |= PxControllerCollisionFlag::eCOLLISION_UP;
    }
    position_ += up_ * travel;
    // Records how much of the step was really climbed, for the down pass to undo.
    stepped = std::max(travel - rise, 0.0f);
  }

  // Sideways: collide and slide. Walkable surfaces are slid along; steeper ones
  // only block, so that they cannot be climbed.
  if (moves_sideways) {
    PxVec3 remaining = side;
    for (int i = 0; i < kMaxSlideIterations; ++i) {
      const PxReal length = remaining.magnitude();
      if (length < kMinMove) break;
      if (!sweep(position_, remaining, &hit)) {
        position_ += remaining;
        break;
      }
      flags |= PxControllerCollisionFlag::eCOLLISION_SIDES;
      const PxVec3 direction = remaining * (1.0f / length);
      const PxReal advance = std::max(hit.distance - kSkin, 0.0f);
      position_ += direction * advance;
      PxVec3 left = direction * (length - advance);
      PxVec3 normal = hit.normal;
      if (!isWalkable(normal)) {
        // A steep surface's normal loses its up part, so sliding along it runs sideways and never
        // lifts the capsule up the slope.
        normal -= up_ * normal.dot(up_);
        if (normal.normalize() < 1e-4f) break;
      }
      // Projects what is left of the motion onto the plane of the contact, so the next pass slides
      // along it.
      left -= normal * left.dot(normal);
      remaining = left;
    }
  }

  // Down: the downward part of the motion and the undoing of the step, probing
  // a little further to find the ground under a character that stands still.
  if (vertical <= 0.0f || stepped > 0.0f) {
    // For example, a move of (1, −0.1, 0) with up y and a full 0.5 step gives drop 0.6, swept as
    // 0.61 with the probe.
    const PxReal drop = std::max(-vertical, 0.0f) + stepped;
    if (sweep(position_, -up_ * (drop + kGroundProbe), &hit)) {
      flags |= PxControllerCollisionFlag::eCOLLISION_DOWN;
      // Clamping to drop means the extra probe distance only detects ground and never pulls the
      // capsule lower than asked.
      const PxReal travel = std::clamp(hit.distance - kSkin, 0.0f, drop);
      position_ -= up_ * travel;
      // Only a contact too steep to stand on needs the face under it.
      const PxVec3 face = isWalkable(hit.normal) ? hit.normal : surfaceNormal(hit);
      const bool walkable = isWalkable(face);
      if (step > 0.0f) {
        // A step must end on walkable ground no higher than the step offset.
        const PxReal height = hit.point.dot(up_) - start_foot;
        // A rejected step returns at once; move then restores the start position and runs again
        // without a step.
        if (!walkable || height > step_offset_ + kSkin) {
          *rejected_step = true;
          return flags;
        }
      }
      if (!walkable &&
          non_walkable_mode_ == PxControllerNonWalkableMode::ePREVENT_CLIMBING_AND_FORCE_SLIDING) {
        // The part of the drop stopped by the steep face is redirected along the face, so the
        // capsule slides down it.
        PxVec3 slide = -up_ * (drop - travel);
        slide -= face * slide.dot(face);
        if (slide.magnitude() > kMinMove) {
          const PxReal length = slide.magnitude();
          PxReal advance = length;
          if (sweep(position_, slide, &hit)) advance = std::max(hit.distance - kSkin, 0.0f);
          position_ += slide * (advance / length);
        }
      }
    } else {
      // No ground within reach: the capsule drops the full amount.
      position_ -= up_ * drop;
    }
  }
  return flags;
}

// The minimum distance, elapsed time, filters and obstacles are not used.
PxControllerCollisionFlags PxController::move(const PxVec3& disp, PxF32, PxF32,
                                              const PxControllerFilters&,
                                              const PxObstacleContext*) {
  if (!disp.isFinite()) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxController::move: displacement is not valid.", __FILE__, __LINE__);
    // A non-finite displacement leaves the controller where it is.
    return PxControllerCollisionFlags();
  }
  recoverFromOverlaps();
  const PxExtendedVec3 start = position_;
  bool rejected_step = false;
  PxControllerCollisionFlags flags = moveOnce(disp, true, &rejected_step);
  if (rejected_step) {
    // The step would have climbed something too high or too steep: move again
    // without it.
    position_ = start;
    flags = moveOnce(disp, false, &rejected_step);
  }
  // Ground contact from this move decides whether the next move may step.
  touched_ground_ = flags.isSet(PxControllerCollisionFlag::eCOLLISION_DOWN);
  // The kinematic actor is sent to the final position only after all passes, once per move.
  syncActor();
  return flags;
}

}  // namespace physx
