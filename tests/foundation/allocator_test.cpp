/*
 * Tests the engine's memory allocators over byte arenas placed at a chosen distance from a
 * 128-byte boundary. The pointer-math helpers compute how far to move an address so that it is
 * aligned and leaves room for a header. Each allocation shown here sits 16 or more bytes past its
 * block start, and block sizes and used memory count header, padding and payload. The free-list
 * tests snapshot free ranges as (offset, size) pairs after each step, checking first fit,
 * splitting, merging, exhaustion, typed construction and a locked variant under threads. The stack
 * tests check exact fit and last-in, first-out release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/pointer_math.h"
#include "core/memory/allocators/stack_allocator.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::FreeListAllocator;
using brisnel::StackAllocator;
namespace pointer_math = brisnel::pointer_math;

// Only feeds address arithmetic in pointer_math; nothing is read through the pointer.
const void* Address(std::uintptr_t a) { return reinterpret_cast<const void*>(a); }

// Byte distance of p past base; both must lie in the same arena.
std::uintptr_t Offset(const void* p, const void* base) {
  return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(base);
}

// A free block measured from the allocator's start. The defaulted equality lets whole snapshots be
// compared as vectors.
struct FreeRange {
  std::uintptr_t offset;
  std::uint64_t size;
  bool operator==(const FreeRange&) const = default;
};

// Lists blocks in the order ForEachFreeBlock visits them, and the expected vectors give ascending
// offsets.
std::vector<FreeRange> FreeRanges(const FreeListAllocator& a) {
  std::vector<FreeRange> ranges;
  a.ForEachFreeBlock([&](const void* block, std::uint64_t size) {
    ranges.push_back({Offset(block, a.GetStart()), size});
  });
  return ranges;
}

// A managed range with a chosen misalignment from a 128-byte boundary.
class Arena {
 public:
  // Rounding up to a multiple of 128 moves at most 127 bytes, so the extra 256 bytes of storage
  // cover it plus the small misalignments used here. A base of 0x1005 gives a start of 0x1080, or
  // 0x1083 with misalignment 3.
  Arena(std::size_t size, std::size_t misalignment = 0) : storage_(size + 256) {
    auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
    start_ = reinterpret_cast<std::uint8_t*>((base + 127) / 128 * 128 + misalignment);
  }
  std::uint8_t* start() { return start_; }

 private:
  std::vector<std::uint8_t> storage_;
  std::uint8_t* start_;
};

TEST(PointerMath, AdjustmentsKeepAlignmentAndRoomForTheHeader) {
  struct Case {
    std::uintptr_t address;
    std::uint8_t alignment;
    std::uint8_t plain;
    std::uint8_t with_header;
  };
  // plain is the distance to the next multiple of alignment, and with_header is the smallest
  // aligned distance of at least 16. At 0x1003 with alignment 8 these are 5 and 5 + 16 = 21. At
  // 0x1001 with alignment 128, 127 already leaves room, and an aligned 0x1000 needs a whole 128.
  const Case cases[] = {
      {0x1000, 16, 0, 16},         {0x1008, 16, 8, 24},   {0x1003, 8, 5, 21},
      {0x1000 + 120, 128, 8, 136}, {0x1007, 1, 0, 16},    {0x1001, 4, 3, 19},
      {0x1000 + 1, 128, 127, 127}, {0x1000, 128, 0, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "address " << c.address << " alignment " << int(c.alignment));
    EXPECT_EQ(pointer_math::AlignForwardAdjustment(Address(c.address), c.alignment), c.plain);
    const std::uint8_t adjustment =
        pointer_math::AlignForwardAdjustmentWithHeader(Address(c.address), c.alignment, 16);
    EXPECT_EQ(adjustment, c.with_header);
    EXPECT_EQ((c.address + adjustment) % c.alignment, 0u);
  }
}

TEST(FreeListAllocator, RemainderOfSixteenBytesIsTakenButSeventeenIsSplit) {
  Arena arena(256);
  {
    FreeListAllocator a(256, arena.start());
    void* p = a.Allocate(224, 16);  // 16 + 224 leaves 16 bytes
    // The start is 16-aligned, so the payload follows 16 bytes of header. The 16 bytes left over
    // stay in the block instead of being split off, so used memory is all 256.
    EXPECT_EQ(p, arena.start() + 16);
    EXPECT_EQ(a.GetUsedMemory(), 256u);
    EXPECT_TRUE(FreeRanges(a).empty());
    a.Deallocate(p);
    EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 256}}));
  }
  {
    FreeListAllocator a(256, arena.start());
    void* p = a.Allocate(223, 16);  // leaves 17 bytes
    // With 17 left, the block ends at 239 and the rest becomes its own free range.
    EXPECT_EQ(a.GetUsedMemory(), 239u);
    EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{239, 17}}));
    a.Deallocate(p);
    EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 256}}));
    EXPECT_EQ(a.GetUsedMemory(), 0u);
    EXPECT_EQ(a.GetNumAllocations(), 0u);
  }
}

TEST(FreeListAllocator, FirstFitTakesTheEarlierRangeEvenWhenALaterOneFitsTighter) {
  Arena arena(300);
  FreeListAllocator a(300, arena.start());
  // Alignment 1 leaves the records at odd addresses.
  void* hundred = a.Allocate(84, 1);  // 100-byte block
  void* gap1 = a.Allocate(20, 1);     // 36
  void* fifty = a.Allocate(34, 1);    // 50
  // A 98-byte payload plus header makes 114, filling the arena: 100 + 36 + 50 + 114 = 300.
  void* rest = a.Allocate(300 - 186 - 16, 1);
  ASSERT_TRUE(hundred && gap1 && fifty && rest);
  EXPECT_TRUE(FreeRanges(a).empty());
  a.Deallocate(hundred);
  a.Deallocate(fifty);
  // The holes are the first 100 bytes and the 50 after gap1's block, which ends at 136.
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 100}, {136, 50}}));

  // With its header the request needs 46 bytes. First fit takes the range at 0 even though the
  // 50-byte one fits tighter, leaving 54 bytes from offset 46.
  void* p = a.Allocate(30, 1);
  EXPECT_EQ(p, arena.start() + 16);
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{46, 54}, {136, 50}}));
  for (void* q : {p, gap1, rest}) a.Deallocate(q);
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 300}}));
}

TEST(FreeListAllocator, FreeingThreeNeighboursInAnyOrderRestoresOneBlock) {
  // Starting sorted lets next_permutation walk all six release orders.
  std::array<int, 3> order = {0, 1, 2};
  Arena arena(1024);
  do {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    // Each order gets a fresh allocator over the same arena. The previous one ended holding
    // nothing, so its destructor does not assert.
    FreeListAllocator a(1024, arena.start());
    std::array<void*, 3> p = {a.Allocate(40, 8), a.Allocate(64, 16), a.Allocate(8, 8)};
    for (int i : order) a.Deallocate(p[i]);
    EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 1024}}));
    EXPECT_EQ(a.GetUsedMemory(), 0u);
    EXPECT_EQ(a.GetNumAllocations(), 0u);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(FreeListAllocator, NewHeadMergesWithTheRangeStartingWhereItEnds) {
  Arena arena(512);
  FreeListAllocator a(512, arena.start());
  // Each 48-byte request at alignment 16 takes a 64-byte block, at offsets 0, 64 and 128, leaving
  // 192 to 512 free.
  void* first = a.Allocate(48, 16);
  void* second = a.Allocate(48, 16);
  void* third = a.Allocate(48, 16);
  a.Deallocate(second);
  // The freed first block lies before every free range and touches the second.
  a.Deallocate(first);
  // The third block at 128 to 192 still separates the merged head from the tail.
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 128}, {192, 320}}));
  a.Deallocate(third);
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 512}}));
}

TEST(FreeListAllocator, RandomWorkloadKeepsDataIntactAndEndsWithOneBlock) {
  constexpr std::size_t kSize = 1 << 16;
  Arena arena(kSize, 3);  // a start that suits no alignment above 1
  FreeListAllocator a(kSize, arena.start());
  // A fixed seed makes the workload the same on every run.
  std::mt19937 rng(1234);
  struct Live {
    std::uint8_t* p;
    std::size_t size;
    std::uint8_t pattern;
    std::uint8_t alignment;
  };
  std::vector<Live> live;
  // Checks the fill pattern before freeing, so an overlap or a stray write shows up as a changed
  // byte.
  auto check_and_free = [&](std::size_t index) {
    Live l = live[index];
    for (std::size_t i = 0; i < l.size; ++i) ASSERT_EQ(l.p[i], l.pattern);
    a.Deallocate(l.p);
    live.erase(live.begin() + index);
  };
  // Ranges must be ascending with a gap between them, since touching ranges would mean a missed
  // merge. Free and used bytes must add up to the arena.
  auto check_invariants = [&] {
    std::uint64_t free_total = 0;
    std::uintptr_t previous_end = 0;
    bool first = true;
    for (const FreeRange& r : FreeRanges(a)) {
      if (!first) {
        ASSERT_GT(r.offset, previous_end) << "free ranges out of order or touching";
      }
      first = false;
      previous_end = r.offset + r.size;
      free_total += r.size;
    }
    ASSERT_EQ(free_total + a.GetUsedMemory(), kSize);
    ASSERT_EQ(a.GetNumAllocations(), live.size());
  };
  for (int step = 0; step < 4000; ++step) {
    // About two steps in three allocate, with sizes from 1 to 300 and alignments from 1 to 128.
    if (live.empty() || rng() % 3 != 0) {
      const std::size_t size = 1 + rng() % 300;
      const auto alignment = static_cast<std::uint8_t>(1u << (rng() % 8));
      auto* p = static_cast<std::uint8_t*>(a.Allocate(size, alignment));
      // When no block fits, a random live block is freed instead.
      if (p == nullptr) {
        check_and_free(rng() % live.size());
        continue;
      }
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
      const auto pattern = static_cast<std::uint8_t>(rng());
      std::memset(p, pattern, size);
      live.push_back({p, size, pattern, alignment});
    } else {
      check_and_free(rng() % live.size());
    }
    check_invariants();
    // An ASSERT inside a lambda returns only from that lambda, so the loop checks for a fatal
    // failure and stops itself.
    if (HasFatalFailure()) return;
  }
  while (!live.empty()) check_and_free(rng() % live.size());
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, kSize}}));
  EXPECT_EQ(a.GetUsedMemory(), 0u);
}

TEST(FreeListAllocator, ExhaustionLogsAndLeavesTheAllocatorUnchanged) {
  Arena arena(128);
  FreeListAllocator a(128, arena.start());
  testing::internal::CaptureStdout();
  void* p = a.Allocate(200, 8);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(out,
            "DEBUG LOG: Memory could not be allocated inside a free list allocator. Could not "
            "find a free block large enough\n");
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 128}}));
  EXPECT_EQ(a.GetNumAllocations(), 0u);

  // A request so large that adding its header wraps around is refused too.
  testing::internal::CaptureStdout();
  // Adding the header to this size would wrap around. The free list must stay intact, and the
  // output is captured only to keep it quiet.
  EXPECT_EQ(a.Allocate(UINT64_MAX - 4, 8), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, 128}}));
}

TEST(FreeListAllocator, RequiredSizeHoldsThatManyObjectsAtAnyStart) {
  // 256 is one 64-byte block more than three 48-byte payloads with their headers. The loop shows
  // it is enough at an aligned start and at one 8 bytes off.
  EXPECT_EQ(FreeListAllocator::RequiredSize(48, 3), 4u * 64u);
  for (std::size_t misalignment : {0, 8}) {
    Arena arena(256, misalignment);
    FreeListAllocator a(FreeListAllocator::RequiredSize(48, 3), arena.start());
    std::vector<void*> p;
    for (int i = 0; i < 3; ++i) p.push_back(a.Allocate(48, 16));
    for (void* q : p) EXPECT_NE(q, nullptr);
    // Freed before the allocator is destroyed, so its destructor finds nothing held.
    for (auto it = p.rbegin(); it != p.rend(); ++it) a.Deallocate(*it);
  }
}

TEST(FreeListAllocator, ProgrammingErrorsAreAssertions) {
  brisnel::testing::AssertCapture capture;
  Arena arena(256);
  {
    FreeListAllocator a(256, arena.start());
    a.Deallocate(nullptr);
    EXPECT_TRUE(capture.Saw("p != nullptr && \"Trying to deallocate a nullptr\""));
    // 3 is not a power of two, so the call asserts and returns null.
    EXPECT_EQ(a.Allocate(16, 3), nullptr);
    EXPECT_TRUE(capture.Saw("Alignment must be a power of two"));
    capture.Clear();
    a.Allocate(16, 8);
    EXPECT_TRUE(capture.assertions().empty());
  }  // destroyed while holding an allocation
  EXPECT_TRUE(capture.Saw(
      "num_allocations_ == 0 && used_memory_ == 0 && \"Trying to deallocate an allocator that "
      "still holds some objects\""));
  capture.Clear();
  // A 16-byte region fails the constructor's size check.
  FreeListAllocator tiny(16, arena.start());
  EXPECT_TRUE(capture.Saw("size > sizeof(FreeBlock)"));
}

// Counts constructions so that a test can tell whether New ran the constructor.
struct Counted {
  static inline int constructed = 0;
  Counted() { ++constructed; }
  char payload[64];
};

// Has no constructor, so its fields read zero only if New value-initialises it.
struct Zeroed {
  int a;
  double b;
  void* c;
  char d[13];
};

// Adds one to the caller's counter when destroyed, showing that Delete runs the destructor.
struct Destructible {
  explicit Destructible(int* log) : log(log) {}
  ~Destructible() { *log += 1; }
  int* log;
};

TEST(TypedConstruction, NewValueInitialisesAndDeleteRunsTheDestructor) {
  Arena arena(256);
  // A nonzero fill beforehand means any zeros afterwards come from initialisation.
  std::memset(arena.start(), 0xAB, 256);
  FreeListAllocator a(256, arena.start());
  auto* z = a.New<Zeroed>();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->a, 0);
  EXPECT_EQ(z->b, 0.0);
  EXPECT_EQ(z->c, nullptr);
  for (char ch : z->d) EXPECT_EQ(ch, 0);
  int destroyed = 0;
  auto* d = a.New<Destructible>(&destroyed);
  ASSERT_NE(d, nullptr);
  a.Delete(d);
  EXPECT_EQ(destroyed, 1);
  a.Delete(z);
  EXPECT_EQ(a.GetNumAllocations(), 0u);
}

TEST(TypedConstruction, NewOnAnExhaustedAllocatorConstructsNothing) {
  Arena arena(64);
  FreeListAllocator a(64, arena.start());
  Counted::constructed = 0;
  testing::internal::CaptureStdout();
  // A 64-byte payload plus its header cannot fit in 64 bytes, so New must return null without
  // constructing.
  EXPECT_EQ(a.New<Counted>(), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Counted::constructed, 0);
}

TEST(LockedFreeListAllocator, ConcurrentThreadsNeverShareMemory) {
  constexpr std::size_t kSize = 1 << 20;
  Arena arena(kSize);
  brisnel::LockedFreeListAllocator a(kSize, arena.start());
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread has its own seed, block list and failure slot, so the allocator is the only
    // object the threads share.
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::vector<std::pair<std::uint8_t*, std::size_t>> mine;
      for (int i = 0; i < 5000; ++i) {
        // A thread holds at most 32 blocks and fills each with its own byte, t + 1. Memory handed
        // to two threads would show up as another thread's byte when checked.
        if (mine.size() < 32 && rng() % 2 == 0) {
          const std::size_t size = 8 + rng() % 120;
          auto* p = static_cast<std::uint8_t*>(a.Allocate(size, 16));
          if (p == nullptr) continue;
          std::memset(p, t + 1, size);
          mine.push_back({p, size});
        } else if (!mine.empty()) {
          auto [p, size] = mine.back();
          mine.pop_back();
          for (std::size_t k = 0; k < size; ++k) failures[t] += p[k] != t + 1;
          a.Deallocate(p);
        }
      }
      for (auto [p, size] : mine) a.Deallocate(p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_EQ(a.GetNumAllocations(), 0u);
  EXPECT_EQ(FreeRanges(a), (std::vector<FreeRange>{{0, kSize}}));
}

TEST(StackAllocator, AnExactFitSucceedsAndOneByteMoreFails) {
  Arena arena(128);
  StackAllocator a(128, arena.start());
  testing::internal::CaptureStdout();
  // With a 16-byte header, 113 bytes need 129 of the 128, so the call fails, logs and leaves
  // nothing used.
  EXPECT_EQ(a.Allocate(128 - 16 + 1, 16), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "DEBUG LOG: New allocation inside a stack allocator could not complete. Not enough "
            "memory in the allocator\n");
  EXPECT_EQ(a.GetUsedMemory(), 0u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(a.Allocate(UINT64_MAX - 4, 16), nullptr);
  testing::internal::GetCapturedStdout();
  // 112 bytes plus the header fill the arena exactly, and used memory counts the header too.
  void* p = a.Allocate(128 - 16, 16);
  EXPECT_EQ(p, arena.start() + 16);
  EXPECT_EQ(a.GetUsedMemory(), 128u);
  a.Deallocate(p);
  EXPECT_EQ(a.GetUsedMemory(), 0u);
}

TEST(StackAllocator, ReleasesInReverseOrderAndRefusesAnyOther) {
  brisnel::testing::AssertCapture capture;
  // Starting 8 past a 128 boundary makes 16-byte alignment need padding.
  Arena arena(1024, 8);
  StackAllocator a(1024, arena.start());
  void* p1 = a.Allocate(10, 8);
  // Aligning needs 14 bytes, too few for the header, so 16 more are added for an adjustment of 30
  // and an offset of 56.
  void* p2 = a.Allocate(33, 16);
  void* p3 = a.Allocate(1, 1);
  EXPECT_EQ(p1, arena.start() + 16);
  EXPECT_EQ(p2, arena.start() + 26 + 30);  // offset 26 is 2 past a 16-byte boundary
  EXPECT_EQ(p3, static_cast<std::uint8_t*>(p2) + 33 + 16);
  // Used memory runs from the start to the end of the newest block: 105 + 1 = 106.
  EXPECT_EQ(a.GetUsedMemory(), Offset(p3, arena.start()) + 1);

  // Only the newest allocation may be released, and p1 is not it.
  a.Deallocate(p1);
  EXPECT_TRUE(capture.Saw("p == prev_position_"));
  EXPECT_EQ(a.GetNumAllocations(), 3u);  // refused: nothing changed

  capture.Clear();
  a.Deallocate(p3);
  // Releasing p3 moves the top back to the end of p2: 56 + 33 = 89.
  EXPECT_EQ(a.GetUsedMemory(), Offset(p2, arena.start()) + 33);
  a.Deallocate(p2);
  a.Deallocate(p1);
  EXPECT_TRUE(capture.assertions().empty());
  EXPECT_EQ(a.GetUsedMemory(), 0u);
  EXPECT_EQ(a.GetNumAllocations(), 0u);
  // Back at the start: the same request lands at the same place.
  EXPECT_EQ(a.Allocate(10, 8), p1);
  a.Deallocate(p1);
}

}  // namespace
