// An infinite static ground plane, normal . p + distance = 0, made when the
// component is added; the node's transform plays no part.
#pragma once

#include "core/math/scalar.h"
#include "core/math/vector3.h"
#include "core/scene_graph/component.h"

namespace physx {
class PxRigidStatic;
}

namespace brisnel {

class alignas(16) StaticPlane : public Component {
 public:
  void OnAttach();

  physx::PxRigidStatic* GetActor() const { return actor_; }

 private:
  Vector3 normal_ = Vector3(0.0f, 1.0f, 0.0f);
  Scalar distance_ = Scalar(0.0f);
  physx::PxRigidStatic* actor_ = nullptr;
};

}  // namespace brisnel
