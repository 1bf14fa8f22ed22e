/*
 * Records the managed range with zero usage and, on destruction, asserts that every allocation was
 * returned before forgetting the range.
 */
#include "core/memory/allocators/allocator.h"

#include "core/utilities/assert.h"

namespace brisnel {

Allocator::Allocator(std::uint64_t size, void* start)
    : start_(start), size_(size), used_memory_(0), num_allocations_(0) {}

Allocator::~Allocator() {
  BRISNEL_ASSERT(num_allocations_ == 0 && used_memory_ == 0 &&
                 "Trying to deallocate an allocator that still holds some objects");
  start_ = nullptr;
  size_ = 0;
}

}  // namespace brisnel
