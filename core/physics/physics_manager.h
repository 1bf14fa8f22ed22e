// The run's one PhysX world: foundation, physics, scene, character-controller
// manager and named materials, living in a free-list allocator of its own that
// also serves every allocation PhysX makes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/math/vector3.h"
#include "core/physics/physics_material.h"
#include "platform/physx/px_physics_api.h"

namespace brisnel {

class Component;
class LockedFreeListAllocator;

class PhysicsManager {
 public:
  // Hands PhysX's requests to the manager's allocator, 16-byte aligned. PhysX
  // may call it from several threads, so the allocator takes a lock.
  class AllocatorCallback : public physx::PxAllocatorCallback {
   public:
    explicit AllocatorCallback(LockedFreeListAllocator& allocator) : allocator_(allocator) {}
    ~AllocatorCallback() override {}
    void* allocate(size_t size, const char* type_name, const char* filename, int line) override;
    void deallocate(void* ptr) override;

   private:
    LockedFreeListAllocator& allocator_;
  };

  // Writes "PhysX Error: " and PhysX's message as a plain line on standard output.
  class ErrorCallback : public physx::PxErrorCallback {
   public:
    ~ErrorCallback() override {}
    void reportError(physx::PxErrorCode::Enum code, const char* message, const char* file,
                     int line) override;
  };

  // Makes the manager's allocator, builds the manager inside it and starts
  // PhysX. A failed start-up releases everything it made and returns null.
  static PhysicsManager* Create(std::uint64_t allocator_size);
  // Shuts PhysX down, then returns the manager and its allocator.
  void Destroy();

  explicit PhysicsManager(LockedFreeListAllocator* allocator);

  // One simulation step of the frame's delta time, waiting for its results.
  void Update();

  // Keeps the owner in the actor's user data, then adds the actor to the scene.
  void AddActor(physx::PxActor& actor, Component* owner);
  void RemoveActor(physx::PxActor& actor);
  // The owner an actor was added with; null for an actor added without one.
  Component* GetActorComponent(const physx::PxActor* actor) const;
  Component* GetHitComponent(const physx::PxRaycastBuffer& buffer) const;
  // Whether the ray has a blocking hit, which the buffer then holds.
  bool Raycast(physx::PxRaycastBuffer& buffer, const Vector3& origin, const Vector3& direction,
               float distance) const;

  // Null (after a log line) when the name is taken.
  PhysicsMaterial* CreateMaterial(const std::string& name, float restitution,
                                  float dynamic_friction, float static_friction);
  PhysicsMaterial* GetMaterial(const std::string& name);
  // A shape of the geometry the source stands for, with the material.
  physx::PxShape* CreateShape(const physx::PxGeometryHolder& source,
                              const PhysicsMaterial& material);

  Vector3 GetGravity() const;
  // Overwrites the tolerance record; what start-up made keeps the old one.
  void SetTolerancesScale(float length, float speed, float mass);

  physx::PxPhysics* GetPhysics() const { return physics_; }
  physx::PxScene* GetScene() const { return scene_; }
  physx::PxControllerManager* GetControllerManager() const { return controller_manager_; }
  physx::PxVisualDebuggerConnection* GetVisualDebuggerConnection() const {
    return visual_debugger_connection_;
  }
  const physx::PxTolerancesScale& GetTolerancesScale() const { return tolerances_scale_; }
  const LockedFreeListAllocator* GetAllocator() const { return allocator_; }

 private:
  bool Startup();
  // Releases what start-up made, in reverse order; skips what is missing.
  void Shutdown();

  AllocatorCallback allocator_callback_;
  ErrorCallback error_callback_;
  physx::PxFoundation* foundation_ = nullptr;
  physx::PxTolerancesScale tolerances_scale_;
  physx::PxProfileZoneManager* profile_zone_manager_ = nullptr;
  physx::PxPhysics* physics_ = nullptr;
  physx::PxCooking* cooking_ = nullptr;
  physx::PxDefaultCpuDispatcher* cpu_dispatcher_ = nullptr;
  physx::PxScene* scene_ = nullptr;
  physx::PxVisualDebuggerConnection* visual_debugger_connection_ = nullptr;
  physx::PxControllerManager* controller_manager_ = nullptr;
  std::unordered_map<std::string, PhysicsMaterial> materials_;
  LockedFreeListAllocator* allocator_;
};

}  // namespace brisnel
