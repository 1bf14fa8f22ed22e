/*
 * Takes one block from the C heap, builds the root free-list allocator in place at the block's
 * first 8-byte-aligned address and gives it the rest of the block. The destructor undoes both
 * steps in reverse order.
 */
#include "core/memory/allocators/memory_manager.h"

#include <cstdlib>
#include <new>
#include <string>

#include "core/utilities/log.h"

namespace brisnel {

MemoryManager::MemoryManager(std::uint64_t size)
    : allocator_(nullptr), memory_(std::malloc(size)), size_(size) {
  if (memory_ == nullptr) {
    Log("The memory manager could not allocate its block of " + std::to_string(size) + " bytes");
    return;
  }
  // Bytes that move the block's start forward to 8-byte alignment; 0 when the heap already
  // returned an aligned address.
  const std::uint8_t adjustment = pointer_math::AlignForwardAdjustment(memory_, 8);
  const std::uint64_t overhead = adjustment + sizeof(FreeListAllocator);
  // The root needs room for itself and more than one free-block record.
  if (size <= overhead + 16) {
    Log("The memory manager's block of " + std::to_string(size) +
        " bytes is too small to hold its allocator");
    return;
  }
  void* place = pointer_math::Add(memory_, adjustment);
  // Placement new, so the allocator object itself sits in the block, and its managed range begins
  // right after it.
  allocator_ = new (place)
      FreeListAllocator(size - overhead, pointer_math::Add(place, sizeof(FreeListAllocator)));
}

MemoryManager::~MemoryManager() {
  // Built with placement new, so its destructor must be called by hand before the block holding it
  // is freed.
  if (allocator_ != nullptr) allocator_->~FreeListAllocator();
  allocator_ = nullptr;
  std::free(memory_);
  memory_ = nullptr;
}

}  // namespace brisnel
