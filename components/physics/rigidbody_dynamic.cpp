/*
 * Creates a PhysX dynamic actor at the node's world pose, gives it one shape from the given
 * geometry and a mass from a fixed density, and registers it with the physics manager against this
 * component. Each update copies the actor's global pose back onto the node. The impulse and mass
 * calls act on the actor directly and do nothing until it exists.
 */
#include "components/physics/rigidbody_dynamic.h"

#include "core/physics/physics_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/log.h"

namespace brisnel {
namespace {

// Mass and inertia follow from the shape's volume at this density.
constexpr float kDensity = 10.0f;

}  // namespace

void RigidbodyDynamic::Initialize(const physx::PxGeometryHolder& source,
                                  PhysicsMaterial* material) {
  PhysicsManager* physics = GetPhysicsManager();
  if (physics == nullptr) {
    Log("Rigid body without a physics world: it will not be made");
    return;
  }
  if (material == nullptr) material = physics->GetMaterial("default");

  const physx::PxTransform pose(GetNode()->GetWorldPosition().ToPxVec3(),
                                GetNode()->GetWorldRotation().ToPxQuat());
  actor_ = physics->GetPhysics()->createRigidDynamic(pose);
  // Without an actor, every other method of the component returns early.
  if (actor_ == nullptr) return;
  physx::PxShape* shape = physics->CreateShape(source, *material);
  if (shape != nullptr) {
    actor_->attachShape(*shape);
    // The actor keeps its own reference.
    shape->release();
  }
  physx::PxRigidBodyExt::updateMassAndInertia(*actor_, kDensity);
  physics->AddActor(*actor_, this);
}

void RigidbodyDynamic::AddImpulseAtPosition(const Vector3& impulse, const Vector3& position) {
  if (actor_ == nullptr) return;
  // Applied as an instantaneous world-space impulse, and the last argument wakes a sleeping body.
  physx::PxRigidBodyExt::addForceAtPos(*actor_, impulse.ToPxVec3(), position.ToPxVec3(),
                                       physx::PxForceMode::eIMPULSE, true);
}

void RigidbodyDynamic::AddLocalImpulseAtLocalPosition(const Vector3& impulse,
                                                      const Vector3& position) {
  if (actor_ == nullptr) return;
  physx::PxRigidBodyExt::addLocalForceAtLocalPos(*actor_, impulse.ToPxVec3(), position.ToPxVec3(),
                                                 physx::PxForceMode::eIMPULSE, true);
}

float RigidbodyDynamic::GetMass() const { return actor_ != nullptr ? actor_->getMass() : 0.0f; }

void RigidbodyDynamic::SetMass(float mass) {
  if (actor_ != nullptr) actor_->setMass(mass);
}

void RigidbodyDynamic::Update() {
  if (actor_ == nullptr) return;
  const physx::PxTransform pose = actor_->getGlobalPose();
  GetNode()->SetPosition(Vector3(pose.p));
  GetNode()->SetRotation(Quaternion(pose.q));
}

}  // namespace brisnel
