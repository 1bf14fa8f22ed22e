/*
 * Keeps the process's one foundation in a global and sends every allocation and error report of
 * the layer through its callbacks, counting blocks handed out and not yet returned so that release
 * refuses while any remain. Creating the foundation also routes Bullet's aligned allocator, once
 * per process, through BulletAllocate and BulletFree, which tag each block with where it came from
 * so it is returned to the same place. Allocate yields null until a foundation exists, so the
 * foundation must be created before anything else allocates. A test hook makes the next named
 * creation step fail once.
 */
#include "platform/physx/px_core.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/physx/px_internal.h"

namespace physx {
namespace {

// Set only by PxCreateFoundation and cleared by release; Allocate, Deallocate and ReportError all
// branch on it.
PxFoundation* g_foundation = nullptr;
// Blocks handed out through the foundation's callback and not yet returned.
std::atomic<std::int64_t> g_outstanding{0};
// A one-shot failure request from FailNextCreation, cleared when consumed.
testing::CreationStep g_failing_step = testing::CreationStep::kNone;
// Stays set after release, so the Bullet hooks are installed once and later foundations find them
// already in place.
bool g_bullet_routed = false;
std::atomic<std::uint64_t> g_bullet_heap_fallbacks{0};

// Bullet's blocks carry a header: where the raw block came from and its address.
// Blocks made while no foundation lives come from malloc, so the two kinds can
// be mixed and each goes back where it came from.
struct BulletBlockHeader {
  void* raw;
  std::uintptr_t from_foundation;
};
// Sixteen bytes fits the header exactly into the minimum gap between raw block and payload,
// keeping the payload 16-byte aligned.
static_assert(sizeof(BulletBlockHeader) == 16);

void* BulletAllocate(size_t size, int alignment) {
  // Alignments below 16 are raised to 16, the alignment every block here keeps.
  const size_t align = alignment > 16 ? static_cast<size_t>(alignment) : 16;
  // Room for the header plus worst-case padding: raw is 16-aligned, so rounding raw+16 up to align
  // moves it by at most align-16. Example: size 100, alignment 64 gives total 164; payload lands
  // at most at raw+64 and ends by raw+164.
  const size_t total = size + sizeof(BulletBlockHeader) + align - 16;
  void* raw = nullptr;
  bool from_foundation = false;
  if (g_foundation) {
    raw = detail::Allocate(total, "bullet", __FILE__, __LINE__);
    from_foundation = raw != nullptr;
  }
  // Bullet cannot survive a failed allocation; when the callback runs dry the
  // block comes from the heap (the failure has been reported).
  if (!raw) {
    // Counted only when a foundation existed, meaning its callback failed; with no foundation the
    // heap is the normal source.
    if (g_foundation) ++g_bullet_heap_fallbacks;
    // aligned_alloc needs a size that is a multiple of the alignment, so total is rounded up: 164
    // becomes 176.
    raw = std::aligned_alloc(16, (total + 15) & ~size_t{15});
  }
  if (!raw) return nullptr;
  std::uintptr_t payload = reinterpret_cast<std::uintptr_t>(raw) + sizeof(BulletBlockHeader);
  payload = (payload + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
  // The header sits in the 16 bytes just below the payload, where BulletFree looks for it.
  auto* header = reinterpret_cast<BulletBlockHeader*>(payload) - 1;
  header->raw = raw;
  header->from_foundation = from_foundation ? 1 : 0;
  return reinterpret_cast<void*>(payload);
}

void BulletFree(void* block) {
  if (!block) return;
  const auto* header = static_cast<BulletBlockHeader*>(block) - 1;
  // The tag decides which allocator gets raw back, so a block is valid here only if BulletAllocate
  // produced it.
  if (header->from_foundation) {
    detail::Deallocate(header->raw);
  } else {
    std::free(header->raw);
  }
}

}  // namespace

namespace detail {

void ReportError(PxErrorCode::Enum code, const char* message, const char* file, int line) {
  if (g_foundation) {
    g_foundation->getErrorCallback().reportError(code, message, file, line);
  } else {
    std::fprintf(stderr, "PhysX (no foundation): %s\n", message);
  }
}

void* Allocate(size_t size, const char* type_name, const char* file, int line) {
  if (!g_foundation) return nullptr;
  void* memory = g_foundation->getAllocatorCallback().allocate(size, type_name, file, line);
  if (!memory) {
    ReportError(
        PxErrorCode::eOUT_OF_MEMORY,
        ("Allocation of " + std::to_string(size) + " bytes failed (" + type_name + ")").c_str(),
        file, line);
    return nullptr;
  }
  // A misaligned block is reported but still returned and counted.
  if (reinterpret_cast<std::uintptr_t>(memory) % 16 != 0) {
    ReportError(PxErrorCode::eINVALID_PARAMETER,
                "Allocator callback returned a block that is not 16-byte aligned", file, line);
  }
  // Counted only on success, so release's check matches the blocks still held.
  ++g_outstanding;
  return memory;
}

void Deallocate(void* ptr) {
  if (!ptr || !g_foundation) return;
  --g_outstanding;
  g_foundation->getAllocatorCallback().deallocate(ptr);
}

std::uint64_t BulletHeapFallbacks() { return g_bullet_heap_fallbacks; }

bool ConsumeCreationFailure(testing::CreationStep step) {
  // True only for the requested step, and clears the request so only the next such creation fails.
  if (g_failing_step != step) return false;
  g_failing_step = testing::CreationStep::kNone;
  return true;
}

}  // namespace detail

PxFoundation* PxCreateFoundation(PxU32 version, PxAllocatorCallback& allocator,
                                 PxErrorCallback& error_callback) {
  // Checks run in order: version, existing foundation, then the test hook, so a requested failure
  // is consumed only when the first two pass.
  if (version != PX_PHYSICS_VERSION) {
    const std::string message =
        "Wrong version: foundation version is 0x03030400, tried to create " +
        std::to_string(version);
    error_callback.reportError(PxErrorCode::eINVALID_PARAMETER, message.c_str(), __FILE__,
                               __LINE__);
    return nullptr;
  }
  if (g_foundation) {
    error_callback.reportError(
        PxErrorCode::eINVALID_OPERATION,
        "Foundation object exists already. Only one instance per process can be created.", __FILE__,
        __LINE__);
    return nullptr;
  }
  if (detail::ConsumeCreationFailure(testing::CreationStep::kFoundation)) {
    error_callback.reportError(PxErrorCode::eOUT_OF_MEMORY,
                               "Memory allocation for foundation failed.", __FILE__, __LINE__);
    return nullptr;
  }
  void* memory = allocator.allocate(sizeof(PxFoundation), "PxFoundation", __FILE__, __LINE__);
  if (!memory) {
    error_callback.reportError(PxErrorCode::eOUT_OF_MEMORY,
                               "Memory allocation for foundation failed.", __FILE__, __LINE__);
    return nullptr;
  }
  g_foundation = new (memory) PxFoundation(allocator, error_callback);
  // The count starts at zero; the foundation's own block came straight from the callback and is
  // never counted.
  g_outstanding = 0;
  if (!g_bullet_routed) {
    btAlignedAllocSetCustomAligned(BulletAllocate, BulletFree);
    g_bullet_routed = true;
  }
  return g_foundation;
}

PxFoundation* PxGetFoundation() { return g_foundation; }

void PxFoundation::release() {
  if (g_outstanding != 0) {
    const std::string message = "Foundation destruction failed due to pending module references (" +
                                std::to_string(g_outstanding.load()) + " outstanding allocations).";
    error_->reportError(PxErrorCode::eINVALID_OPERATION, message.c_str(), __FILE__, __LINE__);
    return;
  }
  // The allocator is read before the destructor runs, since members cannot be used afterwards; the
  // block goes straight back through it, bypassing Deallocate's count.
  PxAllocatorCallback* allocator = allocator_;
  this->~PxFoundation();
  g_foundation = nullptr;
  allocator->deallocate(this);
}

PxProfileZoneManager* PxProfileZoneManager::createProfileZoneManager(PxFoundation* foundation) {
  // Rejects any pointer other than the live foundation, null included.
  if (!foundation || foundation != g_foundation) {
    detail::ReportError(PxErrorCode::eINVALID_PARAMETER,
                        "createProfileZoneManager: invalid foundation", __FILE__, __LINE__);
    return nullptr;
  }
  if (detail::ConsumeCreationFailure(testing::CreationStep::kProfileZoneManager)) {
    detail::ReportError(PxErrorCode::eOUT_OF_MEMORY, "createProfileZoneManager: allocation failed",
                        __FILE__, __LINE__);
    return nullptr;
  }
  return detail::New<PxProfileZoneManager>("PxProfileZoneManager");
}

// Delete returns the block through Deallocate, bringing the outstanding count back down.
void PxProfileZoneManager::release() { detail::Delete(this); }

namespace testing {

void FailNextCreation(CreationStep step) { g_failing_step = step; }

}  // namespace testing

}  // namespace physx
