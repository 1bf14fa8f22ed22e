// Owns the direct, compute and copy queues, makes new command lists, and
// routes a fence value to the queue that signals it (by its top 8 bits).
#pragma once

#include <cstdint>

#include "core/rendering/command_queue.h"
#include "platform/d3d12/d3d12.h"

namespace brisnel {

class GraphicsDevice;

class CommandManager {
 public:
  CommandManager();
  ~CommandManager();
  CommandManager(const CommandManager&) = delete;
  CommandManager& operator=(const CommandManager&) = delete;

  void Startup(GraphicsDevice* device);
  void CreateNewCommandList(D3D12_COMMAND_LIST_TYPE type, ID3D12GraphicsCommandList** list,
                            ID3D12CommandAllocator** allocator);

  CommandQueue& GetQueue(D3D12_COMMAND_LIST_TYPE type = D3D12_COMMAND_LIST_TYPE_DIRECT);
  CommandQueue& GetGraphicsQueue() { return *graphics_queue_; }
  CommandQueue& GetComputeQueue() { return *compute_queue_; }
  CommandQueue& GetCopyQueue() { return *copy_queue_; }
  ID3D12CommandQueue* GetCommandQueue() { return graphics_queue_->GetCommandQueue(); }

  bool IsFenceComplete(std::uint64_t fence_value);
  void WaitForFence(std::uint64_t fence_value);
  void WaitForIdle();

 private:
  GraphicsDevice* device_;
  CommandQueue* graphics_queue_;
  CommandQueue* compute_queue_;
  CommandQueue* copy_queue_;
};

}  // namespace brisnel
