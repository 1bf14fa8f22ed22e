// Address arithmetic shared by the allocators. Adjustments are 8-bit: every
// alignment the engine uses is a power of two from 1 to 128, and a header
// adjustment never exceeds 143.
#pragma once

#include <cstdint>

namespace brisnel::pointer_math {

// Bytes to move `address` forward to the next multiple of `alignment` (0 when
// it is already aligned).
inline std::uint8_t AlignForwardAdjustment(const void* address, std::uint8_t alignment) {
  const std::uintptr_t mask = static_cast<std::uintptr_t>(alignment - 1);
  const auto adjustment = static_cast<std::uint8_t>(
      alignment - static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(address) & mask));
  return adjustment == alignment ? 0 : adjustment;
}

// Like AlignForwardAdjustment, but leaves at least `header_size` bytes in
// front of the aligned address for the allocation's header: the missing bytes
// are rounded up to a whole number of alignments. The alignment is a power of
// two, so the rounding is a mask rather than a division.
inline std::uint8_t AlignForwardAdjustmentWithHeader(const void* address, std::uint8_t alignment,
                                                     std::uint8_t header_size) {
  const std::uint8_t adjustment = AlignForwardAdjustment(address, alignment);
  if (adjustment >= header_size) return adjustment;
  const auto needed = static_cast<std::uint8_t>(header_size - adjustment);
  const auto rounded =
      static_cast<std::uint8_t>((needed + alignment - 1) & ~static_cast<unsigned>(alignment - 1));
  return static_cast<std::uint8_t>(adjustment + rounded);
}

inline void* Add(void* p, std::uint64_t n) { return static_cast<std::uint8_t*>(p) + n; }
inline const void* Add(const void* p, std::uint64_t n) {
  return static_cast<const std::uint8_t*>(p) + n;
}
inline void* Subtract(void* p, std::uint64_t n) { return static_cast<std::uint8_t*>(p) - n; }
inline const void* Subtract(const void* p, std::uint64_t n) {
  return static_cast<const std::uint8_t*>(p) - n;
}

// True for 1, 2, 4, ..., 128: the alignments the allocators accept.
inline bool IsValidAlignment(std::uint8_t alignment) {
  return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

}  // namespace brisnel::pointer_math
