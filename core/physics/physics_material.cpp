/*
 * Forwards each friction and restitution getter and setter straight to the wrapped PhysX material.
 * The handle keeps no values of its own, so every copy of a handle sees the same changes.
 */
#include "core/physics/physics_material.h"

#include "platform/physx/px_physics.h"

namespace brisnel {

float PhysicsMaterial::GetStaticFriction() const { return material_->getStaticFriction(); }
void PhysicsMaterial::SetStaticFriction(float friction) { material_->setStaticFriction(friction); }
float PhysicsMaterial::GetDynamicFriction() const { return material_->getDynamicFriction(); }
void PhysicsMaterial::SetDynamicFriction(float friction) {
  material_->setDynamicFriction(friction);
}
float PhysicsMaterial::GetRestitution() const { return material_->getRestitution(); }
void PhysicsMaterial::SetRestitution(float restitution) { material_->setRestitution(restitution); }

}  // namespace brisnel
