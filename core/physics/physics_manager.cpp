/*
 * Owns one PhysX world, which lives inside a lock-guarded free-list allocator carved from the
 * memory root. Create makes that allocator, builds the manager inside it and runs Startup. Startup
 * creates the PhysX objects in dependency order and stops at the first failure. Shutdown releases
 * whatever exists in the reverse order and nulls each pointer, so Destroy can follow a failed or
 * partial start. Actors carry their owning component in their user data. Materials are kept by
 * name in a map whose entries PhysX materials point back to.
 */
#include "core/physics/physics_manager.h"

#include <cmath>
#include <cstdio>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component.h"
#include "core/utilities/log.h"

namespace brisnel {
namespace {

// Threads of the CPU dispatcher; PhysX work on these threads also allocates through the callback,
// which is why the allocator takes a lock.
constexpr physx::PxU32 kWorkerThreads = 4;
// Where the visual debugger connection is attempted, and how long, in milliseconds, to wait for
// it.
constexpr const char* kVisualDebuggerHost = "127.0.0.1";
constexpr int kVisualDebuggerPort = 5425;
constexpr unsigned int kVisualDebuggerTimeoutMs = 10;

// Returns false, so that each failed start-up step can log and leave Startup in a single return
// statement.
bool StartupFailed(const char* step) {
  Log(std::string("PhysX startup error: ") + step);
  return false;
}

}  // namespace

void* PhysicsManager::AllocatorCallback::allocate(size_t size, const char*, const char*, int) {
  // A zero-byte request becomes one byte, so the allocator never receives a zero size.
  return allocator_.Allocate(size == 0 ? 1 : size, 16);
}

void PhysicsManager::AllocatorCallback::deallocate(void* ptr) {
  // Null is dropped here, so the allocator only ever sees pointers it handed out.
  if (ptr != nullptr) allocator_.Deallocate(ptr);
}

void PhysicsManager::ErrorCallback::reportError(physx::PxErrorCode::Enum, const char* message,
                                                const char*, int) {
  // One write per line, so that lines from PhysX's threads do not interleave.
  const std::string line = std::string("PhysX Error: ") + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed at once, so the message is visible even if the run stops right after the error.
  std::fflush(stdout);
}

PhysicsManager* PhysicsManager::Create(std::uint64_t allocator_size) {
  MemoryManager* memory_manager = GetMemoryManager();
  // The allocator is carved from the memory root; it holds the manager as well as everything PhysX
  // allocates.
  auto* allocator = memory_manager->CreateAllocator<LockedFreeListAllocator>(allocator_size);
  if (allocator == nullptr) {
    Log("PhysX startup error: no memory for the physics allocator");
    return nullptr;
  }
  // The manager is constructed inside its own allocator, and it receives that allocator through
  // its constructor.
  auto* manager = allocator->New<PhysicsManager>(allocator);
  if (manager == nullptr) {
    Log("PhysX startup error: no memory for the physics manager");
    // The allocator is still empty at this point, so it can go straight back to the root.
    memory_manager->DestroyAllocator(allocator);
    return nullptr;
  }
  if (!manager->Startup()) {
    // Nothing of a half-made world is kept.
    manager->Destroy();
    return nullptr;
  }
  return manager;
}

void PhysicsManager::Destroy() {
  // PhysX is shut down first, because its releases still deallocate through this manager's
  // allocator callback.
  Shutdown();
  // Copied to a local before this object is passed to Delete, so the last call reads nothing from
  // the released manager.
  LockedFreeListAllocator* allocator = allocator_;
  allocator->Delete(this);
  GetMemoryManager()->DestroyAllocator(allocator);
}

PhysicsManager::PhysicsManager(LockedFreeListAllocator* allocator)
    : allocator_callback_(*allocator), allocator_(allocator) {}

bool PhysicsManager::Startup() {
  // Every later PhysX object is created from the foundation, which routes PhysX's memory through
  // allocator_callback_ and its errors through error_callback_.
  foundation_ = PxCreateFoundation(PX_PHYSICS_VERSION, allocator_callback_, error_callback_);
  if (foundation_ == nullptr) return StartupFailed("PxCreateFoundation failed");

  profile_zone_manager_ = physx::PxProfileZoneManager::createProfileZoneManager(foundation_);
  if (profile_zone_manager_ == nullptr) return StartupFailed("createProfileZoneManager failed");

  // The base physics object is created with profile-zone tracking; articulations, height fields,
  // cloth and particles are then registered one by one below.
  physics_ = PxCreateBasePhysics(PX_PHYSICS_VERSION, *foundation_, tolerances_scale_, true,
                                 profile_zone_manager_);
  if (physics_ == nullptr) return StartupFailed("PxCreatePhysics failed");
  physx::PxRegisterArticulations(*physics_);
  physx::PxRegisterHeightFields(*physics_);
  physx::PxRegisterCloth(*physics_);
  physx::PxRegisterParticles(*physics_);

  // The cooking parameters use the same tolerance scale as the physics object, so cooked meshes
  // match the simulation's units.
  cooking_ =
      PxCreateCooking(PX_PHYSICS_VERSION, *foundation_, physx::PxCookingParams(tolerances_scale_));
  if (cooking_ == nullptr) return StartupFailed("PxCreateCooking failed");

  if (!physx::PxInitExtensions(*physics_)) return StartupFailed("PxInitExtensions failed");

  // No debugger listening is no error: the connection stays empty.
  if (physics_->getPvdConnectionManager() != nullptr) {
    physx::PxVisualDebugger* debugger = physics_->getVisualDebugger();
    debugger->setVisualizeConstraints(true);
    debugger->setVisualDebuggerFlag(physx::PxVisualDebuggerFlag::eTRANSMIT_CONTACTS, true);
    debugger->setVisualDebuggerFlag(physx::PxVisualDebuggerFlag::eTRANSMIT_SCENEQUERIES, true);
    visual_debugger_connection_ = physx::PxVisualDebuggerExt::createConnection(
        physics_->getPvdConnectionManager(), kVisualDebuggerHost, kVisualDebuggerPort,
        kVisualDebuggerTimeoutMs,
        physx::PxVisualDebuggerConnectionFlag::eDEBUG |
            physx::PxVisualDebuggerConnectionFlag::ePROFILE);
  }

  // The dispatcher must exist before the scene, since the scene description takes it.
  cpu_dispatcher_ = physx::PxDefaultCpuDispatcherCreate(kWorkerThreads, nullptr);
  if (cpu_dispatcher_ == nullptr) return StartupFailed("PxDefaultCpuDispatcherCreate failed");

  physx::PxSceneDesc scene_desc(tolerances_scale_);
  // Y is up: gravity pulls along negative Y.
  scene_desc.gravity = physx::PxVec3(0.0f, -9.81f, 0.0f);
  scene_desc.cpuDispatcher = cpu_dispatcher_;
  scene_desc.filterShader = physx::PxDefaultSimulationFilterShader;
  scene_ = physics_->createScene(scene_desc);
  if (scene_ == nullptr) return StartupFailed("createScene failed");

  // The character-controller manager needs the finished scene.
  controller_manager_ = physx::PxCreateControllerManager(*scene_, false);
  if (controller_manager_ == nullptr) return StartupFailed("PxCreateControllerManager failed");

  // The arguments are in CreateMaterial's order (restitution 0.5, dynamic friction 0.5, static
  // friction 0.6). CreateMaterial passes them to PhysX in reverse order.
  if (CreateMaterial("default", 0.5f, 0.5f, 0.6f) == nullptr) {
    return StartupFailed("default material failed");
  }
  return true;
}

void PhysicsManager::Shutdown() {
  // The controller manager and the debugger connection are released before the scene they use. The
  // scene goes before its dispatcher, and the extensions go before the physics object. The
  // foundation is released last, since every other object came from it.
  if (controller_manager_ != nullptr) controller_manager_->release();
  if (visual_debugger_connection_ != nullptr) visual_debugger_connection_->release();
  if (scene_ != nullptr) scene_->release();
  if (cpu_dispatcher_ != nullptr) cpu_dispatcher_->release();
  // Tied to physics_ because the extensions can only have been initialised once the physics object
  // existed.
  if (physics_ != nullptr) physx::PxCloseExtensions();
  if (cooking_ != nullptr) cooking_->release();
  if (physics_ != nullptr) physics_->release();
  if (profile_zone_manager_ != nullptr) profile_zone_manager_->release();
  if (foundation_ != nullptr) foundation_->release();
  controller_manager_ = nullptr;
  visual_debugger_connection_ = nullptr;
  scene_ = nullptr;
  cpu_dispatcher_ = nullptr;
  cooking_ = nullptr;
  physics_ = nullptr;
  profile_zone_manager_ = nullptr;
  foundation_ = nullptr;
  // The PhysX materials went with the physics object.
  materials_.clear();
}

void PhysicsManager::Update() {
  // No scene means start-up failed or Shutdown has run; the step is skipped.
  if (scene_ == nullptr) return;
  scene_->simulate(GetDeltaTime(), nullptr, nullptr, 0, true);
  // Blocks until the step is finished, so actors can be read safely once Update returns.
  scene_->fetchResults(true);
}

void PhysicsManager::AddActor(physx::PxActor& actor, Component* owner) {
  // Stored before the actor is added to the scene, so queries can map the actor to its owner as
  // soon as it is in the scene.
  actor.userData = owner;
  scene_->addActor(actor);
}

// The second argument asks PhysX to wake objects that were touching the removed actor.
void PhysicsManager::RemoveActor(physx::PxActor& actor) { scene_->removeActor(actor, true); }

Component* PhysicsManager::GetActorComponent(const physx::PxActor* actor) const {
  return actor != nullptr ? static_cast<Component*>(actor->userData) : nullptr;
}

Component* PhysicsManager::GetHitComponent(const physx::PxRaycastBuffer& buffer) const {
  // Only a blocking hit has an actor; without one the result is null.
  return buffer.hasBlock ? GetActorComponent(buffer.block.actor) : nullptr;
}

bool PhysicsManager::Raycast(physx::PxRaycastBuffer& buffer, const Vector3& origin,
                             const Vector3& direction, float distance) const {
  // The hit reports its position, normal and distance. Default filter data is used, with no filter
  // callback and no cache.
  const physx::PxHitFlags flags(static_cast<physx::PxU16>(
      physx::PxHitFlag::ePOSITION | physx::PxHitFlag::eNORMAL | physx::PxHitFlag::eDISTANCE));
  scene_->raycast(origin.ToPxVec3(), direction.ToPxVec3(), distance, buffer, flags,
                  physx::PxQueryFilterData(), nullptr, nullptr);
  return buffer.hasBlock;
}

PhysicsMaterial* PhysicsManager::CreateMaterial(const std::string& name, float restitution,
                                                float dynamic_friction, float static_friction) {
  // A duplicate name is refused before any PhysX material is made, so the existing entry is left
  // untouched.
  if (materials_.find(name) != materials_.end()) {
    Log("trying to create material, when a material of the same name already exists");
    return nullptr;
  }
  physx::PxMaterial* material =
      physics_->createMaterial(static_friction, dynamic_friction, restitution);
  if (material == nullptr) return nullptr;
  // Elements of an unordered_map keep their address across rehashing, so the pointer stored in
  // userData and the one returned stay valid until materials_ is cleared.
  PhysicsMaterial& stored = materials_.emplace(name, PhysicsMaterial(material)).first->second;
  material->userData = &stored;
  return &stored;
}

PhysicsMaterial* PhysicsManager::GetMaterial(const std::string& name) {
  const auto found = materials_.find(name);
  return found != materials_.end() ? &found->second : nullptr;
}

physx::PxShape* PhysicsManager::CreateShape(const physx::PxGeometryHolder& source,
                                            const PhysicsMaterial& material) {
  // The shape is not exclusive, so several actors may share it. It takes part in simulation and
  // scene queries and is drawn by the debug visualiser.
  return physics_->createShape(source.any(), *material.GetPxMaterial(), false,
                               physx::PxShapeFlag::eVISUALIZATION |
                                   physx::PxShapeFlag::eSCENE_QUERY_SHAPE |
                                   physx::PxShapeFlag::eSIMULATION_SHAPE);
}

// Reads from the live scene, so this needs a successful start-up.
Vector3 PhysicsManager::GetGravity() const { return Vector3(scene_->getGravity()); }

void PhysicsManager::SetTolerancesScale(float length, float speed, float mass) {
  tolerances_scale_.length = length;
  tolerances_scale_.speed = speed;
  tolerances_scale_.mass = mass;
}

}  // namespace brisnel
