/*
 * Builds a static PhysX plane from the normal and distance when the component is attached, and
 * adds it straight to the scene.
 */
#include "components/physics/static_plane.h"

#include "core/physics/physics_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/log.h"

namespace brisnel {

void StaticPlane::OnAttach() {
  PhysicsManager* physics = GetPhysicsManager();
  PhysicsMaterial* material = physics != nullptr ? physics->GetMaterial("default") : nullptr;
  if (material == nullptr) {
    Log("Static plane without a physics world: it will not be made");
    return;
  }
  // With the default upward normal and distance 0, the plane is the ground at y = 0.
  const physx::PxPlane plane(normal_.GetX().ToFloat(), normal_.GetY().ToFloat(),
                             normal_.GetZ().ToFloat(), distance_.ToFloat());
  actor_ = physx::PxCreatePlane(*physics->GetPhysics(), plane, *material->GetPxMaterial());
  // Added without an owner: rays that hit the plane find no component.
  if (actor_ != nullptr) physics->GetScene()->addActor(*actor_);
}

}  // namespace brisnel
