// Helpers shared by the stand-in's sources: allocation through the foundation's
// callback, error reports, creation-failure hooks and Bullet conversions.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/physx/px_character.h"

namespace physx::detail {

// Reports through the foundation's error callback (standard error without one).
void ReportError(PxErrorCode::Enum code, const char* message, const char* file, int line);

// A 16-byte aligned block from the foundation's allocator callback, or null
// (reported as out of memory).
void* Allocate(size_t size, const char* type_name, const char* file, int line);
void Deallocate(void* ptr);

// How many of Bullet's blocks had to come from the heap because the callback
// could not supply them.
std::uint64_t BulletHeapFallbacks();

// True once when tests asked this creation step to fail.
bool ConsumeCreationFailure(testing::CreationStep step);

template <typename T, typename... Args>
T* New(const char* type_name, Args&&... args) {
  static_assert(alignof(T) <= 16);
  void* memory = Allocate(sizeof(T), type_name, __FILE__, __LINE__);
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void Delete(T* object) {
  if (!object) return;
  object->~T();
  Deallocate(object);
}

// Bullet objects go through Bullet's aligned allocator, which the foundation routes.
template <typename T, typename... Args>
T* BtNew(Args&&... args) {
  return new (btAlignedAlloc(sizeof(T), 16)) T(std::forward<Args>(args)...);
}

template <typename T>
void BtDelete(T* object) {
  if (!object) return;
  object->~T();
  btAlignedFree(object);
}

// Standard containers whose memory comes from the allocator callback.
template <typename T>
struct CallbackAllocator {
  using value_type = T;
  CallbackAllocator() = default;
  template <typename U>
  CallbackAllocator(const CallbackAllocator<U>&) {}
  T* allocate(size_t n) {
    void* memory = Allocate(n * sizeof(T), "container", __FILE__, __LINE__);
    if (!memory) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* p, size_t) { Deallocate(p); }
  template <typename U>
  bool operator==(const CallbackAllocator<U>&) const {
    return true;
  }
};

template <typename T>
using Vector = std::vector<T, CallbackAllocator<T>>;

// What a physics object or a scene keeps track of.
struct Registry {
  Vector<PxMaterial*> materials;
  Vector<PxShape*> shapes;
  Vector<PxActor*> actors;
  Vector<PxScene*> scenes;
};

template <typename T>
void Forget(Vector<T*>& list, T* item) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == item) {
      list[i] = list.back();
      list.pop_back();
      return;
    }
  }
}

inline btVector3 ToBt(const PxVec3& v) { return btVector3(v.x, v.y, v.z); }
inline btVector3 ToBt(const PxExtendedVec3& v) {
  return btVector3(static_cast<btScalar>(v.x), static_cast<btScalar>(v.y),
                   static_cast<btScalar>(v.z));
}
inline btQuaternion ToBt(const PxQuat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline btTransform ToBt(const PxTransform& t) { return btTransform(ToBt(t.q), ToBt(t.p)); }
inline PxVec3 ToPx(const btVector3& v) { return PxVec3(v.x(), v.y(), v.z()); }
inline PxQuat ToPx(const btQuaternion& q) { return PxQuat(q.x(), q.y(), q.z(), q.w()); }
inline PxTransform ToPx(const btTransform& t) {
  return PxTransform(ToPx(t.getOrigin()), ToPx(t.getRotation()));
}

// The actor a Bullet object stands for.
inline PxRigidActor* ActorOf(const btCollisionObject* object) {
  return object ? static_cast<PxRigidActor*>(object->getUserPointer()) : nullptr;
}

}  // namespace physx::detail
