/*
 * Implements the PhysX-style objects over Bullet: materials and geometry values, shapes that each
 * own one Bullet collision shape, and rigid actors that each own one btRigidBody whose collision
 * shape is rebuilt from the attached shapes. PxPhysics is a single live factory. Every material,
 * shape and actor it creates goes into its registry, and each release takes the object out of that
 * registry before deleting it, which is how PxPhysics::release drains the lists. Shapes are
 * reference-counted: the creator holds one reference and each attachShape adds one. Changes to a
 * body's collision shape or kinematic state take the body out of the scene's Bullet world and put
 * it back afterwards.
 */
#include "platform/physx/px_physics.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <cmath>
#include <string>

#include "platform/physx/px_internal.h"

namespace physx {

using detail::ToBt;
using detail::ToPx;

// ---------------------------------------------------------------------------------------------
// Materials and geometries

void PxMaterial::release() {
  // Removes the material from the registry so PxPhysics::release cannot release it a second time;
  // a material whose physics or registry pointer is null is simply deleted.
  if (physics_ && physics_->registry_) detail::Forget(physics_->registry_->materials, this);
  detail::Delete(this);
}

// Copy-constructs the geometry in place in the union member of its type, and stores any type other
// than sphere, capsule or plane as a box. A plane carries no data, so a fresh one is built instead
// of copied.
void PxGeometryHolder::storeAny(const PxGeometry& geometry) {
  switch (geometry.getType()) {
    case PxGeometryType::eSPHERE:
      new (&sphere_) PxSphereGeometry(static_cast<const PxSphereGeometry&>(geometry));
      break;
    case PxGeometryType::eCAPSULE:
      new (&capsule_) PxCapsuleGeometry(static_cast<const PxCapsuleGeometry&>(geometry));
      break;
    case PxGeometryType::ePLANE:
      new (&plane_) PxPlaneGeometry();
      break;
    default:
      new (&box_) PxBoxGeometry(static_cast<const PxBoxGeometry&>(geometry));
      break;
  }
}

namespace {

// Gate for createShape: each of the four known types checks its own dimensions, planes always
// pass, and any other type value fails.
bool IsValidGeometry(const PxGeometry& geometry) {
  switch (geometry.getType()) {
    case PxGeometryType::eSPHERE:
      return static_cast<const PxSphereGeometry&>(geometry).isValid();
    case PxGeometryType::eCAPSULE:
      return static_cast<const PxCapsuleGeometry&>(geometry).isValid();
    case PxGeometryType::ePLANE:
      return true;
    case PxGeometryType::eBOX:
      return static_cast<const PxBoxGeometry&>(geometry).isValid();
    default:
      return false;
  }
}

// Builds the Bullet counterpart of a stored geometry; the caller owns the result and frees it with
// BtDelete, as ~PxShape does.
btCollisionShape* MakeBulletShape(const PxGeometryHolder& geometry) {
  switch (geometry.getType()) {
    case PxGeometryType::eSPHERE:
      return detail::BtNew<btSphereShape>(geometry.sphere().radius);
    case PxGeometryType::eCAPSULE:
      // Bullet's X capsule takes the full distance between the cap centres, so a half height of
      // 0.5 becomes a height of 1.0, along the same x axis as PxCapsuleGeometry.
      return detail::BtNew<btCapsuleShapeX>(geometry.capsule().radius,
                                            2.0f * geometry.capsule().halfHeight);
    case PxGeometryType::ePLANE:
      // Normal (1,0,0) with constant 0 is the plane x = 0 of the shape's frame, matching
      // PxPlaneGeometry.
      return detail::BtNew<btStaticPlaneShape>(btVector3(1, 0, 0), btScalar(0));
    default:
      return detail::BtNew<btBoxShape>(ToBt(geometry.box().halfExtents));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shapes

PxShape::PxShape(PxPhysics* physics, const PxGeometry& geometry, PxMaterial* material,
                 bool exclusive, PxShapeFlags flags)
    : physics_(physics),
      geometry_(geometry),
      material_(material),
      exclusive_(exclusive),
      flags_(flags) {
  // The Bullet shape is made once here from the stored geometry; the class has no way to change
  // the geometry, so the shape is never rebuilt.
  bt_shape_ = MakeBulletShape(geometry_);
}

PxShape::~PxShape() { detail::BtDelete(bt_shape_); }

// References start at one for the creator, and attachShape adds one per actor. Only the last
// release unregisters and deletes, so a shape its creator releases while it is attached lives
// until the actor lets go.
void PxShape::release() {
  if (references_ > 1) {
    --references_;
    return;
  }
  if (physics_ && physics_->registry_) detail::Forget(physics_->registry_->shapes, this);
  detail::Delete(this);
}

// ---------------------------------------------------------------------------------------------
// Actors

PxActor::~PxActor() {}

// The scene must drop the body from its world before the destructor frees the Bullet body. The
// registry entry must also go before deletion so PxPhysics::release cannot release the actor
// again.
void PxActor::release() {
  if (scene_) scene_->removeActor(*this, true);
  if (physics_ && physics_->registry_) detail::Forget(physics_->registry_->actors, this);
  detail::Delete(this);
}

PxRigidActor::PxRigidActor(PxPhysics* physics, PxActorType::Enum type, const PxTransform& pose)
    : PxActor(physics, type) {
  // Starts with zero mass, no motion state and no collision shape; attachShape supplies the shape
  // and, for dynamic actors, applyMassProperties supplies the mass.
  btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, nullptr);
  info.m_startWorldTransform = ToBt(pose);
  body_ = detail::BtNew<btRigidBody>(info);
  // The pointer is cast to PxRigidActor* before it becomes void*, so code reading the user pointer
  // back must cast it to PxRigidActor*, not to a derived class.
  body_->setUserPointer(static_cast<PxRigidActor*>(this));
}

// Clears the back-pointer only on shapes whose first actor is this one, then drops this actor's
// reference; a shape whose last reference this was is deleted here.
PxRigidActor::~PxRigidActor() {
  for (PxU32 i = 0; i < shape_count_; ++i) {
    if (shapes_[i]->actor_ == this) shapes_[i]->actor_ = nullptr;
    shapes_[i]->release();
  }
  detail::BtDelete(body_);
  detail::BtDelete(compound_);
}

PxTransform PxRigidActor::getGlobalPose() const { return ToPx(body_->getWorldTransform()); }

// Writes both the current and the interpolation transform so the body does not appear to slide
// from its old pose. A body already in the world gets its bounding box refreshed at once, so
// queries see the new pose before the next step.
void PxRigidActor::setGlobalPose(const PxTransform& pose, bool autowake) {
  if (!pose.isValid()) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxRigidActor::setGlobalPose: pose is not valid.", __FILE__, __LINE__);
    return;
  }
  const btTransform transform = ToBt(pose);
  body_->setWorldTransform(transform);
  body_->setInterpolationWorldTransform(transform);
  if (in_world_) scene_->world_->updateSingleAabb(body_);
  if (autowake && type_ == PxActorType::eRIGID_DYNAMIC) body_->activate(true);
}

// The shape limit, an exclusive shape already on an actor and a plane on a non-static actor are
// each checked before any change, and each failure leaves the actor untouched.
void PxRigidActor::attachShape(PxShape& shape) {
  if (shape_count_ == kMaxShapes) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxRigidActor::attachShape: too many shapes on one actor.", __FILE__,
                        __LINE__);
    return;
  }
  if (shape.isExclusive() && shape.actor_) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxRigidActor::attachShape: exclusive shape is already attached.", __FILE__,
                        __LINE__);
    return;
  }
  if (shape.getGeometryType() == PxGeometryType::ePLANE && type_ != PxActorType::eRIGID_STATIC) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxRigidActor::attachShape: planes may only be attached to static actors.",
                        __FILE__, __LINE__);
    return;
  }
  shape.acquireReference();
  // actor_ records only the first actor that a shared shape joins.
  if (!shape.actor_) shape.actor_ = this;
  shapes_[shape_count_++] = &shape;
  const bool was_in_world = in_world_;
  // The body leaves the Bullet world while its collision shape is swapped and is added again
  // whenever the actor belongs to a scene, so the world registers it with the new shape.
  if (was_in_world) scene_->removeFromWorld(*this);
  rebuildCollisionShape();
  if (scene_) scene_->addToWorld(*this);
}

