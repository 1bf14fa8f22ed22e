// A copyable handle on one PhysX material, kept by name in the physics
// manager; PhysX releases the material itself with the physics object.
#pragma once

namespace physx {
class PxMaterial;
}

namespace brisnel {

class PhysicsMaterial {
 public:
  explicit PhysicsMaterial(physx::PxMaterial* material) : material_(material) {}

  physx::PxMaterial* GetPxMaterial() const { return material_; }

  float GetStaticFriction() const;
  void SetStaticFriction(float friction);
  float GetDynamicFriction() const;
  void SetDynamicFriction(float friction);
  float GetRestitution() const;
  void SetRestitution(float restitution);

 private:
  physx::PxMaterial* material_;
};

}  // namespace brisnel
