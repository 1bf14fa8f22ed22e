// First-fit allocator for objects freed in any order: an address-ordered list
// of free blocks kept inside the free memory, with splitting and coalescing.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/memory/allocators/allocator.h"

namespace brisnel {

class FreeListAllocator : public Allocator {
 public:
  // The range must be larger than one free-block record (16 bytes).
  FreeListAllocator(std::uint64_t size, void* start);
  ~FreeListAllocator() override;

  void* Allocate(std::uint64_t size, std::uint8_t alignment) override;
  void Deallocate(void* p) override;

  // Room for count objects of object_size bytes, each with its header, and
  // one more to spare for alignment.
  static std::uint64_t RequiredSize(std::uint64_t object_size, std::uint32_t count);

  // Visits the free ranges in address order as f(address, size).
  template <class F>
  void ForEachFreeBlock(F f) const {
    for (void* block = free_blocks_; block != nullptr;) {
      const FreeBlock record = ReadFreeBlock(block);
      f(static_cast<const void*>(block), record.size);
      block = record.next;
    }
  }

 protected:
  // Written in place at the start of every free range. After odd-sized
  // requests a record may sit at any address, so it is only ever copied in
  // and out, never accessed through a typed pointer.
  struct FreeBlock {
    std::uint64_t size;  // the whole free range, this record included
    void* next;          // next free range, at a higher address
  };
  static_assert(sizeof(FreeBlock) == 16);

  struct AllocationHeader {
    std::uint64_t size;  // the whole block, from its start to its end
    std::uint8_t adjustment;
  };
  static_assert(sizeof(AllocationHeader) == 16);

  // Field by field: a record written as two words and read back as one wide
  // load (or the reverse) defeats the CPU's store-to-load forwarding.
  static FreeBlock ReadFreeBlock(const void* address) {
    FreeBlock block;
    std::memcpy(&block.size, address, sizeof(block.size));
    std::memcpy(&block.next, static_cast<const char*>(address) + sizeof(block.size),
                sizeof(block.next));
    return block;
  }
  static void WriteFreeBlock(void* address, const FreeBlock& block) {
    std::memcpy(address, &block.size, sizeof(block.size));
    std::memcpy(static_cast<char*>(address) + sizeof(block.size), &block.next, sizeof(block.next));
  }

  void* free_blocks_;
};

// A free-list allocator that other threads may enter at the same time: each
// operation holds a lock. For the one allocator that a library calls from its
// worker threads; every other allocator stays on the main thread, lock-free.
class LockedFreeListAllocator : public FreeListAllocator {
 public:
  LockedFreeListAllocator(std::uint64_t size, void* start);
  ~LockedFreeListAllocator() override;

  void* Allocate(std::uint64_t size, std::uint8_t alignment) override;
  void Deallocate(void* p) override;

 private:
  std::mutex mutex_;
};

}  // namespace brisnel