// Copies at most size pointers and returns how many were written; a size of zero writes nothing.
PxU32 PxRigidActor::getShapes(PxShape** buffer, PxU32 size) const {
  PxU32 n = 0;
  for (; n < shape_count_ && n < size; ++n) buffer[n] = shapes_[n];
  return n;
}

// Frees the previous compound first; the per-shape Bullet shapes belong to their PxShape and are
// never freed here.
void PxRigidActor::rebuildCollisionShape() {
  detail::BtDelete(compound_);
  compound_ = nullptr;
  if (shape_count_ == 0) {
    body_->setCollisionShape(nullptr);
    return;
  }
  const PxTransform identity;
  // A lone shape at the actor's origin with identity rotation is used directly. Any offset, any
  // rotation or a second shape goes through a compound that holds each shape at its local pose.
  if (shape_count_ == 1 && shapes_[0]->getLocalPose().p.isZero() &&
      shapes_[0]->getLocalPose().q == identity.q) {
    body_->setCollisionShape(shapes_[0]->bt_shape_);
  } else {
    auto* compound = detail::BtNew<btCompoundShape>(true, static_cast<int>(shape_count_));
    for (PxU32 i = 0; i < shape_count_; ++i) {
      compound->addChildShape(ToBt(shapes_[i]->getLocalPose()), shapes_[i]->bt_shape_);
    }
    compound_ = compound;
    body_->setCollisionShape(compound_);
  }
  // Contact response and surface properties come from the first shape.
  int flags = body_->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
  // The rule covers the whole body, so a first shape without eSIMULATION_SHAPE lets every attached
  // shape pass through other bodies.
  if (!shapes_[0]->getFlags().isSet(PxShapeFlag::eSIMULATION_SHAPE)) {
    flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  }
  body_->setCollisionFlags(flags);
  // Bullet keeps one friction value per body, so the first material's dynamic friction is used and
  // static friction is not applied.
  if (const PxMaterial* material = shapes_[0]->getMaterial()) {
    body_->setFriction(material->getDynamicFriction());
    body_->setRestitution(material->getRestitution());
  }
}

