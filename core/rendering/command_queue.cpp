/*
 * Wraps one D3D12 command queue together with a fence, an event for CPU waits and an allocator
 * pool. Fence values start at type << 56, so each queue's values carry its list type in the top
 * byte and do not collide across queues. next_fence_value_ is the value the next submission will
 * signal. IsFenceComplete caches the highest completed value, so most checks avoid reading the
 * fence. Waits either block the CPU on the event or make the GPU queue wait on another queue's
 * fence.
 */
#include "core/rendering/command_queue.h"

#include <algorithm>

#include "core/rendering/command_allocator_pool.h"
#include "core/rendering/command_manager.h"
#include "core/rendering/failed_result.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"
#include "platform/win32/synchapi.h"

namespace brisnel {

CommandQueue::CommandQueue(D3D12_COMMAND_LIST_TYPE type)
    : type_(type),
      command_queue_(nullptr),
      allocator_pool_(nullptr),
      fence_(nullptr),
      last_completed_fence_value_(static_cast<std::uint64_t>(type) << 56),
      next_fence_value_((static_cast<std::uint64_t>(type) << 56) + 1),
      fence_event_handle_(nullptr) {
  ID3D12Device* device = GetRenderer()->GetDevice().GetDevice();
  if (device != nullptr) {
    D3D12_COMMAND_QUEUE_DESC queue_desc{type, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL,
                                        D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    // If creation fails the queue stays null, and later submissions only advance the counter.
    if (!ReportIfFailed(device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&command_queue_)))) {
      command_queue_->SetName(L"CommandQueue");
    }
    if (!ReportIfFailed(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence_)))) {
      fence_->SetName(L"CommandQueueFence");
    }
  }
  fence_event_handle_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  BRISNEL_ASSERT(fence_event_handle_ != INVALID_HANDLE_VALUE);
  allocator_pool_ = new CommandAllocatorPool(type);
}

CommandQueue::~CommandQueue() {
  if (fence_event_handle_ != nullptr) CloseHandle(fence_event_handle_);
  if (fence_ != nullptr) fence_->Release();
  if (command_queue_ != nullptr) command_queue_->Release();
  // The pool's allocators go with their queue: nothing else hands them out.
  delete allocator_pool_;
}

std::uint64_t CommandQueue::ExecuteCommandList(ID3D12CommandList* list) {
  // The list is closed before submission, since only a closed list can be executed.
  ReportIfFailed(static_cast<ID3D12GraphicsCommandList*>(list)->Close());
  if (command_queue_ != nullptr && fence_ != nullptr) {
    command_queue_->ExecuteCommandLists(1, &list);
    command_queue_->Signal(fence_, next_fence_value_);
  }
  // Returns the value just signalled and moves on; a fresh direct queue returns 1, then 2.
  return next_fence_value_++;
}

std::uint64_t CommandQueue::IncrementFence() {
  if (command_queue_ != nullptr && fence_ != nullptr) {
    command_queue_->Signal(fence_, next_fence_value_);
  }
  return next_fence_value_++;
}

bool CommandQueue::IsFenceComplete(std::uint64_t fence_value) {
  // The GPU fence is read only when the cache cannot answer, and max keeps the cache from going
  // backwards.
  if (fence_value > last_completed_fence_value_ && fence_ != nullptr) {
    last_completed_fence_value_ =
        std::max(last_completed_fence_value_, fence_->GetCompletedValue());
  }
  return fence_value <= last_completed_fence_value_;
}

void CommandQueue::WaitForFence(std::uint64_t fence_value) {
  if (IsFenceComplete(fence_value)) return;
  // A value this queue was never asked to signal would never arrive.
  BRISNEL_ASSERT(fence_value < next_fence_value_ &&
                 "Waiting for a fence value the queue has not been asked to signal");
  // When the assert is compiled out, this returns instead of blocking forever.
  if (fence_value >= next_fence_value_ || fence_ == nullptr) return;
  fence_->SetEventOnCompletion(fence_value, fence_event_handle_);
  WaitForSingleObject(fence_event_handle_, INFINITE);
  // The event has fired, so the GPU has reached at least this value.
  last_completed_fence_value_ = fence_value;
}

void CommandQueue::StallForFence(std::uint64_t fence_value) {
  // The queue that signals this value is found from its top byte.
  CommandQueue& producer =
      GetCommandManager()->GetQueue(static_cast<D3D12_COMMAND_LIST_TYPE>(fence_value >> 56));
  if (command_queue_ != nullptr && producer.fence_ != nullptr) {
    // This is a GPU-side wait: the queue's later work waits on the producer's fence while the CPU
    // carries on.
    command_queue_->Wait(producer.fence_, fence_value);
  }
}

void CommandQueue::StallForProducer(CommandQueue* producer) {
  BRISNEL_ASSERT(producer->next_fence_value_ > 0);
  if (command_queue_ != nullptr && producer->fence_ != nullptr) {
    // Waits for the last value the producer has signalled or been asked to signal, which is
    // next_fence_value_ - 1.
    command_queue_->Wait(producer->fence_, producer->next_fence_value_ - 1);
  }
}

ID3D12CommandAllocator* CommandQueue::RequestAllocator() {
  // With no fence, completed is 0, so an allocator discarded with a fence above 0 is never reused
  // and the pool makes a new one.
  std::uint64_t completed = fence_ != nullptr ? fence_->GetCompletedValue() : 0;
  return allocator_pool_->RequestAllocator(completed);
}

void CommandQueue::DiscardAllocator(std::uint64_t fence_value, ID3D12CommandAllocator* allocator) {
  allocator_pool_->DiscardAllocator(fence_value, allocator);
}

}  // namespace brisnel
