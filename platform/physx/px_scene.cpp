/*
 * Builds scene creation, actor membership, stepping and closest-hit raycasts on a Bullet discrete
 * dynamics world. PxPhysics::createScene makes a PxScene and registers it with the physics
 * object's registry. The scene owns the Bullet configuration, dispatcher, broadphase, solver and
 * world, and release undoes both the registration and the ownership. Actors sit in the scene's
 * list, but their bodies enter the Bullet world only once they have shapes; in_world_ records
 * which. simulate and fetchResults must alternate: simulate sets simulating_ and fetchResults
 * clears it.
 */
#include <cmath>

#include "platform/physx/px_internal.h"
#include "platform/physx/px_physics.h"

namespace physx {

using detail::ToBt;
using detail::ToPx;

PxScene* PxPhysics::createScene(const PxSceneDesc& desc) {
  // An invalid descriptor is reported and no scene is made; nothing has been allocated at this
  // point.
  if (!desc.isValid()) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxPhysics::createScene: desc.isValid() is false!", __FILE__, __LINE__);
    return nullptr;
  }
  // A failure queued for the scene step through the testing hooks is consumed here and reported as
  // out of memory before anything is built.
  if (detail::ConsumeCreationFailure(testing::CreationStep::kScene)) {
    detail::ReportError(PxErrorCode::eOUT_OF_MEMORY, "PxPhysics::createScene: allocation failed.",
                        __FILE__, __LINE__);
    return nullptr;
  }
  // The fallback count is read before construction, so a fallback taken while the constructor
  // allocates Bullet objects shows up as a changed count below.
  const std::uint64_t fallbacks = detail::BulletHeapFallbacks();
  PxScene* scene = detail::New<PxScene>("PxScene", this, desc);
  if (!scene) return nullptr;
  // A world that does not fit in the callback's memory is not made.
  if (!scene->actors_ || detail::BulletHeapFallbacks() != fallbacks) {
    // Deleting runs the destructor, which frees the Bullet objects the constructor made before the
    // scene itself goes.
    detail::Delete(scene);
    detail::ReportError(PxErrorCode::eOUT_OF_MEMORY,
                        "PxPhysics::createScene: not enough memory for the scene.", __FILE__,
                        __LINE__);
    return nullptr;
  }
  // Only scenes that passed every check are registered; release removes the entry again.
  registry_->scenes.push_back(scene);
  return scene;
}

PxScene::PxScene(PxPhysics* physics, const PxSceneDesc& desc)
    : physics_(physics),
      gravity_(desc.gravity),
      dispatcher_(desc.cpuDispatcher),
      filter_shader_(desc.filterShader) {
  // detail::New can return null here; createScene checks actors_ for that.
  actors_ = detail::New<detail::Registry>("PxScene actors");
  configuration_ = detail::BtNew<btDefaultCollisionConfiguration>();
  // The order follows Bullet's dependencies: the dispatcher needs the configuration, and the world
  // needs the dispatcher, broadphase, solver and configuration.
  dispatcher_bt_ = detail::BtNew<btCollisionDispatcher>(configuration_);
  broadphase_ = detail::BtNew<btDbvtBroadphase>();
  solver_ = detail::BtNew<btSequentialImpulseConstraintSolver>();
  world_ =
      detail::BtNew<btDiscreteDynamicsWorld>(dispatcher_bt_, broadphase_, solver_, configuration_);
  world_->setGravity(ToBt(gravity_));
}

PxScene::~PxScene() {
  // Teardown runs in reverse order of construction, so the world goes before the objects it refers
  // to.
  detail::BtDelete(world_);
  detail::BtDelete(solver_);
  detail::BtDelete(broadphase_);
  detail::BtDelete(dispatcher_bt_);
  detail::BtDelete(configuration_);
  detail::Delete(actors_);
}

void PxScene::release() {
  // Actors are removed from the back without waking neighbours, since the whole scene is going;
  // each removeActor shrinks the list, so the loop ends when it is empty.
  if (actors_) {
    while (!actors_->actors.empty()) removeActor(*actors_->actors.back(), false);
  }
  // The scene is unregistered only while the physics registry still exists, and then deletes
  // itself, so it must not be used after release.
  if (physics_->registry_) detail::Forget(physics_->registry_->scenes, this);
  detail::Delete(this);
}