void PxRigidBody::setMass(PxReal mass) {
  // The negated comparison also rejects NaN, which fails every comparison. Zero is accepted and
  // later treated as infinite mass.
  if (!(mass >= 0.0f) || !std::isfinite(mass)) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxRigidBody::setMass: mass must be non-negative.", __FILE__, __LINE__);
    return;
  }
  mass_ = mass;
  applyMassProperties();
}

void PxRigidBody::setMassSpaceInertiaTensor(const PxVec3& inertia) {
  // Rejects negative components, NaN and infinity; zero components are accepted.
  if (!inertia.isFinite() || inertia.x < 0 || inertia.y < 0 || inertia.z < 0) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxRigidBody::setMassSpaceInertiaTensor: components must be non-negative.",
                        __FILE__, __LINE__);
    return;
  }
  inertia_ = inertia;
  applyMassProperties();
}

void PxRigidBody::applyMassProperties() {
  // Kinematic bodies get zero mass and inertia, so Bullet moves them only through their pose.
  if (flags_.isSet(PxRigidBodyFlag::eKINEMATIC)) {
    body_->setMassProps(0.0f, btVector3(0, 0, 0));
  } else {
    // A zero mass would turn the Bullet body static; PhysX reads it as infinite mass,
    // which the smallest inverse mass stands in for.
    const PxReal mass = mass_ > 0.0f ? mass_ : 1e30f;
    body_->setMassProps(mass, ToBt(inertia_));
  }
  // Recomputes the world-space inverse inertia from the new local values and the current rotation.
  body_->updateInertiaTensor();
}

PxVec3 PxRigidBody::getLinearVelocity() const { return ToPx(body_->getLinearVelocity()); }

