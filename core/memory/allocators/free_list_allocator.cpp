/*
 * Keeps the range as an address-ordered singly linked list of free blocks, whose size and next
 * records live inside the free memory itself. Allocate takes the first block that fits the request
 * plus its alignment adjustment, splits off any usable rest, and stores the block's total and
 * adjustment in a header before the returned address. Deallocate reads that header back, reinserts
 * the block in address order and merges it with free neighbours. The locked variant wraps both
 * calls in one mutex.
 */
#include "core/memory/allocators/free_list_allocator.h"

#include <cstring>

#include "core/memory/allocators/pointer_math.h"
#include "core/utilities/assert.h"
#include "core/utilities/log.h"

namespace brisnel {
namespace {

// The header starts this many bytes before each returned address: an 8-byte total, then the 1-byte
// adjustment.
constexpr std::uint8_t kHeaderSize = 16;

}  // namespace

FreeListAllocator::FreeListAllocator(std::uint64_t size, void* start)
    : Allocator(size, start), free_blocks_(start) {
  BRISNEL_ASSERT(size > sizeof(FreeBlock));
  // A range too small for one record, or a null start, leaves the list empty, so every Allocate
  // then logs and returns null.
  if (size <= sizeof(FreeBlock) || start == nullptr) {
    free_blocks_ = nullptr;
    return;
  }
  WriteFreeBlock(start, FreeBlock{size, nullptr});
}

FreeListAllocator::~FreeListAllocator() { free_blocks_ = nullptr; }

namespace {

void WriteHeader(void* aligned_address, std::uint64_t size, std::uint8_t adjustment) {
  void* header = pointer_math::Subtract(aligned_address, kHeaderSize);
  std::memcpy(header, &size, sizeof(size));
  std::memcpy(pointer_math::Add(header, sizeof(size)), &adjustment, sizeof(adjustment));
}

void ReadHeader(const void* aligned_address, std::uint64_t* size, std::uint8_t* adjustment) {
  const void* header = pointer_math::Subtract(aligned_address, kHeaderSize);
  std::memcpy(size, header, sizeof(*size));
  std::memcpy(adjustment, pointer_math::Add(header, sizeof(*size)), sizeof(*adjustment));
}

}  // namespace

void* FreeListAllocator::Allocate(std::uint64_t size, std::uint8_t alignment) {
  BRISNEL_ASSERT(size != 0 && alignment != 0);
  BRISNEL_ASSERT(pointer_math::IsValidAlignment(alignment) &&
                 "Alignment must be a power of two from 1 to 128");
  if (!pointer_math::IsValidAlignment(alignment)) return nullptr;

  void* prev = nullptr;
  for (void* block = free_blocks_; block != nullptr;) {
    // Read the record before writing the header: with an adjustment of 16
    // the header overwrites it.
    const FreeBlock record = ReadFreeBlock(block);
    const std::uint8_t adjustment =
        pointer_math::AlignForwardAdjustmentWithHeader(block, alignment, kHeaderSize);
    std::uint64_t total = size + adjustment;
    if (record.size < total || total < size) {  // the second: a request near 2^64 wrapped
      prev = block;
      block = record.next;
      continue;
    }

    void* replacement;
    // A remainder too small for a record is handed out with the block, and the header's total
    // covers it so Deallocate returns it all. For example, a 56-byte need in a 200-byte block
    // instead leaves a 144-byte free block 56 bytes in.
    if (record.size - total <= sizeof(FreeBlock)) {
      total = record.size;
      replacement = record.next;
    } else {
      replacement = pointer_math::Add(block, total);
      WriteFreeBlock(replacement, FreeBlock{record.size - total, record.next});
    }
    if (prev != nullptr) {
      FreeBlock prev_record = ReadFreeBlock(prev);
      prev_record.next = replacement;
      WriteFreeBlock(prev, prev_record);
    } else {
      free_blocks_ = replacement;
    }

    void* aligned_address = pointer_math::Add(block, adjustment);
    WriteHeader(aligned_address, total, adjustment);
    used_memory_ += total;
    num_allocations_ += 1;
    BRISNEL_ASSERT(pointer_math::AlignForwardAdjustment((void*)aligned_address, alignment) == 0);
    return aligned_address;
  }

  Log("Memory could not be allocated inside a free list allocator. Could not find a free block "
      "large enough");
  return nullptr;
}

void FreeListAllocator::Deallocate(void* p) {
  BRISNEL_ASSERT(p != nullptr && "Trying to deallocate a nullptr");
  if (p == nullptr) return;

  std::uint64_t block_size;
  std::uint8_t adjustment;
  // Read before any record is written, because a record at block_start can overlap the header.
  ReadHeader(p, &block_size, &adjustment);
  void* block_start = pointer_math::Subtract(p, adjustment);
  void* block_end = pointer_math::Add(block_start, block_size);

  void* left = nullptr;
  void* right = free_blocks_;
  // The walk ends with left as the last free block before the freed range (or null) and right as
  // the first block at or past its end.
  while (right != nullptr &&
         reinterpret_cast<std::uintptr_t>(right) < reinterpret_cast<std::uintptr_t>(block_end)) {
    left = right;
    right = ReadFreeBlock(right).next;
  }

  void* merged;
  if (left == nullptr) {
    // No free block lies before it, so it becomes the head; its next, the old head, is right.
    WriteFreeBlock(block_start, FreeBlock{block_size, free_blocks_});
    free_blocks_ = block_start;
    merged = block_start;
  } else {
    FreeBlock left_record = ReadFreeBlock(left);
    if (pointer_math::Add(left, left_record.size) == block_start) {
      left_record.size += block_size;
      WriteFreeBlock(left, left_record);
      merged = left;
    } else {
      WriteFreeBlock(block_start, FreeBlock{block_size, left_record.next});
      left_record.next = block_start;
      WriteFreeBlock(left, left_record);
      merged = block_start;
    }
  }

  // A free block starting exactly at block_end is absorbed into whichever block now holds the
  // freed range, so freeing between two free blocks leaves one.
  if (right != nullptr && right == block_end) {
    const FreeBlock right_record = ReadFreeBlock(right);
    FreeBlock merged_record = ReadFreeBlock(merged);
    merged_record.size += right_record.size;
    merged_record.next = right_record.next;
    WriteFreeBlock(merged, merged_record);
  }

  num_allocations_ -= 1;
  used_memory_ -= block_size;
}

std::uint64_t FreeListAllocator::RequiredSize(std::uint64_t object_size, std::uint32_t count) {
  // For example, 10 objects of 32 bytes need 11 * 48 = 528 bytes.
  return (static_cast<std::uint64_t>(count) + 1) * (object_size + kHeaderSize);
}

LockedFreeListAllocator::LockedFreeListAllocator(std::uint64_t size, void* start)
    : FreeListAllocator(size, start) {}

LockedFreeListAllocator::~LockedFreeListAllocator() = default;

void* LockedFreeListAllocator::Allocate(std::uint64_t size, std::uint8_t alignment) {
  // The lock covers the whole list walk and the counter updates. New and Delete reach these
  // overrides through the virtual calls.
  std::lock_guard<std::mutex> lock(mutex_);
  return FreeListAllocator::Allocate(size, alignment);
}

void LockedFreeListAllocator::Deallocate(void* p) {
  std::lock_guard<std::mutex> lock(mutex_);
  FreeListAllocator::Deallocate(p);
}

}  // namespace brisnel