void PxScene::addActor(PxActor& actor) {
  // An actor belongs to at most one scene; a second add is reported and ignored, leaving the actor
  // where it was.
  if (actor.scene_) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxScene::addActor(): Actor already assigned to a scene. Call will be "
                        "ignored!",
                        __FILE__, __LINE__);
    return;
  }
  actor.scene_ = this;
  actors_->actors.push_back(&actor);
  // An actor without shapes is listed in the scene but its body stays out of the Bullet world.
  addToWorld(static_cast<PxRigidActor&>(actor));
}

void PxScene::removeActor(PxActor& actor, bool wake_on_lost_touch) {
  // Removing an actor that belongs to another scene or to none is reported and changes nothing.
  if (actor.scene_ != this) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxScene::removeActor(): Actor is not assigned to this scene.", __FILE__,
                        __LINE__);
    return;
  }
  auto& rigid = static_cast<PxRigidActor&>(actor);
  if (wake_on_lost_touch && rigid.in_world_) {
    // Bodies resting on the one that goes must not stay asleep in mid-air.
    btDispatcher* dispatcher = world_->getDispatcher();
    // Every manifold that has contacts and involves the leaving body wakes the other body; a
    // manifold with no contacts means the two are not touching.
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
      btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
      if (manifold->getNumContacts() == 0) continue;
      const btCollisionObject* a = manifold->getBody0();
      const btCollisionObject* b = manifold->getBody1();
      if (a == rigid.body_) const_cast<btCollisionObject*>(b)->activate(true);
      if (b == rigid.body_) const_cast<btCollisionObject*>(a)->activate(true);
    }
  }
  // The body leaves the Bullet world first, then the actor leaves the list, and scene_ is cleared
  // so the actor can be added to a scene again.
  removeFromWorld(rigid);
  detail::Forget(actors_->actors, &actor);
  actor.scene_ = nullptr;
}

PxU32 PxScene::getNbActors() const { return static_cast<PxU32>(actors_->actors.size()); }

void PxScene::addToWorld(PxRigidActor& actor) {
  // An actor already in the world, or one without shapes, is left alone, so a second call never
  // adds the body twice.
  if (actor.in_world_ || actor.shape_count_ == 0) return;
  world_->addRigidBody(actor.body_);
  actor.in_world_ = true;
}

void PxScene::removeFromWorld(PxRigidActor& actor) {
  // Not being in the world is no error, which lets removeActor call this for actors without
  // shapes.
  if (!actor.in_world_) return;
  world_->removeRigidBody(actor.body_);
  actor.in_world_ = false;
}

void PxScene::setGravity(const PxVec3& gravity) {
  gravity_ = gravity;
  world_->setGravity(ToBt(gravity));
}

void PxScene::simulate(PxReal elapsed_time, PxBaseTask*, void*, PxU32, bool) {
  // A second simulate before fetchResults is reported and ignored.
  if (simulating_) {
    detail::ReportError(PxErrorCode::eINVALID_OPERATION,
                        "PxScene::simulate: Simulation is still processing last simulate call, "
                        "you should call fetchResults()!",
                        __FILE__, __LINE__);
    return;
  }
  // Written as !(x >= 0) so that NaN fails as well; infinities fail isfinite.
  if (!(elapsed_time >= 0.0f) || !std::isfinite(elapsed_time)) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxScene::simulate: The elapsed time must not be negative!", __FILE__,
                        __LINE__);
    return;
  }
  simulating_ = true;
  // One step of exactly the elapsed time: no fixed step, no sub-steps. A
  // zero-length step (an engine's first frame) leaves the world as it is.
  if (elapsed_time > 0.0f) world_->stepSimulation(elapsed_time, 0);
  // Results count as ready even after a zero-length step, so the next fetchResults returns true.
  results_ready_ = true;
}

// Never blocks: the error state is always cleared, and without a pending simulate the call returns
// false. Example: simulate(0.016f), then fetchResults returns true; a second fetchResults returns
// false.
bool PxScene::fetchResults(bool, PxU32* error_state) {
  if (error_state) *error_state = 0;
  if (!simulating_) return false;
  simulating_ = false;
  const bool ready = results_ready_;
  results_ready_ = false;
  return ready;
}

