// A kinematic capsule that walks, falls and collides, driven by velocity
// requests and its own vertical velocity; its node follows the capsule.
#pragma once

#include "core/math/scalar.h"
#include "core/math/vector3.h"
#include "core/scene_graph/component.h"

namespace physx {
class PxController;
}

namespace brisnel {

class alignas(16) CharacterController : public Component {
 public:
  // Makes the capsule at the node's world position.
  void OnAttach();
  // Adds a velocity, in units per second, to what the next update moves by.
  void Move(const Vector3& velocity);
  void AddVerticalVelocity(const Scalar& velocity);
  bool IsGrounded() const { return grounded_; }
  // A new capsule height; the foot stays where it is.
  void Resize(float height);
  void SetGravity(float gravity) { gravity_ = gravity; }
  // One frame: gravity, the requested moves, collision; the node follows.
  void Update();

  float GetGravity() const { return gravity_; }
  const Scalar& GetVerticalVelocity() const { return vertical_velocity_; }
  const Vector3& GetMovement() const { return movement_; }
  physx::PxController* GetController() const { return controller_; }

 private:
  bool grounded_ = false;
  float gravity_ = 0.0f;
  Scalar vertical_velocity_ = Scalar(0.0f);
  Vector3 movement_ = Vector3(0.0f, 0.0f, 0.0f);
  physx::PxController* controller_ = nullptr;
};

}  // namespace brisnel
