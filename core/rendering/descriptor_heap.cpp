/*
 * Wraps one Direct3D 12 descriptor heap and hands out its slots in order. Create records the
 * description and device and builds the heap. Each Create*View call checks for room and a matching
 * heap type, writes the descriptor at slot current_allocations_ and returns that slot as the
 * view's id before advancing. Handles are computed from ids on request. Clear rebuilds the heap
 * from the stored description and numbers from zero again, so ids issued earlier then name new
 * descriptors.
 */
#include "core/rendering/descriptor_heap.h"

#include <iostream>

#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"
#include "platform/win32/debugapi.h"

namespace brisnel {
namespace {

// Runs when there is no heap to release: the message goes to standard output and the debugger
// channel, then execution breaks into the debugger.
void ReportNothingToRelease() {
  std::cout << "Couldn't guarantee release of object" << std::endl;
  OutputDebugStringA("Couldn't guarantee release of object");
  DebugBreak();
}

}  // namespace

DescriptorHeap::DescriptorHeap()
    : heap_(nullptr),
      heap_desc_{},
      device_(nullptr),
      current_allocations_(0),
      descriptor_size_(0) {}

DescriptorHeap::~DescriptorHeap() {
  if (heap_ != nullptr) {
    heap_->Release();
    heap_ = nullptr;
  } else {
    ReportNothingToRelease();
  }
}

void DescriptorHeap::Create(D3D12_DESCRIPTOR_HEAP_TYPE type, D3D12_DESCRIPTOR_HEAP_FLAGS flags,
                            std::uint32_t num_descriptors) {
  // The device and description are kept so that Clear can make the same heap again without
  // arguments.
  device_ = &GetRenderer()->GetDevice();
  heap_desc_ = {type, num_descriptors, flags, 0};
  ID3D12Device* device = device_->GetDevice();
  // Without a device the heap stays null, and CanAllocate refuses every later view.
  if (device == nullptr) return;
  ReportIfFailed(device->CreateDescriptorHeap(&heap_desc_, IID_PPV_ARGS(&heap_)));
  // The slot stride depends on heap type and device, so it is queried once here; both handle
  // getters multiply ids by it.
  descriptor_size_ = device->GetDescriptorHandleIncrementSize(type);
}

void DescriptorHeap::Clear() {
  if (heap_ != nullptr) {
    heap_->Release();
    heap_ = nullptr;
  } else {
    ReportNothingToRelease();
  }
  // Counting restarts at zero whether or not a new heap is made; the stride from Create still
  // applies because the type is unchanged.
  current_allocations_ = 0;
  ID3D12Device* device = device_ != nullptr ? device_->GetDevice() : nullptr;
  if (device != nullptr) {
    ReportIfFailed(device->CreateDescriptorHeap(&heap_desc_, IID_PPV_ARGS(&heap_)));
  }
}

bool DescriptorHeap::HasRoom() {
  BRISNEL_ASSERT(current_allocations_ + 1 <= heap_desc_.NumDescriptors);
  // The test is returned as well as asserted, so the refusal through CanAllocate does not depend
  // on the assertion.
  return current_allocations_ + 1 <= heap_desc_.NumDescriptors;
}

bool DescriptorHeap::CanAllocate(bool room, bool right_type) {
  // A view past the end or in a heap of another type would write outside
  // the heap or be unusable; it is not made.
  return room && right_type && heap_ != nullptr && device_ != nullptr &&
         device_->GetDevice() != nullptr;
}

std::uint32_t DescriptorHeap::CreateConstantBufferView(
    const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc) {
  const bool room = HasRoom();
  BRISNEL_ASSERT(heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  // When refused, no descriptor is written and the count stays put; the returned value is the next
  // unused slot.
  if (!CanAllocate(room, heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV))
    return current_allocations_;
  device_->GetDevice()->CreateConstantBufferView(desc, GetCPUHandle(current_allocations_));
  // Returns the slot just written, then advances: a heap's first view gets id 0, the next 1, and
  // so on.
  return current_allocations_++;
}

std::uint32_t DescriptorHeap::CreateShaderResourceView(
    ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc) {
  const bool room = HasRoom();
  BRISNEL_ASSERT(heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  if (!CanAllocate(room, heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV))
    return current_allocations_;
  device_->GetDevice()->CreateShaderResourceView(resource, desc,
                                                 GetCPUHandle(current_allocations_));
  return current_allocations_++;
}

std::uint32_t DescriptorHeap::CreateUnorderedAccessView(
    ID3D12Resource* resource, ID3D12Resource* counter,
    const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc) {
  const bool room = HasRoom();
  BRISNEL_ASSERT(heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  if (!CanAllocate(room, heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV))
    return current_allocations_;
  device_->GetDevice()->CreateUnorderedAccessView(resource, counter, desc,
                                                  GetCPUHandle(current_allocations_));
  return current_allocations_++;
}

std::uint32_t DescriptorHeap::CreateRenderTargetView(ID3D12Resource* resource,
                                                     const D3D12_RENDER_TARGET_VIEW_DESC* desc) {
  const bool room = HasRoom();
  BRISNEL_ASSERT(heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  if (!CanAllocate(room, heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV))
    return current_allocations_;
  device_->GetDevice()->CreateRenderTargetView(resource, desc, GetCPUHandle(current_allocations_));
  return current_allocations_++;
}

std::uint32_t DescriptorHeap::CreateDepthStencilView(ID3D12Resource* resource,
                                                     const D3D12_DEPTH_STENCIL_VIEW_DESC* desc) {
  const bool room = HasRoom();
  BRISNEL_ASSERT(heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
  if (!CanAllocate(room, heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV))
    return current_allocations_;
  device_->GetDevice()->CreateDepthStencilView(resource, desc, GetCPUHandle(current_allocations_));
  return current_allocations_++;
}

std::uint32_t DescriptorHeap::CreateSampler(const D3D12_SAMPLER_DESC* desc) {
  const bool room = HasRoom();
  BRISNEL_ASSERT(heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  if (!CanAllocate(room, heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER))
    return current_allocations_;
  device_->GetDevice()->CreateSampler(desc, GetCPUHandle(current_allocations_));
  return current_allocations_++;
}

D3D12_CPU_DESCRIPTOR_HANDLE DescriptorHeap::GetCPUHandle(std::uint32_t id) {
  D3D12_CPU_DESCRIPTOR_HANDLE handle{0};
  if (heap_ != nullptr) handle = heap_->GetCPUDescriptorHandleForHeapStart();
  // A slot lies at start plus id times stride: with a 32-byte stride, id 3 is 96 bytes past the
  // start. Without a heap the offset is added to zero.
  handle.ptr += static_cast<std::uint32_t>(id * descriptor_size_);
  return handle;
}

D3D12_GPU_DESCRIPTOR_HANDLE DescriptorHeap::GetGPUHandle(std::uint32_t id) {
  // Only ids already handed out may become GPU handles.
  BRISNEL_ASSERT(id < current_allocations_);
  D3D12_GPU_DESCRIPTOR_HANDLE handle{0};
  if (heap_ != nullptr) handle = heap_->GetGPUDescriptorHandleForHeapStart();
  handle.ptr += static_cast<std::uint32_t>(id * descriptor_size_);
  return handle;
}

}  // namespace brisnel