void PxRigidBody::setLinearVelocity(const PxVec3& velocity, bool autowake) {
  body_->setLinearVelocity(ToBt(velocity));
  if (autowake) body_->activate(true);
}

PxVec3 PxRigidBody::getAngularVelocity() const { return ToPx(body_->getAngularVelocity()); }

void PxRigidBody::setAngularVelocity(const PxVec3& velocity, bool autowake) {
  body_->setAngularVelocity(ToBt(velocity));
  if (autowake) body_->activate(true);
}

// eFORCE and eIMPULSE pass straight to Bullet, eACCELERATION is scaled by the stored mass into a
// force, and eVELOCITY_CHANGE adds to the velocity directly. For example, an acceleration of
// (0,2,0) on a body of mass 3 applies a force of (0,6,0).
void PxRigidBody::addForce(const PxVec3& force, PxForceMode::Enum mode, bool autowake) {
  if (flags_.isSet(PxRigidBodyFlag::eKINEMATIC)) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxRigidBody::addForce: Body must be non-kinematic!", __FILE__, __LINE__);
    return;
  }
  const btVector3 f = ToBt(force);
  switch (mode) {
    case PxForceMode::eFORCE:
      body_->applyCentralForce(f);
      break;
    case PxForceMode::eACCELERATION:
      body_->applyCentralForce(f * mass_);
      break;
    case PxForceMode::eIMPULSE:
      body_->applyCentralImpulse(f);
      break;
    case PxForceMode::eVELOCITY_CHANGE:
      body_->setLinearVelocity(body_->getLinearVelocity() + f);
      break;
  }
  if (autowake) body_->activate(true);
}

void PxRigidBody::addTorque(const PxVec3& torque, PxForceMode::Enum mode, bool autowake) {
  if (flags_.isSet(PxRigidBodyFlag::eKINEMATIC)) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxRigidBody::addTorque: Body must be non-kinematic!", __FILE__, __LINE__);
    return;
  }
  const btVector3 t = ToBt(torque);
  switch (mode) {
    case PxForceMode::eFORCE:
      body_->applyTorque(t);
      break;
    // Angular acceleration becomes torque by scaling each body-frame component by the mass-space
    // inertia and rotating the result back to world space.
    case PxForceMode::eACCELERATION: {
      const btMatrix3x3& basis = body_->getWorldTransform().getBasis();
      const btVector3 local = t * basis;  // into the body's frame
      const btVector3 scaled(local.x() * inertia_.x, local.y() * inertia_.y,
                             local.z() * inertia_.z);
      body_->applyTorque(basis * scaled);
      break;
    }
    case PxForceMode::eIMPULSE:
      body_->applyTorqueImpulse(t);
      break;
    case PxForceMode::eVELOCITY_CHANGE:
      body_->setAngularVelocity(body_->getAngularVelocity() + t);
      break;
  }
  if (autowake) body_->activate(true);
}

// The body leaves the world while its flags change and returns afterwards, so the world classifies
// it again as kinematic or dynamic.
void PxRigidBody::setRigidBodyFlag(PxRigidBodyFlag::Enum flag, bool value) {
  const bool was_in_world = in_world_;
  if (was_in_world) scene_->removeFromWorld(*this);
  if (value) {
    flags_.set(flag);
  } else {
    flags_.clear(flag);
  }
  if (flags_.isSet(PxRigidBodyFlag::eKINEMATIC)) {
    body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Keeps a kinematic body awake so it is stepped every time.
    body_->setActivationState(DISABLE_DEACTIVATION);
  } else {
    body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    // forceActivationState is needed because DISABLE_DEACTIVATION, set while kinematic, blocks an
    // ordinary activation state change.
    body_->forceActivationState(ACTIVE_TAG);
  }
  // Gives Bullet zero mass on entering kinematic mode and the stored mass on leaving it.
  applyMassProperties();
  if (was_in_world) scene_->addToWorld(*this);
}

void PxRigidDynamic::wakeUp() { body_->activate(true); }

bool PxRigidDynamic::isSleeping() const { return !body_->isActive(); }

