/*
 * Out-of-line parts of the stack allocator: construction with an empty stack at the range's start,
 * clearing the positions on destruction, and the cold log line used when a request does not fit.
 */
#include "core/memory/allocators/stack_allocator.h"

#include "core/utilities/log.h"

namespace brisnel {

StackAllocator::StackAllocator(std::uint64_t size, void* start)
    : Allocator(size, start), prev_position_(nullptr), current_position_(start) {
  BRISNEL_ASSERT(size > 0);
}

StackAllocator::~StackAllocator() {
  prev_position_ = nullptr;
  current_position_ = nullptr;
}

void StackAllocator::LogFull() {
  Log("New allocation inside a stack allocator could not complete. Not enough memory in the "
      "allocator");
}

}  // namespace brisnel
