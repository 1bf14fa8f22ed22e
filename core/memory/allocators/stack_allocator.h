// Last-in first-out allocator: objects are released in the reverse order of
// their creation, as the engine's managers are at shutdown.
#pragma once

#include <cstdint>

#include "core/memory/allocators/allocator.h"

namespace brisnel {

class StackAllocator : public Allocator {
 public:
  StackAllocator(std::uint64_t size, void* start);
  ~StackAllocator() override;

  void* Allocate(std::uint64_t size, std::uint8_t alignment) override;
  // Only the most recent live allocation may be released.
  void Deallocate(void* p) override;

 private:
  struct AllocationHeader {
    void* prev_address;
    std::uint8_t adjustment;
  };
  static_assert(sizeof(AllocationHeader) == 16);

  void* prev_position_;
  void* current_position_;
};

}  // namespace brisnel
