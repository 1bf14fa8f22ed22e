/*
 * Maps Direct3D fences, command allocators and queues onto Vulkan timeline semaphores and command
 * pools. Each queue owns a progress timeline that every successful batch raises by one: a batch
 * waits on the previous value and on fence waits queued by Wait, then signals the next value and,
 * for Signal, the fence's semaphore. ExecuteCommandLists records that value on each submitted
 * list's allocator, and the allocator's Reset refuses until the GPU reaches it, so command buffers
 * and scratch memory are not reused while still read.
 */
#include <functional>

#include "platform/d3d12/impl/objects.h"
#include "platform/win32/synchapi.h"

namespace d3d12_impl {

// Returns VK_NULL_HANDLE when creation fails, which Create of fences and queues turns into a null
// object.
VkSemaphore CreateTimeline(VkDevice device, UINT64 initial_value) {
  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  type.initialValue = initial_value;
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  info.pNext = &type;
  VkSemaphore semaphore = VK_NULL_HANDLE;
  if (vkCreateSemaphore(device, &info, nullptr, &semaphore) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return semaphore;
}

// ---- Fence ----

Ref<FenceImpl> FenceImpl::Create(DeviceImpl* device, UINT64 initial_value) {
  auto fence = Ref<FenceImpl>::Adopt(new FenceImpl(device));
  fence->semaphore_ = CreateTimeline(device->vk(), initial_value);
  if (fence->semaphore_ == VK_NULL_HANDLE) return nullptr;
  // Starting the claim at the initial value makes ClaimSignal refuse that value and anything
  // lower.
  fence->highest_claimed_ = initial_value;
  return fence;
}

FenceImpl::~FenceImpl() {
  if (semaphore_ == VK_NULL_HANDLE) return;
  // A pending submission may still wait on or signal this semaphore, so the queue is drained
  // before it is destroyed.
  device_->WaitQueueIdle();
  vkDestroySemaphore(device_->vk(), semaphore_, nullptr);
}

UINT64 FenceImpl::CurrentValue() const {
  // A removed device's fences read as complete, so that no wait hangs on it.
  if (device_->lost()) return UINT64_MAX;
  UINT64 value = 0;
  // Loss found by this query also reads as complete.
  if (device_->Checked(vkGetSemaphoreCounterValue(device_->vk(), semaphore_, &value)) ==
      VK_ERROR_DEVICE_LOST) {
    return UINT64_MAX;
  }
  return value;
}

UINT64 FenceImpl::GetCompletedValue() {
  ++queries_;
  return CurrentValue();
}

bool FenceImpl::ClaimSignal(UINT64 value) {
  // A timeline semaphore only rises, so a value at or below one already
  // signalled cannot be signalled again.
  UINT64 current = highest_claimed_.load();
  // On failure compare_exchange_weak reloads current, so the loop ends either by claiming or once
  // another thread has claimed a value at or above this one. Example: claimed 5, Signal(7) claims
  // 7; a later Signal(6) returns false.
  while (value > current) {
    if (highest_claimed_.compare_exchange_weak(current, value)) return true;
  }
  return false;
}

HRESULT FenceImpl::SetEventOnCompletion(UINT64 value, HANDLE event) {
  if (event == nullptr) {
    // A null event blocks the caller until the value is reached; device loss counts as reached so
    // the wait cannot fail forever.
    VkResult waited = device_->WaitTimeline(semaphore_, value, UINT64_MAX);
    return waited == VK_SUCCESS || waited == VK_ERROR_DEVICE_LOST ? S_OK : E_FAIL;
  }
  // The lambdas hold a reference so the fence stays alive as long as the armed event may call
  // them.
  Ref<FenceImpl> self = Ref<FenceImpl>::Share(this);
  win32::detail::EventSource source;
  source.ready = [self, value] { return self->CurrentValue() >= value; };
  source.wait = [self, value](DWORD milliseconds) {
    // Milliseconds become nanoseconds: 5 ms gives 5,000,000; INFINITE waits without limit.
    UINT64 timeout =
        milliseconds == INFINITE ? UINT64_MAX : static_cast<UINT64>(milliseconds) * 1000000ull;
    VkResult waited = self->device()->WaitTimeline(self->semaphore(), value, timeout);
    return waited == VK_SUCCESS || waited == VK_ERROR_DEVICE_LOST;
  };
  return win32::detail::ArmEvent(event, std::move(source)) ? S_OK : E_INVALIDARG;
}

HRESULT FenceImpl::Signal(UINT64 value) {
  // Signalling the value the counter already holds is accepted as a no-op; any other unclaimable
  // value is E_INVALIDARG.
  if (!ClaimSignal(value)) return value == CurrentValue() ? S_OK : E_INVALIDARG;
  VkSemaphoreSignalInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
  info.semaphore = semaphore_;
  info.value = value;
  return vkSignalSemaphore(device_->vk(), &info) == VK_SUCCESS ? S_OK : E_FAIL;
}

// ---- Allocator ----

Ref<AllocatorImpl> AllocatorImpl::Create(DeviceImpl* device, D3D12_COMMAND_LIST_TYPE type) {
  auto allocator = Ref<AllocatorImpl>::Adopt(new AllocatorImpl(device));
  allocator->type_ = type;
  VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // No reset flag is set, so the buffers are only reset together, by vkResetCommandPool in Reset.
  info.queueFamilyIndex = device->queue_family();
  if (vkCreateCommandPool(device->vk(), &info, nullptr, &allocator->pool_) != VK_SUCCESS) {
    allocator->pool_ = VK_NULL_HANDLE;
    return nullptr;
  }
  return allocator;
}

AllocatorImpl::~AllocatorImpl() {
  if (pool_ == VK_NULL_HANDLE) return;
  // Commands of a submission that still runs must outlive it.
  if (last_progress_ != VK_NULL_HANDLE) {
    device_->WaitTimeline(last_progress_, last_value_, UINT64_MAX);
    device_->WaitQueueIdle();
  }
  scratch_.Destroy(device_.get());
  vkDestroyCommandPool(device_->vk(), pool_, nullptr);
}

HRESULT AllocatorImpl::Reset() {
  // A list still recording from this pool forbids reset.
  if (recording_) return E_FAIL;
  if (last_progress_ != VK_NULL_HANDLE) {
    UINT64 reached = 0;
    device_->Checked(vkGetSemaphoreCounterValue(device_->vk(), last_progress_, &reached));
    // The GPU has not finished the last submission from this pool; a lost device is not waited
    // for.
    if (reached < last_value_ && !device_->lost()) return E_FAIL;
  }
  if (vkResetCommandPool(device_->vk(), pool_, 0) != VK_SUCCESS) return E_FAIL;
  // Scratch memory is reused only after the GPU has finished the work that read it.
  scratch_.Reset();
  used_ = 0;
  last_queue_ = nullptr;
  last_progress_ = VK_NULL_HANDLE;
  last_value_ = 0;
  return S_OK;
}

VkCommandBuffer AllocatorImpl::BeginRecording() {
  if (recording_) return VK_NULL_HANDLE;
  // used_ counts buffers handed out since the last Reset, and a new one is allocated only when all
  // are taken. Example: with three buffers after Reset, three recordings reuse them and the fourth
  // allocates.
  if (used_ == buffers_.size()) {
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device_->vk(), &info, &buffer) != VK_SUCCESS) {
      return VK_NULL_HANDLE;
    }
    buffers_.push_back(buffer);
  }
  VkCommandBuffer buffer = buffers_[used_++];
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkBeginCommandBuffer(buffer, &begin) != VK_SUCCESS) return VK_NULL_HANDLE;
  recording_ = true;
  return buffer;
}

