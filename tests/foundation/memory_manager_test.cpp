/*
 * Checks MemoryManager, which obtains one block, places a root FreeListAllocator at its aligned
 * start to manage the rest, and carves each child allocator out of that root as its object
 * followed by its range. DestroyAllocator returns a child to the root. The tests cover where the
 * root sits, what the root charges for a child, a full create-and-destroy round trip, a request
 * too large, destroying a child that still holds memory, and a block that cannot be obtained.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/memory/allocators/pointer_math.h"
#include "core/memory/allocators/stack_allocator.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::FreeListAllocator;
using brisnel::MemoryManager;
using brisnel::StackAllocator;

// Snapshots the allocator's free list as (address, size) pairs in the order ForEachFreeBlock
// visits them, so two snapshots compare equal only if the same free blocks exist.
std::vector<std::pair<const void*, std::uint64_t>> FreeRanges(const FreeListAllocator& a) {
  std::vector<std::pair<const void*, std::uint64_t>> ranges;
  a.ForEachFreeBlock([&](const void* block, std::uint64_t size) {
    ranges.push_back({block, size});
  });
  return ranges;
}

TEST(MemoryManager, RootSitsAlignedInItsBlockAndManagesTheRest) {
  MemoryManager memory(1 << 20);
  FreeListAllocator* root = memory.GetRootAllocator();
  ASSERT_NE(root, nullptr);
  // The root object starts on an 8-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(root) % 8, 0u);
  // The root's managed range begins right after the root object itself.
  EXPECT_EQ(root->GetStart(), brisnel::pointer_math::Add(root, sizeof(FreeListAllocator)));
  // The root object and its range fill the block up to its end.
  const std::uint8_t adjustment =
      reinterpret_cast<std::uintptr_t>(root) - reinterpret_cast<std::uintptr_t>(root) / 8 * 8;
  EXPECT_EQ(adjustment, 0u);
  // With a 1 MiB block, object plus range must lie between 1048569 and 1048576 bytes, so at most 7
  // bytes go to alignment.
  EXPECT_LE(root->GetSize() + sizeof(FreeListAllocator), std::uint64_t{1} << 20);
  EXPECT_GE(root->GetSize() + sizeof(FreeListAllocator), (std::uint64_t{1} << 20) - 7);
}

TEST(MemoryManager, CreateThenDestroyRestoresTheRoot) {
  MemoryManager memory(1 << 20);
  FreeListAllocator* root = memory.GetRootAllocator();
  const auto before = FreeRanges(*root);

  // Each creation is one allocation in the root, hence the count of 2 below.
  auto* free_list = memory.CreateAllocator<FreeListAllocator>(1000);
  auto* stack = memory.CreateAllocator<StackAllocator>(500);
  ASSERT_NE(free_list, nullptr);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(root->GetNumAllocations(), 2u);
  // Each allocator sits in front of its own range.
  EXPECT_EQ(free_list->GetStart(),
            brisnel::pointer_math::Add(free_list, sizeof(FreeListAllocator)));
  EXPECT_EQ(free_list->GetSize(), 1000u);
  EXPECT_EQ(stack->GetStart(), brisnel::pointer_math::Add(stack, sizeof(StackAllocator)));

  // The block is freed before destruction because destroying a child that still has allocations
  // trips an assertion, as a later test shows.
  void* p = free_list->Allocate(100, 16);
  free_list->Deallocate(p);
  memory.DestroyAllocator(free_list);
  memory.DestroyAllocator(stack);
  // An identical free list shows that every carved block went back and merged into what was there
  // before.
  EXPECT_EQ(FreeRanges(*root), before);
  EXPECT_EQ(root->GetUsedMemory(), 0u);
  EXPECT_EQ(root->GetNumAllocations(), 0u);
}

TEST(MemoryManager, CarvedAllocatorCostsItsRangeItsObjectAndTheAdjustment) {
  MemoryManager memory(1 << 20);
  FreeListAllocator* root = memory.GetRootAllocator();
  // The same adjustment the root computes when it carves a child: padding to an 8-byte boundary
  // plus room for a 16-byte header, so it is at least 16.
  const std::uint8_t adjustment =
      brisnel::pointer_math::AlignForwardAdjustmentWithHeader(root->GetStart(), 8, 16);
  EXPECT_GE(adjustment, 16);
  auto* a = memory.CreateAllocator<StackAllocator>(4096);
  ASSERT_NE(a, nullptr);
  // The root charges for the child's range, the child object placed in front of it, and the
  // adjustment.
  EXPECT_EQ(root->GetUsedMemory(), 4096 + sizeof(StackAllocator) + adjustment);

  // A request that would leave 16 bytes or less of the root takes all of it.
  const std::uint64_t left = root->GetSize() - root->GetUsedMemory();
  // Subtracting two 16-byte margins and the object size leaves at most 16 spare bytes, which the
  // root hands over as well, so used memory then equals its whole size.
  auto* b = memory.CreateAllocator<FreeListAllocator>(left - 16 - sizeof(FreeListAllocator) - 16);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(root->GetUsedMemory(), root->GetSize());
  memory.DestroyAllocator(b);
  memory.DestroyAllocator(a);
}

TEST(MemoryManager, OversizedRequestLogsAndReturnsNull) {
  MemoryManager memory(1 << 16);
  testing::internal::CaptureStdout();
  // The root already occupies part of the 64 KiB block, so a child of 64 KiB plus its object
  // cannot fit.
  auto* a = memory.CreateAllocator<FreeListAllocator>(1 << 16);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(a, nullptr);
  EXPECT_NE(out.find("Could not find a free block large enough"), std::string::npos);
  EXPECT_EQ(memory.GetRootAllocator()->GetNumAllocations(), 0u);
}

TEST(MemoryManager, DestroyingANonEmptyAllocatorIsAnAssertion) {
  // Records assertion failures so the test can check which condition failed.
  brisnel::testing::AssertCapture capture;
  MemoryManager memory(1 << 16);
  auto* a = memory.CreateAllocator<StackAllocator>(1024);
  ASSERT_NE(a, nullptr);
  // Leaves one live allocation in the child, so the destroy below breaks the empty-allocator
  // condition.
  a->Allocate(8, 8);
  memory.DestroyAllocator(a);
  EXPECT_TRUE(capture.Saw("num_allocations_ == 0 && used_memory_ == 0"));
}

// A 2^62-byte block cannot be obtained, so the manager logs the size, has no root, and every later
// request returns null.
TEST(MemoryManager, UnavailableBlockIsLoggedAndEveryRequestFails) {
#if defined(BRISNEL_SANITIZE)
  GTEST_SKIP() << "the sanitizer's allocator aborts on impossible requests instead of failing";
#else
  testing::internal::CaptureStdout();
  MemoryManager memory(std::uint64_t{1} << 62);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "DEBUG LOG: The memory manager could not allocate its block of " +
                     std::to_string(std::uint64_t{1} << 62) + " bytes\n");
  EXPECT_EQ(memory.GetRootAllocator(), nullptr);
  EXPECT_EQ(memory.CreateAllocator<FreeListAllocator>(100), nullptr);
#endif
}

}  // namespace
