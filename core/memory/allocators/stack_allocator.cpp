#include "core/memory/allocators/stack_allocator.h"

#include <cstring>

#include "core/memory/allocators/pointer_math.h"
#include "core/utilities/assert.h"
#include "core/utilities/log.h"

namespace brisnel {
namespace {

constexpr std::uint8_t kHeaderSize = 16;

}  // namespace

StackAllocator::StackAllocator(std::uint64_t size, void* start)
    : Allocator(size, start), prev_position_(nullptr), current_position_(start) {
  BRISNEL_ASSERT(size > 0);
}

StackAllocator::~StackAllocator() {
  prev_position_ = nullptr;
  current_position_ = nullptr;
}

void* StackAllocator::Allocate(std::uint64_t size, std::uint8_t alignment) {
  BRISNEL_ASSERT(size != 0);
  BRISNEL_ASSERT(pointer_math::IsValidAlignment(alignment) &&
                 "Alignment must be a power of two from 1 to 128");
  if (!pointer_math::IsValidAlignment(alignment)) return nullptr;

  const std::uint8_t adjustment =
      pointer_math::AlignForwardAdjustmentWithHeader(current_position_, alignment, kHeaderSize);
  if (used_memory_ + adjustment + size > size_) {
    Log("New allocation inside a stack allocator could not complete. Not enough memory in the "
        "allocator");
    return nullptr;
  }

  void* aligned_address = pointer_math::Add(current_position_, adjustment);
  const AllocationHeader header{prev_position_, adjustment};
  std::memcpy(pointer_math::Subtract(aligned_address, kHeaderSize), &header, sizeof(header));

  prev_position_ = aligned_address;
  current_position_ = pointer_math::Add(aligned_address, size);
  used_memory_ += size + adjustment;
  num_allocations_ += 1;
  return aligned_address;
}

void StackAllocator::Deallocate(void* p) {
  // Checked before anything changes, so that a refused release leaves the
  // stack intact.
  BRISNEL_ASSERT(p == prev_position_);
  if (p == nullptr || p != prev_position_) return;

  AllocationHeader header;
  std::memcpy(&header, pointer_math::Subtract(p, kHeaderSize), sizeof(header));
  used_memory_ -=
      (reinterpret_cast<std::uintptr_t>(current_position_) - reinterpret_cast<std::uintptr_t>(p)) +
      header.adjustment;
  current_position_ = pointer_math::Subtract(p, header.adjustment);
  prev_position_ = header.prev_address;
  num_allocations_ -= 1;
}

}  // namespace brisnel
