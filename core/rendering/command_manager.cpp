/*
 * Creates and owns one CommandQueue for each of the direct, compute and copy types, and makes new
 * command lists with an allocator from the matching queue. A fence value carries its queue type in
 * its top byte, so IsFenceComplete and WaitForFence find the right queue by shifting it right by
 * 56. Startup must run before any list or queue is requested, because the queues are null until
 * then.
 */
#include "core/rendering/command_manager.h"

#include "core/rendering/graphics_device.h"
#include "core/utilities/assert.h"

namespace brisnel {

CommandManager::CommandManager()
    : device_(nullptr), graphics_queue_(nullptr), compute_queue_(nullptr), copy_queue_(nullptr) {}

CommandManager::~CommandManager() {
  delete graphics_queue_;
  delete compute_queue_;
  delete copy_queue_;
}

void CommandManager::Startup(GraphicsDevice* device) {
  device_ = device;
  graphics_queue_ = new CommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT);
  compute_queue_ = new CommandQueue(D3D12_COMMAND_LIST_TYPE_COMPUTE);
  copy_queue_ = new CommandQueue(D3D12_COMMAND_LIST_TYPE_COPY);
}

void CommandManager::CreateNewCommandList(D3D12_COMMAND_LIST_TYPE type,
                                          ID3D12GraphicsCommandList** list,
                                          ID3D12CommandAllocator** allocator) {
  BRISNEL_ASSERT(type != D3D12_COMMAND_LIST_TYPE_BUNDLE);
  switch (type) {
    case D3D12_COMMAND_LIST_TYPE_DIRECT:
      *allocator = graphics_queue_->RequestAllocator();
      break;
    case D3D12_COMMAND_LIST_TYPE_COMPUTE:
      *allocator = compute_queue_->RequestAllocator();
      break;
    case D3D12_COMMAND_LIST_TYPE_COPY:
      *allocator = copy_queue_->RequestAllocator();
      break;
    default:
      break;
  }
  ID3D12Device* device = device_ != nullptr ? device_->GetDevice() : nullptr;
  // Without a device or an allocator the list is left untouched; CommandContext checks list_ for
  // null.
  if (device == nullptr || *allocator == nullptr) return;
  // The list is created open and recording into the allocator, with no initial pipeline state.
  device->CreateCommandList(0, type, *allocator, nullptr, IID_PPV_ARGS(list));
  if (*list != nullptr) (*list)->SetName(L"CommandList");
}

CommandQueue& CommandManager::GetQueue(D3D12_COMMAND_LIST_TYPE type) {
  BRISNEL_ASSERT(type != D3D12_COMMAND_LIST_TYPE_BUNDLE);
  switch (type) {
    case D3D12_COMMAND_LIST_TYPE_COMPUTE:
      return *compute_queue_;
    case D3D12_COMMAND_LIST_TYPE_COPY:
      return *copy_queue_;
    // Any other type, including the bundle type the assert refuses, falls back to the direct
    // queue.
    default:
      return *graphics_queue_;
  }
}

bool CommandManager::IsFenceComplete(std::uint64_t fence_value) {
  // For example, a compute fence of 2<<56 + 5 shifts down to 2, the compute type.
  return GetQueue(static_cast<D3D12_COMMAND_LIST_TYPE>(fence_value >> 56))
      .IsFenceComplete(fence_value);
}

void CommandManager::WaitForFence(std::uint64_t fence_value) {
  GetQueue(static_cast<D3D12_COMMAND_LIST_TYPE>(fence_value >> 56)).WaitForFence(fence_value);
}

void CommandManager::WaitForIdle() {
  graphics_queue_->WaitForIdle();
  compute_queue_->WaitForIdle();
  copy_queue_->WaitForIdle();
}

}  // namespace brisnel
