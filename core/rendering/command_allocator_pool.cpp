/*
 * Hands out command allocators for one list type, reusing a returned one once the GPU has passed
 * its submission's fence and creating a new one otherwise. DiscardAllocator queues an allocator
 * with the fence value of its submission, and RequestAllocator looks only at the front of that
 * FIFO queue. The vector holds every allocator ever created and releases them all on destruction.
 */
#include "core/rendering/command_allocator_pool.h"

#include <cwchar>

#include "core/rendering/failed_result.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

CommandAllocatorPool::CommandAllocatorPool(D3D12_COMMAND_LIST_TYPE type)
    : command_list_type_(type) {}

CommandAllocatorPool::~CommandAllocatorPool() {
  for (ID3D12CommandAllocator* allocator : allocator_pool_) allocator->Release();
  allocator_pool_.clear();
  ready_allocators_ = {};
}

ID3D12CommandAllocator* CommandAllocatorPool::RequestAllocator(
    std::uint64_t completed_fence_value) {
  if (!ready_allocators_.empty()) {
    auto& [fence_value, allocator] = ready_allocators_.front();
    // If the front entry has fence 7 and the completed value is 6, the GPU may still be reading
    // it, so a new allocator is made instead.
    if (fence_value <= completed_fence_value) {
      ID3D12CommandAllocator* ready = allocator;
      ReportIfFailed(ready->Reset());
      ready_allocators_.pop();
      return ready;
    }
  }
  ID3D12Device* device = GetRenderer()->GetDevice().GetDevice();
  if (device == nullptr) return nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  if (ReportIfFailed(
          device->CreateCommandAllocator(command_list_type_, IID_PPV_ARGS(&allocator))) ||
      allocator == nullptr) {
    return nullptr;
  }
  wchar_t AllocatorName[32];
  // The index is the count taken before the push, so the first allocator is named
  // "CommandAllocator 0".
  std::swprintf(AllocatorName, 32, L"CommandAllocator %zu", allocator_pool_.size());
  allocator->SetName(AllocatorName);
  allocator_pool_.push_back(allocator);
  return allocator;
}

void CommandAllocatorPool::DiscardAllocator(std::uint64_t fence_value,
                                            ID3D12CommandAllocator* allocator) {
  ready_allocators_.emplace(fence_value, allocator);
}

}  // namespace brisnel
