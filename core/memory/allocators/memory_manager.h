// The memory root: one large block from the general heap, managed by a root
// free-list allocator, out of which every other allocator is carved. Each
// carved allocator lives at the start of its own block, in front of its range.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/memory/allocators/allocator.h"
#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/pointer_math.h"

namespace brisnel {

class MemoryManager {
 public:
  // When the heap cannot supply the block, logs it and every CreateAllocator
  // returns null.
  explicit MemoryManager(std::uint64_t size);
  ~MemoryManager();

  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  // A new allocator T managing `size` bytes, or null when the root cannot
  // hold it.
  template <class T>
  T* CreateAllocator(std::uint64_t size) {
    static_assert(std::is_base_of_v<Allocator, T>);
    static_assert(alignof(T) <= 8, "carved allocators sit at 8-byte alignment");
    if (allocator_ == nullptr || size > UINT64_MAX - sizeof(T)) return nullptr;
    void* block = allocator_->Allocate(size + sizeof(T), 8);
    if (block == nullptr) return nullptr;
    return new (block) T(size, pointer_math::Add(block, sizeof(T)));
  }

  // Destroys an allocator made by CreateAllocator (it must be empty) and
  // returns its whole block to the root.
  template <class T>
  void DestroyAllocator(T* allocator) {
    static_assert(std::is_base_of_v<Allocator, T>);
    allocator->~T();
    allocator_->Deallocate(allocator);
  }

  // The root allocator; null when the block could not be allocated.
  FreeListAllocator* GetRootAllocator() const { return allocator_; }
  std::uint64_t GetSize() const { return size_; }

 private:
  FreeListAllocator* allocator_;
  void* memory_;
  std::uint64_t size_;
};

}  // namespace brisnel