void AllocatorImpl::MarkSubmitted(VkSemaphore progress, UINT64 value, Ref<QueueImpl> queue) {
  // Holding the queue keeps its progress semaphore alive for the wait in the destructor and in
  // Reset.
  last_queue_ = std::move(queue);
  last_progress_ = progress;
  last_value_ = value;
}

// ---- Queue ----

Ref<QueueImpl> QueueImpl::Create(DeviceImpl* device, const D3D12_COMMAND_QUEUE_DESC& desc) {
  auto queue = Ref<QueueImpl>::Adopt(new QueueImpl(device));
  queue->desc_ = desc;
  queue->progress_ = CreateTimeline(device->vk(), 0);
  if (queue->progress_ == VK_NULL_HANDLE) return nullptr;
  return queue;
}

QueueImpl::~QueueImpl() {
  if (progress_ == VK_NULL_HANDLE) return;
  // Waits for the last batch this queue submitted before destroying its progress semaphore.
  device_->WaitTimeline(progress_, progress_value_, UINT64_MAX);
  device_->WaitQueueIdle();
  vkDestroySemaphore(device_->vk(), progress_, nullptr);
}

UINT64 QueueImpl::SubmitBatch(const std::vector<VkCommandBuffer>& buffers, FenceImpl* fence,
                              UINT64 fence_value) {
  // Each batch waits for the one before on this queue, so that work runs in
  // submission order as on a Direct3D queue.
  std::vector<VkSemaphoreSubmitInfo> waits;
  // A value of 0 means nothing was submitted yet. Example: the first batch signals 1; the second
  // waits for 1 and signals 2.
  if (progress_value_ > 0) {
    VkSemaphoreSubmitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    wait.semaphore = progress_;
    wait.value = progress_value_;
    wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    waits.push_back(wait);
  }
  // Waits queued by Wait are attached to this batch only.
  for (const auto& [waited, value] : pending_waits_) {
    VkSemaphoreSubmitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    wait.semaphore = waited->semaphore();
    wait.value = value;
    wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    waits.push_back(wait);
  }
  std::vector<VkSemaphoreSubmitInfo> signals;
  VkSemaphoreSubmitInfo progress{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  progress.semaphore = progress_;
  progress.value = progress_value_ + 1;
  progress.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  signals.push_back(progress);
  if (fence != nullptr) {
    // The fence is signalled by the same batch at the same stage as the progress value.
    VkSemaphoreSubmitInfo signal = progress;
    signal.semaphore = fence->semaphore();
    signal.value = fence_value;
    signals.push_back(signal);
  }
  std::vector<VkCommandBufferSubmitInfo> commands;
  for (VkCommandBuffer buffer : buffers) {
    VkCommandBufferSubmitInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    info.commandBuffer = buffer;
    commands.push_back(info);
  }
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.waitSemaphoreInfoCount = static_cast<uint32_t>(waits.size());
  submit.pWaitSemaphoreInfos = waits.data();
  submit.commandBufferInfoCount = static_cast<uint32_t>(commands.size());
  submit.pCommandBufferInfos = commands.data();
  submit.signalSemaphoreInfoCount = static_cast<uint32_t>(signals.size());
  submit.pSignalSemaphoreInfos = signals.data();
  // On failure the progress value stays and the queued waits are kept for the next batch; the
  // previous value is returned.
  if (device_->Submit(submit) != VK_SUCCESS) return progress_value_;
  pending_waits_.clear();
  return ++progress_value_;
}

void QueueImpl::ExecuteCommandLists(UINT num_lists, ID3D12CommandList* const* lists) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<VkCommandBuffer> buffers;
  std::vector<CommandListImpl*> submitted;
  for (UINT i = 0; i < num_lists; ++i) {
    auto* list = dynamic_cast<CommandListImpl*>(lists[i]);
    // Direct3D removes the device for an open list; here it is left out.
    if (list == nullptr || list->is_open() || list->command_buffer() == VK_NULL_HANDLE) continue;
    buffers.push_back(list->command_buffer());
    submitted.push_back(list);
  }
  // With no eligible list nothing is submitted and no allocator is marked.
  if (buffers.empty()) return;
  UINT64 value = SubmitBatch(buffers, nullptr, 0);
  for (CommandListImpl* list : submitted) {
    // Every allocator of this batch must see the queue reach the same value before it can be
    // reset.
    list->allocator()->MarkSubmitted(progress_, value, Ref<QueueImpl>::Share(this));
  }
}

HRESULT QueueImpl::Signal(ID3D12Fence* fence, UINT64 value) {
  auto* impl = dynamic_cast<FenceImpl*>(fence);
  if (impl == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  // Claiming before submitting keeps GPU signals rising; unlike FenceImpl::Signal, the current
  // value is also refused here.
  if (!impl->ClaimSignal(value)) return E_INVALIDARG;
  // An empty batch still waits on the previous one, so the fence is signalled only after all
  // earlier work on this queue.
  SubmitBatch({}, impl, value);
  return S_OK;
}

HRESULT QueueImpl::Wait(ID3D12Fence* fence, UINT64 value) {
  auto* impl = dynamic_cast<FenceImpl*>(fence);
  if (impl == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing is submitted here; the fence is held until the next successful batch clears the list.
  pending_waits_.emplace_back(Ref<FenceImpl>::Share(impl), value);
  return S_OK;
}

}  // namespace d3d12_impl
