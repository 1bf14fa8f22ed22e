// The direct queue, allocator, list and fence that the Direct3D 12 stand-in
// benchmarks record and submit through, made and released once per benchmark.
#pragma once

#include "platform/d3d12/d3d12.h"

namespace bench {

struct StandInQueue {
  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Fence* fence = nullptr;
  UINT64 fence_value = 0;

  // False when any of the objects could not be made.
  bool Create() {
    if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) {
      return false;
    }
    D3D12_COMMAND_QUEUE_DESC queue_desc{D3D12_COMMAND_LIST_TYPE_DIRECT, 0,
                                        D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue));
    device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator));
    device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                              IID_PPV_ARGS(&list));
    if (list != nullptr) list->Close();
    device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence));
    return queue != nullptr && allocator != nullptr && list != nullptr && fence != nullptr;
  }

  // Starts a fresh recording on the list.
  void Begin() {
    allocator->Reset();
    list->Reset(allocator, nullptr);
  }

  // Closes the list, submits it and waits until the GPU has run it.
  void SubmitAndWait() {
    list->Close();
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
    queue->Signal(fence, ++fence_value);
    fence->SetEventOnCompletion(fence_value, nullptr);
  }

  ~StandInQueue() {
    if (fence != nullptr) fence->Release();
    if (list != nullptr) list->Release();
    if (allocator != nullptr) allocator->Release();
    if (queue != nullptr) queue->Release();
    if (device != nullptr) device->Release();
  }
};

}  // namespace bench