void PxRigidDynamic::setKinematicTarget(const PxTransform& destination) {
  if (!flags_.isSet(PxRigidBodyFlag::eKINEMATIC)) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxRigidDynamic::setKinematicTarget: Body must be kinematic!", __FILE__,
                        __LINE__);
    return;
  }
  // Places the body at the target at once, without waking it, instead of driving it there over the
  // next step.
  setGlobalPose(destination, false);
}

// ---------------------------------------------------------------------------------------------
// Visual debugger

void debugger::comm::PvdConnection::release() { detail::Delete(this); }

PxVisualDebuggerConnection* PxVisualDebuggerExt::createConnection(
    debugger::comm::PvdConnectionManager*, const char*, int, unsigned int,
    PxVisualDebuggerConnectionFlags) {
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The physics object

namespace {
// The single live PxPhysics: PxCreateBasePhysics refuses a second one while this is set, and
// release clears it.
PxPhysics* g_physics = nullptr;
}

PxPhysics::PxPhysics(PxFoundation* foundation, const PxTolerancesScale& scale)
    : foundation_(foundation), scale_(scale) {
  // A failed allocation leaves registry_ null, which PxCreateBasePhysics checks.
  registry_ = detail::New<detail::Registry>("PxPhysics registry");
}

PxPhysics::~PxPhysics() { detail::Delete(registry_); }

// Checks run in order: the version, then the foundation and scale, then an existing instance, then
// the creation-failure hook. Each failure reports an error and returns null before anything is
// allocated.
PxPhysics* PxCreateBasePhysics(PxU32 version, PxFoundation& foundation,
                               const PxTolerancesScale& scale, bool, PxProfileZoneManager*) {
  if (version != PX_PHYSICS_VERSION) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "Wrong version: PhysX version is 0x03030400, tried to create another.",
                        __FILE__, __LINE__);
    return nullptr;
  }
  if (&foundation != PxGetFoundation() || !scale.isValid()) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxCreatePhysics: invalid foundation or tolerances scale.", __FILE__,
                        __LINE__);
    return nullptr;
  }
  if (g_physics) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxCreatePhysics: a physics object exists already.", __FILE__, __LINE__);
    return nullptr;
  }
  if (detail::ConsumeCreationFailure(testing::CreationStep::kPhysics)) {
    detail::ReportError(PxErrorCode::eOUT_OF_MEMORY, "PxCreatePhysics: allocation failed.",
                        __FILE__, __LINE__);
    return nullptr;
  }
  PxPhysics* physics = detail::New<PxPhysics>("PxPhysics", &foundation, scale);
  // A physics object without a registry cannot track what it makes, so it is destroyed and null is
  // returned.
  if (physics && !physics->registry_) {
    detail::Delete(physics);
    physics = nullptr;
  }
  g_physics = physics;
  return physics;
}

void PxRegisterArticulations(PxPhysics&) {}
void PxRegisterHeightFields(PxPhysics&) {}
void PxRegisterCloth(PxPhysics&) {}
void PxRegisterParticles(PxPhysics&) {}

// Every loop ends because each release removes its object from the registry. Scenes go first so
// actors leave their worlds. Actors follow, dropping their shape references. Shapes come next,
// forced to one reference so they are deleted, and materials go last because shapes point at them.
void PxPhysics::release() {
  detail::Registry& registry = *registry_;
  while (!registry.scenes.empty()) registry.scenes.back()->release();
  while (!registry.actors.empty()) registry.actors.back()->release();
  while (!registry.shapes.empty()) {
    PxShape* shape = registry.shapes.back();
    shape->references_ = 1;
    shape->release();
  }
  while (!registry.materials.empty()) registry.materials.back()->release();
  if (g_physics == this) g_physics = nullptr;
  detail::Delete(this);
}

PxU32 PxPhysics::getNbMaterials() const { return static_cast<PxU32>(registry_->materials.size()); }

