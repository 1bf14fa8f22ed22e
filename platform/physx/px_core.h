// Start-up objects of the PhysX 3 stand-in: flag sets, the allocator and error
// callbacks the application hands in, the foundation that owns them, the
// profile zone manager and the tolerance scale.
#pragma once

#include <cstddef>

#include "platform/physx/px_foundation.h"

// The one version this layer answers to; creation with another fails.
#define PX_PHYSICS_VERSION 0x03030400

namespace physx {

// A set of bits of the enumeration E, stored in S.
template <typename E, typename S>
class PxFlags {
 public:
  PxFlags() : bits_(0) {}
  PxFlags(E e) : bits_(static_cast<S>(e)) {}
  explicit PxFlags(S bits) : bits_(bits) {}

  PxFlags operator|(E e) const { return PxFlags(static_cast<S>(bits_ | static_cast<S>(e))); }
  PxFlags operator|(PxFlags f) const { return PxFlags(static_cast<S>(bits_ | f.bits_)); }
  PxFlags operator&(E e) const { return PxFlags(static_cast<S>(bits_ & static_cast<S>(e))); }
  PxFlags operator&(PxFlags f) const { return PxFlags(static_cast<S>(bits_ & f.bits_)); }
  PxFlags& operator|=(E e) {
    bits_ = static_cast<S>(bits_ | static_cast<S>(e));
    return *this;
  }
  PxFlags& operator|=(PxFlags f) {
    bits_ = static_cast<S>(bits_ | f.bits_);
    return *this;
  }
  bool operator==(PxFlags f) const { return bits_ == f.bits_; }
  bool operator!=(PxFlags f) const { return bits_ != f.bits_; }
  bool isSet(E e) const { return (bits_ & static_cast<S>(e)) == static_cast<S>(e); }
  void set(E e) { bits_ = static_cast<S>(bits_ | static_cast<S>(e)); }
  void clear(E e) { bits_ = static_cast<S>(bits_ & ~static_cast<S>(e)); }
  explicit operator bool() const { return bits_ != 0; }
  explicit operator S() const { return bits_; }

 private:
  S bits_;
};

struct PxErrorCode {
  enum Enum {
    eNO_ERROR = 0,
    eDEBUG_INFO = 1,
    eDEBUG_WARNING = 2,
    eINVALID_PARAMETER = 4,
    eINVALID_OPERATION = 8,
    eOUT_OF_MEMORY = 16,
    eINTERNAL_ERROR = 32,
    eABORT = 64,
    ePERF_WARNING = 128,
    eMASK_ALL = -1
  };
};

// Every allocation of the layer comes from here; blocks must be 16-byte aligned.
class PxAllocatorCallback {
 public:
  virtual ~PxAllocatorCallback() {}
  virtual void* allocate(size_t size, const char* type_name, const char* filename, int line) = 0;
  virtual void deallocate(void* ptr) = 0;
};

// Every error and warning of the layer is reported here, possibly from a worker thread.
class PxErrorCallback {
 public:
  virtual ~PxErrorCallback() {}
  virtual void reportError(PxErrorCode::Enum code, const char* message, const char* file,
                           int line) = 0;
};

// The process's one foundation: holds the callbacks. A second one cannot be made
// while the first lives.
class PxFoundation {
 public:
  void release();
  PxErrorCallback& getErrorCallback() const { return *error_; }
  PxAllocatorCallback& getAllocatorCallback() const { return *allocator_; }

  PxFoundation(PxAllocatorCallback& allocator, PxErrorCallback& error)
      : allocator_(&allocator), error_(&error) {}

 private:
  PxAllocatorCallback* allocator_;
  PxErrorCallback* error_;
};

PxFoundation* PxCreateFoundation(PxU32 version, PxAllocatorCallback& allocator,
                                 PxErrorCallback& error_callback);
// The live foundation, or null.
PxFoundation* PxGetFoundation();

class PxProfileZoneManager {
 public:
  // Null when it cannot be made (PhysX hands back a reference here).
  static PxProfileZoneManager* createProfileZoneManager(PxFoundation* foundation);
  void release();
};

class PxTolerancesScale {
 public:
  PxTolerancesScale() : length(1.0f), mass(1000.0f), speed(10.0f) {}
  bool isValid() const { return length > 0.0f && mass > 0.0f && speed > 0.0f; }

  PxReal length;
  PxReal mass;
  PxReal speed;
};

}  // namespace physx

namespace physx::testing {

// Start-up steps that tests can make fail, to exercise the callers' handling.
enum class CreationStep {
  kNone,
  kFoundation,
  kProfileZoneManager,
  kPhysics,
  kCooking,
  kExtensions,
  kScene,
  kControllerManager,
};

// The next creation of that kind fails as PhysX would report it; kNone clears it.
void FailNextCreation(CreationStep step);

}  // namespace physx::testing
