// One Direct3D 12 command queue with its fence and CPU wait event: submits
// command lists and tells which submissions the GPU has finished. A fence
// value carries the queue's list type in its top 8 bits.
#pragma once

#include <cstdint>

#include "platform/d3d12/d3d12.h"
#include "platform/win32/win_types.h"

namespace brisnel {

class CommandAllocatorPool;

class CommandQueue {
 public:
  explicit CommandQueue(D3D12_COMMAND_LIST_TYPE type);
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Closes and submits the list; returns the fence value that marks its end.
  std::uint64_t ExecuteCommandList(ID3D12CommandList* list);
  std::uint64_t IncrementFence();
  bool IsFenceComplete(std::uint64_t fence_value);
  void WaitForFence(std::uint64_t fence_value);
  void WaitForIdle() { WaitForFence(next_fence_value_ - 1); }
  void StallForFence(std::uint64_t fence_value);
  void StallForProducer(CommandQueue* producer);

  ID3D12CommandAllocator* RequestAllocator();
  void DiscardAllocator(std::uint64_t fence_value, ID3D12CommandAllocator* allocator);

  ID3D12CommandQueue* GetCommandQueue() const { return command_queue_; }
  ID3D12Fence* GetFence() const { return fence_; }
  CommandAllocatorPool* GetAllocatorPool() const { return allocator_pool_; }
  std::uint64_t GetNextFenceValue() const { return next_fence_value_; }

 private:
  D3D12_COMMAND_LIST_TYPE type_;
  ID3D12CommandQueue* command_queue_;
  CommandAllocatorPool* allocator_pool_;
  ID3D12Fence* fence_;
  std::uint64_t last_completed_fence_value_;
  std::uint64_t next_fence_value_;
  HANDLE fence_event_handle_;
};

}  // namespace brisnel