PxMaterial* PxPhysics::createMaterial(PxReal static_friction, PxReal dynamic_friction,
                                      PxReal restitution) {
  // Negated comparisons make NaN fail too; restitution must lie in [0, 1].
  if (!(static_friction >= 0.0f) || !(dynamic_friction >= 0.0f) || !(restitution >= 0.0f) ||
      !(restitution <= 1.0f)) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxPhysics::createMaterial: friction must be non-negative and "
                        "restitution between 0 and 1.",
                        __FILE__, __LINE__);
    return nullptr;
  }
  PxMaterial* material =
      detail::New<PxMaterial>("PxMaterial", this, static_friction, dynamic_friction, restitution);
  if (material) registry_->materials.push_back(material);
  return material;
}

PxShape* PxPhysics::createShape(const PxGeometry& geometry, const PxMaterial& material,
                                bool is_exclusive, PxShapeFlags flags) {
  if (!IsValidGeometry(geometry)) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxPhysics::createShape: geometry is not valid.", __FILE__, __LINE__);
    return nullptr;
  }
  // The shape keeps the material as a non-const pointer and does not own it.
  PxShape* shape = detail::New<PxShape>("PxShape", this, geometry,
                                        const_cast<PxMaterial*>(&material), is_exclusive, flags);
  if (shape) registry_->shapes.push_back(shape);
  return shape;
}

PxRigidDynamic* PxPhysics::createRigidDynamic(const PxTransform& pose) {
  if (!pose.isValid()) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxPhysics::createRigidDynamic: invalid transform.", __FILE__, __LINE__);
    return nullptr;
  }
  PxRigidDynamic* actor = detail::New<PxRigidDynamic>("PxRigidDynamic", this, pose);
  if (!actor) return nullptr;
  // Gives the new Bullet body the default mass of 1 and unit inertia; static actors skip this and
  // keep zero mass.
  actor->applyMassProperties();
  registry_->actors.push_back(actor);
  return actor;
}

PxRigidStatic* PxPhysics::createRigidStatic(const PxTransform& pose) {
  if (!pose.isValid()) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxPhysics::createRigidStatic: invalid transform.", __FILE__, __LINE__);
    return nullptr;
  }
  PxRigidStatic* actor = detail::New<PxRigidStatic>("PxRigidStatic", this, pose);
  if (actor) registry_->actors.push_back(actor);
  return actor;
}

// ---------------------------------------------------------------------------------------------
// Cooking and extensions

PxCooking* PxCreateCooking(PxU32 version, PxFoundation& foundation, const PxCookingParams&) {
  if (version != PX_PHYSICS_VERSION || &foundation != PxGetFoundation()) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxCreateCooking: wrong version or foundation.", __FILE__, __LINE__);
    return nullptr;
  }
  if (detail::ConsumeCreationFailure(testing::CreationStep::kCooking)) {
    detail::ReportError(PxErrorCode::eOUT_OF_MEMORY, "PxCreateCooking: allocation failed.",
                        __FILE__, __LINE__);
    return nullptr;
  }
  return detail::New<PxCooking>("PxCooking");
}

void PxCooking::release() { detail::Delete(this); }

namespace {
bool g_extensions_open = false;
}

// When ConsumeCreationFailure returns true for this step, an internal error is reported and the
// flag stays unset.
bool PxInitExtensions(PxPhysics&) {
  if (detail::ConsumeCreationFailure(testing::CreationStep::kExtensions)) {
    detail::ReportError(PxErrorCode::eINTERNAL_ERROR, "PxInitExtensions: initialisation failed.",
                        __FILE__, __LINE__);
    return false;
  }
  g_extensions_open = true;
  return true;
}

void PxCloseExtensions() { g_extensions_open = false; }

// Ignores the affinity masks and keeps only the worker count.
PxDefaultCpuDispatcher* PxDefaultCpuDispatcherCreate(PxU32 num_threads, PxU32*) {
  return detail::New<PxDefaultCpuDispatcher>("PxDefaultCpuDispatcher", num_threads);
}

void PxDefaultCpuDispatcher::release() { detail::Delete(this); }

