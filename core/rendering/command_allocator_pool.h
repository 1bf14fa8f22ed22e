// Recycles the command allocators of one command-list type: an allocator
// handed back is reused once the GPU has passed the fence value of its
// submission; otherwise a new one is made.
#pragma once

#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "platform/d3d12/d3d12.h"

namespace brisnel {

class CommandAllocatorPool {
 public:
  explicit CommandAllocatorPool(D3D12_COMMAND_LIST_TYPE type);
  ~CommandAllocatorPool();
  CommandAllocatorPool(const CommandAllocatorPool&) = delete;
  CommandAllocatorPool& operator=(const CommandAllocatorPool&) = delete;

  // A reset allocator; null only when there is no device to make one on.
  ID3D12CommandAllocator* RequestAllocator(std::uint64_t completed_fence_value);
  void DiscardAllocator(std::uint64_t fence_value, ID3D12CommandAllocator* allocator);

  // Allocators made so far.
  std::size_t Size() const { return allocator_pool_.size(); }

 private:
  D3D12_COMMAND_LIST_TYPE command_list_type_;
  std::vector<ID3D12CommandAllocator*> allocator_pool_;
  std::queue<std::pair<std::uint64_t, ID3D12CommandAllocator*>> ready_allocators_;
};

}  // namespace brisnel
