/*
 * Drives a PhysX capsule controller for the node. OnAttach makes the capsule, and Move and
 * AddVerticalVelocity queue velocities. Update adds gravity to the vertical velocity, moves the
 * capsule by the sum over the frame's time step and copies its position back to the node. Queued
 * movement lasts one update, so it must be requested every frame, while the vertical velocity
 * carries over until the capsule lands.
 */
#include "components/physics/character_controller.h"

#include <cmath>

#include "core/physics/physics_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/log.h"

namespace brisnel {
namespace {

constexpr float kRadius = 0.75f;
// Between the centres of the end spheres: the capsule is 2.5 tall in all.
constexpr float kHeight = 1.0f;
constexpr float kSlopeLimitDegrees = 40.0f;
constexpr float kPi = 3.14159265358979f;

}  // namespace

void CharacterController::OnAttach() {
  PhysicsManager* physics = GetPhysicsManager();
  if (physics == nullptr) {
    Log("Character controller without a physics world: it will not move");
    return;
  }
  // Only the world's vertical gravity is taken; its sideways parts play no part.
  gravity_ = physics->GetGravity().GetY().ToFloat();

  physx::PxCapsuleControllerDesc desc;
  desc.radius = kRadius;
  desc.height = kHeight;
  const Vector3& position = GetNode()->GetWorldPosition();
  desc.position = physx::PxExtendedVec3(position.GetX().ToFloat(), position.GetY().ToFloat(),
                                        position.GetZ().ToFloat());
  desc.nonWalkableMode = physx::PxControllerNonWalkableMode::ePREVENT_CLIMBING_AND_FORCE_SLIDING;
  // PhysX takes the cosine of the steepest walkable slope, about 0.766 for 40 degrees.
  desc.slopeLimit = std::cos(kSlopeLimitDegrees * (kPi / 180.0f));
  PhysicsMaterial* material = physics->GetMaterial("default");
  desc.material = material != nullptr ? material->GetPxMaterial() : nullptr;
  if (desc.isValid()) controller_ = physics->GetControllerManager()->createController(desc);
}

void CharacterController::Move(const Vector3& velocity) { movement_ += velocity; }

void CharacterController::AddVerticalVelocity(const Scalar& velocity) {
  vertical_velocity_ += velocity;
}

void CharacterController::Resize(float height) {
  if (controller_ == nullptr) return;
  controller_->resize(height);
}

void CharacterController::Update() {
  if (controller_ == nullptr) {
    movement_ = Vector3(0.0f, 0.0f, 0.0f);
    return;
  }
  const float dt = GetDeltaTime();
  // With gravity -9.81 and dt 0.02, the vertical velocity drops by about 0.196 each frame.
  vertical_velocity_ += Scalar(gravity_ * dt);
  movement_.SetY(movement_.GetY() + vertical_velocity_);

  const physx::PxControllerCollisionFlags flags = controller_->move(
      (movement_ * dt).ToPxVec3(), 0.0f, dt, physx::PxControllerFilters(), nullptr);
  if (flags.isSet(physx::PxControllerCollisionFlag::eCOLLISION_DOWN)) {
    // Landing zeroes the vertical velocity, so it does not keep growing while the capsule stands.
    vertical_velocity_ = Scalar(0.0f);
    grounded_ = true;
  } else {
    grounded_ = false;
  }

  GetNode()->SetPosition(Vector3(controller_->getPosition()));
  movement_ = Vector3(0.0f, 0.0f, 0.0f);
}

}  // namespace brisnel