PxFilterFlags PxDefaultSimulationFilterShader(PxFilterObjectAttributes, PxFilterData,
                                              PxFilterObjectAttributes, PxFilterData,
                                              PxPairFlags& pair_flags, const void*, PxU32) {
  // Every pair gets the default contact and filter flags, whatever its attributes and filter data.
  pair_flags = PxPairFlags(PxPairFlag::eCONTACT_DEFAULT);
  return PxFilterFlags(PxFilterFlag::eDEFAULT);
}

namespace {

struct MassProperties {
  PxReal mass = 0.0f;
  PxVec3 inertia;  // about the shape's centre, in its frame
};

// Planes and unknown types get zero mass. For a box with half extents (1,2,3) at density 1 the
// mass is 8·6 = 48 and the moments are (4+9, 1+9, 1+4)·16 = (208, 160, 80).
MassProperties ShapeMass(const PxGeometryHolder& geometry, PxReal density) {
  constexpr PxReal kPi = 3.14159265358979f;
  MassProperties m;
  switch (geometry.getType()) {
    case PxGeometryType::eBOX: {
      const PxVec3 h = geometry.box().halfExtents;
      m.mass = density * 8.0f * h.x * h.y * h.z;
      m.inertia = PxVec3(h.y * h.y + h.z * h.z, h.x * h.x + h.z * h.z, h.x * h.x + h.y * h.y) *
                  (m.mass / 3.0f);
      break;
    }
    case PxGeometryType::eSPHERE: {
      const PxReal r = geometry.sphere().radius;
      // A unit sphere at density 1 weighs about 4.19, with moments of about 1.68 on every axis.
      m.mass = density * 4.0f / 3.0f * kPi * r * r * r;
      m.inertia = PxVec3(0.4f * m.mass * r * r);
      break;
    }
    case PxGeometryType::eCAPSULE: {
      const PxReal r = geometry.capsule().radius;
      const PxReal length = 2.0f * geometry.capsule().halfHeight;
      // Treats the capsule as a cylinder of the full length plus one whole sphere made of its two
      // caps. The cross moment adds the caps' offset from the centre to their own moment.
      const PxReal cylinder = density * kPi * r * r * length;
      const PxReal caps = density * 4.0f / 3.0f * kPi * r * r * r;
      m.mass = cylinder + caps;
      const PxReal axial = cylinder * r * r / 2.0f + caps * 0.4f * r * r;
      const PxReal across =
          cylinder * (length * length / 12.0f + r * r / 4.0f) +
          caps * (0.4f * r * r + length * length / 4.0f + 3.0f * length * r / 8.0f);
      m.inertia = PxVec3(axial, across, across);
      break;
    }
    default:
      break;
  }
  return m;
}

}  // namespace

bool PxRigidBodyExt::updateMassAndInertia(PxRigidBody& body, PxReal density,
                                          const PxVec3* mass_local_pose,
                                          bool include_non_sim_shapes) {
  // Rejects zero, negative, NaN and infinite densities before the body is touched.
  if (!(density > 0.0f) || !std::isfinite(density)) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxRigidBodyExt::updateMassAndInertia: density must be greater than 0.",
                        __FILE__, __LINE__);
    return false;
  }
  PxReal mass = 0.0f;
  PxVec3 inertia;
  for (PxU32 i = 0; i < body.shape_count_; ++i) {
    const PxShape* shape = body.shapes_[i];
    // Shapes without eSIMULATION_SHAPE are skipped unless include_non_sim_shapes is set.
    if (!include_non_sim_shapes && !shape->getFlags().isSet(PxShapeFlag::eSIMULATION_SHAPE)) {
      continue;
    }
    const MassProperties m = ShapeMass(shape->geometry_, density);
    // The offset is measured from mass_local_pose when given, else from the actor's origin. A
    // shape of mass 2 at d = (1,0,0) adds (0,2,2) on top of its own moments.
    const PxVec3 d = shape->getLocalPose().p - (mass_local_pose ? *mass_local_pose : PxVec3());
    // Parallel axes: the shape's inertia moved to the body's origin.
    inertia += m.inertia +
               PxVec3(d.y * d.y + d.z * d.z, d.x * d.x + d.z * d.z, d.x * d.x + d.y * d.y) * m.mass;
    mass += m.mass;
  }
  // A body with no solid shape counted, such as one with only planes, keeps its previous mass and
  // inertia.
  if (mass <= 0.0f) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxRigidBodyExt::updateMassAndInertia: the body has no solid shape.",
                        __FILE__, __LINE__);
    return false;
  }
  body.mass_ = mass;
  body.inertia_ = inertia;
  body.applyMassProperties();
  return true;
}

