// Base of the engine's allocators, which manage a range of memory handed to
// them by their creator, plus typed construction inside any allocator.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace brisnel {

class Allocator {
 public:
  Allocator(std::uint64_t size, void* start);
  // Asserts that every allocation has been returned.
  virtual ~Allocator();

  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  // Returns null (after a log line) when the request cannot be met.
  virtual void* Allocate(std::uint64_t size, std::uint8_t alignment) = 0;
  virtual void Deallocate(void* p) = 0;

  // Builds a T inside this allocator, or returns null without constructing
  // anything. Construction value-initialises: a type without a user-provided
  // default constructor starts with every byte zero.
  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(alignof(T) <= 128, "allocators align to at most 128 bytes");
    void* block = Allocate(sizeof(T), static_cast<std::uint8_t>(alignof(T)));
    if (block == nullptr) return nullptr;
    return new (block) T(std::forward<Args>(args)...);
  }

  // Destroys p as a T (through its virtual destructor when T has one) and
  // returns its memory. p must come from New on this allocator.
  template <class T>
  void Delete(T* p) {
    p->~T();
    Deallocate(p);
  }

  void* GetStart() const { return start_; }
  std::uint64_t GetSize() const { return size_; }
  std::uint64_t GetUsedMemory() const { return used_memory_; }
  std::uint64_t GetNumAllocations() const { return num_allocations_; }

 protected:
  void* start_;
  std::uint64_t size_;
  std::uint64_t used_memory_;
  std::uint64_t num_allocations_;
};

}  // namespace brisnel
