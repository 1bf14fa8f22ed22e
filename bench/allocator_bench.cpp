// The engine's allocators against glibc malloc/free on the engine's patterns.
// Compare each allocator's time with its malloc peer of the same pattern.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/stack_allocator.h"

namespace {

// Each round allocates this many blocks and frees every one of them before the next round starts.
constexpr int kObjects = 512;
// 1 MiB (1,048,576 bytes) of backing store per engine allocator; the 512 requests of at most 128
// bytes sum to no more than 65,536 bytes.
constexpr std::size_t kArena = 1 << 20;

// Small object sizes as the scene and the managers request them.
std::vector<std::size_t> ObjectSizes() {
  std::mt19937 rng(7);
  std::vector<std::size_t> sizes(kObjects);
  // Sizes fall in 16..128 bytes (16 plus 0..112), and the fixed seed gives every run and every
  // allocator the same sequence.
  for (auto& s : sizes) s = 16 + rng() % 113;
  return sizes;
}

std::vector<int> RandomOrder() {
  std::vector<int> order(kObjects);
  std::iota(order.begin(), order.end(), 0);
  // A permutation of 0..511 with a fixed seed, so every run frees in the same shuffled order.
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  return order;
}

struct Arena {
  // 16 spare bytes, so rounding the start up to a 16-byte boundary still leaves kArena usable
  // bytes.
  Arena() : storage(kArena + 16) {}
  void* start() {
    // Rounds up to the next multiple of 16: a buffer whose address is 9 mod 16 starts 7 bytes in,
    // and an already aligned one gives (16 - 0) % 16 = 0.
    return storage.data() + (16 - reinterpret_cast<std::uintptr_t>(storage.data()) % 16) % 16;
  }
  std::vector<std::uint8_t> storage;
};

template <class A>
void ReverseOrder(benchmark::State& state, A& allocate_and_free) {
  const auto sizes = ObjectSizes();
  std::vector<void*> p(kObjects);
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) p[i] = allocate_and_free.Allocate(sizes[i]);
    // Marks the pointers as used so the allocations are not optimised away; ClobberMemory below
    // does the same for the frees' writes.
    benchmark::DoNotOptimize(p.data());
    // Frees in the exact reverse of allocation, the last-in first-out order a stack allocator can
    // take.
    for (int i = kObjects - 1; i >= 0; --i) allocate_and_free.Free(p[i]);
    benchmark::ClobberMemory();
  }
  // One item is one allocate-and-free pair.
  state.SetItemsProcessed(state.iterations() * kObjects);
}

template <class A>
void RandomFrees(benchmark::State& state, A& allocate_and_free) {
  const auto sizes = ObjectSizes();
  const auto order = RandomOrder();
  std::vector<void*> p(kObjects);
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) p[i] = allocate_and_free.Allocate(sizes[i]);
    benchmark::DoNotOptimize(p.data());
    // Frees in the shuffled order, so blocks are often released while later blocks are still live;
    // only malloc and the free-list allocator run this pattern.
    for (int i : order) allocate_and_free.Free(p[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// The same Allocate/Free interface as Engine, so either template takes either type.
struct Malloc {
  void* Allocate(std::size_t n) { return std::malloc(n); }
  void Free(void* p) { std::free(p); }
};

// Called on the allocator's own class, as the engine does (its managers go
// through a StackAllocator pointer, the scene through a FreeListAllocator).
template <class T>
struct Engine {
  // arena is declared before allocator, so it is built first and arena.start() is valid here;
  // swapping the two members would hand the allocator an unbuilt buffer.
  Engine() : allocator(kArena, arena.start()) {}
  // Every request asks for 8-byte alignment.
  void* Allocate(std::size_t n) { return allocator.Allocate(n, 8); }
  void Free(void* p) { allocator.Deallocate(p); }
  Arena arena;
  T allocator;
};

void BM_ReverseOrder_Malloc(benchmark::State& state) {
  Malloc m;
  ReverseOrder(state, m);
}
void BM_ReverseOrder_StackAllocator(benchmark::State& state) {
  Engine<brisnel::StackAllocator> a;
  ReverseOrder(state, a);
}
void BM_ReverseOrder_FreeListAllocator(benchmark::State& state) {
  Engine<brisnel::FreeListAllocator> a;
  ReverseOrder(state, a);
}
void BM_RandomFrees_Malloc(benchmark::State& state) {
  Malloc m;
  RandomFrees(state, m);
}
void BM_RandomFrees_FreeListAllocator(benchmark::State& state) {
  Engine<brisnel::FreeListAllocator> a;
  RandomFrees(state, a);
}

// Typed construction of one small type, released in reverse order, against
// operator new and delete.
struct Node {
  double values[5];
  // Five doubles and a pointer: 48 bytes where pointers are 8 bytes.
  void* link = nullptr;
};

template <class Make, class Destroy>
void TypedReverse(benchmark::State& state, Make make, Destroy destroy) {
  std::vector<Node*> p(kObjects);
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) p[i] = make();
    benchmark::DoNotOptimize(p.data());
    for (int i = kObjects - 1; i >= 0; --i) destroy(p[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_TypedReverse_NewDelete(benchmark::State& state) {
  // new Node() value-initialises, so values is zeroed as well as link.
  TypedReverse(
      state, [] { return new Node(); }, [](Node* n) { delete n; });
}
template <class T>
void BM_TypedReverse_Engine(benchmark::State& state) {
  Engine<T> a;
  // template is needed because the allocator's type depends on T; a is captured by reference, so
  // both lambdas use the one allocator built above.
  TypedReverse(
      state, [&] { return a.allocator.template New<Node>(); },
      [&](Node* n) { a.allocator.Delete(n); });
}

BENCHMARK(BM_TypedReverse_NewDelete);
BENCHMARK(BM_TypedReverse_Engine<brisnel::StackAllocator>);
BENCHMARK(BM_TypedReverse_Engine<brisnel::FreeListAllocator>);
BENCHMARK(BM_ReverseOrder_Malloc);
BENCHMARK(BM_ReverseOrder_StackAllocator);
BENCHMARK(BM_ReverseOrder_FreeListAllocator);
BENCHMARK(BM_RandomFrees_Malloc);
BENCHMARK(BM_RandomFrees_FreeListAllocator);

}  // namespace