void PxRigidBodyExt::addForceAtPos(PxRigidBody& body, const PxVec3& force, const PxVec3& pos,
                                   PxForceMode::Enum mode, bool wakeup) {
  // Rejects these two modes before any change, so only force and impulse are split into force and
  // torque.
  if (mode == PxForceMode::eACCELERATION || mode == PxForceMode::eVELOCITY_CHANGE) {
    detail::ReportError(
        PxErrorCode::eINVALID_PARAMETER,
        "PxRigidBodyExt::addForce methods do not support eACCELERATION or eVELOCITY_CHANGE modes",
        __FILE__, __LINE__);
    return;
  }
  // The lever arm runs from the actor's pose position, so a force of (0,0,1) applied one unit
  // along +x from it adds a torque of (0,-1,0).
  const PxVec3 centre = body.getGlobalPose().p;
  body.addForce(force, mode, wakeup);
  body.addTorque((pos - centre).cross(force), mode, wakeup);
}

void PxRigidBodyExt::addLocalForceAtLocalPos(PxRigidBody& body, const PxVec3& force,
                                             const PxVec3& pos, PxForceMode::Enum mode,
                                             bool wakeup) {
  // Moves the local force and point into world space with the current pose; addForceAtPos then
  // checks the mode.
  const PxTransform pose = body.getGlobalPose();
  addForceAtPos(body, pose.rotate(force), pose.transform(pos), mode, wakeup);
}

// Normalises so n·x + d = 0 holds with a unit n, which puts the point -n·d on the plane. For n =
// (0,2,0), d = -4 the result is position (0,2,0) and a 90 degree turn about z.
PxTransform PxTransformFromPlaneEquation(const PxPlane& plane) {
  const PxReal length = plane.n.magnitude();
  const PxVec3 n = plane.n * (1.0f / length);
  const PxReal d = plane.d / length;
  // The shortest rotation taking the x axis to the normal.
  const PxVec3 x(1.0f, 0.0f, 0.0f);
  const PxReal cosine = x.dot(n);
  PxQuat q;
  // Near the opposite direction the cross product vanishes, so a half turn about z, which takes x
  // to -x, is used instead.
  if (cosine < -0.9999f) {
    q = PxQuat(0.0f, 0.0f, 1.0f, 0.0f);
  } else {
    const PxVec3 axis = x.cross(n);
    // With 1 + cos as the scalar part and the cross product as the vector part, normalising yields
    // the half-angle quaternion.
    q = PxQuat(axis.x, axis.y, axis.z, 1.0f + cosine).getNormalized();
  }
  return PxTransform(-n * d, q);
}

PxRigidStatic* PxCreatePlane(PxPhysics& physics, const PxPlane& plane, PxMaterial& material) {
  // A normal shorter than 1e-6 would make the normalisation divide by nearly zero, so it is
  // rejected along with non-finite values.
  if (!plane.n.isFinite() || !std::isfinite(plane.d) || plane.n.magnitude() < 1e-6f) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER, "PxCreatePlane: plane is not valid.",
                        __FILE__, __LINE__);
    return nullptr;
  }
  PxRigidStatic* actor = physics.createRigidStatic(PxTransformFromPlaneEquation(plane));
  if (!actor) return nullptr;
  // The shape is exclusive, so it cannot also join a second actor.
  PxShape* shape = physics.createShape(PxPlaneGeometry(), material, true);
  if (!shape) {
    // Releases the half-built actor so no empty static actor stays registered.
    actor->release();
    return nullptr;
  }
  actor->attachShape(*shape);
  // Drops the creator's reference, so the actor holds the only one and the shape goes with it.
  shape->release();
  return actor;
}

}  // namespace physx
