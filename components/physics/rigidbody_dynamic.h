// A dynamic rigid body whose node follows it and which takes impulses; rays
// that hit it find this component.
#pragma once

#include "core/math/vector3.h"
#include "core/scene_graph/component.h"

namespace physx {
class PxGeometryHolder;
class PxRigidDynamic;
}  // namespace physx

namespace brisnel {

class PhysicsMaterial;

class RigidbodyDynamic : public Component {
 public:
  // Makes the body at the node's world pose with the geometry the source
  // stands for; a null material means "default".
  void Initialize(const physx::PxGeometryHolder& source, PhysicsMaterial* material);
  void AddImpulseAtPosition(const Vector3& impulse, const Vector3& position);
  // Impulse and position in the body's own frame.
  void AddLocalImpulseAtLocalPosition(const Vector3& impulse, const Vector3& position);
  float GetMass() const;
  void SetMass(float mass);
  physx::PxRigidDynamic* GetActor() const { return actor_; }
  // The node takes the body's pose.
  void Update();

 private:
  physx::PxRigidDynamic* actor_ = nullptr;
};

}  // namespace brisnel