namespace {

// Bullet's closest-hit ray callback, narrowed to the PhysX query flags, that also keeps the child
// index of the hit it was last given.
struct RayCallback : public btCollisionWorld::ClosestRayResultCallback {
  RayCallback(const btVector3& from, const btVector3& to, PxQueryFlags flags)
      : ClosestRayResultCallback(from, to), query_flags(flags) {}

  // A proxy passes only if it maps to an actor, the flags request that actor's kind (static or
  // not), and at least one of its shapes is a scene-query shape. Example: flags with only eSTATIC
  // skip every dynamic body.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const PxRigidActor* actor = detail::ActorOf(object);
    if (!actor) return false;
    const bool is_static = actor->getType() == PxActorType::eRIGID_STATIC;
    if (is_static && !query_flags.isSet(PxQueryFlag::eSTATIC)) return false;
    if (!is_static && !query_flags.isSet(PxQueryFlag::eDYNAMIC)) return false;
    for (PxU32 i = 0; i < actor->shape_count_; ++i) {
      if (actor->shapes_[i]->getFlags().isSet(PxShapeFlag::eSCENE_QUERY_SHAPE)) return true;
    }
    return false;
  }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                           bool normal_in_world_space) override {
    // The triangle index of the local shape info is taken as the child shape index, 0 when Bullet
    // gives none.
    child_index = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : 0;
    return ClosestRayResultCallback::addSingleResult(result, normal_in_world_space);
  }

  PxQueryFlags query_flags;
  int child_index = 0;
};

}  // namespace

bool PxScene::raycast(const PxVec3& origin, const PxVec3& unit_dir, PxReal distance,
                      PxRaycastCallback& hit_call, PxHitFlags hit_flags,
                      const PxQueryFilterData& filter_data, PxQueryFilterCallback*,
                      const PxQueryCache*) const {
  // The block hit is cleared first, so every early return leaves the callback reporting no hit.
  hit_call.hasBlock = false;
  hit_call.block = PxRaycastHit();
  // A non-finite origin or direction, or a negative or NaN distance, is an error; an infinite
  // distance is allowed.
  if (!origin.isFinite() || !unit_dir.isFinite() || !(distance >= 0.0f)) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "PxScene::raycast(): origin, direction or distance is not valid.", __FILE__,
                        __LINE__);
    return false;
  }
  // A zero distance or a zero direction is no error but finds nothing.
  if (distance == 0.0f || unit_dir.isZero()) return false;
  // An infinite distance becomes a ray 1e9 long. The direction is scaled as given: origin (0,0,0),
  // direction (0,2,0) and distance 5 end the ray at (0,10,0).
  const PxReal length = std::isfinite(distance) ? distance : 1e9f;
  const btVector3 from = ToBt(origin);
  const btVector3 to = ToBt(origin + unit_dir * length);
  RayCallback callback(from, to, filter_data.flags);
  world_->rayTest(from, to, callback);
  if (!callback.hasHit()) return false;

  PxRaycastHit& hit = hit_call.block;
  PxRigidActor* actor = detail::ActorOf(callback.m_collisionObject);
  hit.actor = actor;
  const PxU32 child = static_cast<PxU32>(callback.child_index);
  // A child index beyond the actor's shapes falls back to the first shape.
  hit.shape = child < actor->shape_count_ ? actor->shapes_[child] : actor->shapes_[0];
  // Only flags inside eDEFAULT are honoured; hit.flags then tells which fields below were filled.
  const PxHitFlags wanted = hit_flags & PxHitFlags(static_cast<PxU16>(PxHitFlag::eDEFAULT));
  hit.flags = wanted;
  if (wanted.isSet(PxHitFlag::ePOSITION)) hit.position = ToPx(callback.m_hitPointWorld);
  if (wanted.isSet(PxHitFlag::eNORMAL)) {
    hit.normal = ToPx(callback.m_hitNormalWorld).getNormalized();
  }
  if (wanted.isSet(PxHitFlag::eDISTANCE)) {
    // The distance is measured from the origin to the world hit point, not taken from Bullet's hit
    // fraction.
    hit.distance = (ToPx(callback.m_hitPointWorld) - origin).magnitude();
  }
  hit_call.hasBlock = true;
  return true;
}

}  // namespace physx
