// Last-in first-out allocator: objects are released in the reverse order of
// their creation, as the engine's managers are at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory/allocators/allocator.h"
#include "core/memory/allocators/pointer_math.h"
#include "core/utilities/assert.h"

namespace brisnel {

// Final and defined here so that calls on a StackAllocator inline.
class StackAllocator final : public Allocator {
 public:
  StackAllocator(std::uint64_t size, void* start);
  ~StackAllocator() override;

  void* Allocate(std::uint64_t size, std::uint8_t alignment) override {
    BRISNEL_ASSERT(size != 0);
    BRISNEL_ASSERT(pointer_math::IsValidAlignment(alignment) &&
                   "Alignment must be a power of two from 1 to 128");
    if (!pointer_math::IsValidAlignment(alignment)) return nullptr;

    const std::uint8_t adjustment =
        pointer_math::AlignForwardAdjustmentWithHeader(current_position_, alignment, kHeaderSize);
    if (size > size_ || used_memory_ + adjustment + size > size_) {
      LogFull();
      return nullptr;
    }

    void* aligned_address = pointer_math::Add(current_position_, adjustment);
    // Field by field, as the release reads them back.
    void* header = pointer_math::Subtract(aligned_address, kHeaderSize);
    std::memcpy(header, &prev_position_, sizeof(prev_position_));
    std::memcpy(pointer_math::Add(header, offsetof(AllocationHeader, adjustment)), &adjustment,
                sizeof(adjustment));

    prev_position_ = aligned_address;
    current_position_ = pointer_math::Add(aligned_address, size);
    used_memory_ += size + adjustment;
    num_allocations_ += 1;
    return aligned_address;
  }

  // Only the most recent live allocation may be released. Checked before
  // anything changes, so that a refused release leaves the stack intact.
  void Deallocate(void* p) override {
    BRISNEL_ASSERT(p == prev_position_);
    if (p == nullptr || p != prev_position_) return;

    const void* header = pointer_math::Subtract(p, kHeaderSize);
    void* prev_address;
    std::uint8_t adjustment;
    std::memcpy(&prev_address, header, sizeof(prev_address));
    std::memcpy(&adjustment, pointer_math::Add(header, offsetof(AllocationHeader, adjustment)),
                sizeof(adjustment));
    used_memory_ -= (reinterpret_cast<std::uintptr_t>(current_position_) -
                     reinterpret_cast<std::uintptr_t>(p)) +
                    adjustment;
    current_position_ = pointer_math::Subtract(p, adjustment);
    prev_position_ = prev_address;
    num_allocations_ -= 1;
  }

 private:
  static constexpr std::uint8_t kHeaderSize = 16;

  struct AllocationHeader {
    void* prev_address;
    std::uint8_t adjustment;
  };
  static_assert(sizeof(AllocationHeader) == kHeaderSize);

  [[gnu::cold]] static void LogFull();

  void* prev_position_;
  void* current_position_;
};

}  // namespace brisnel
