// One Direct3D 12 descriptor heap whose slots are handed out one after the
// other; a descriptor is known by its id (its index), and handles are
// computed from the id when needed.
#pragma once

#include <cstdint>

#include "platform/d3d12/d3d12.h"

namespace brisnel {

class GraphicsDevice;

class DescriptorHeap {
 public:
  DescriptorHeap();
  ~DescriptorHeap();
  DescriptorHeap(const DescriptorHeap&) = delete;
  DescriptorHeap& operator=(const DescriptorHeap&) = delete;

  void Create(D3D12_DESCRIPTOR_HEAP_TYPE type, D3D12_DESCRIPTOR_HEAP_FLAGS flags,
              std::uint32_t num_descriptors);
  // Forgets every view and makes the heap afresh.
  void Clear();

  std::uint32_t CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc);
  std::uint32_t CreateShaderResourceView(ID3D12Resource* resource,
                                         const D3D12_SHADER_RESOURCE_VIEW_DESC* desc);
  std::uint32_t CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                          const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc);
  std::uint32_t CreateRenderTargetView(ID3D12Resource* resource,
                                       const D3D12_RENDER_TARGET_VIEW_DESC* desc);
  std::uint32_t CreateDepthStencilView(ID3D12Resource* resource,
                                       const D3D12_DEPTH_STENCIL_VIEW_DESC* desc);
  std::uint32_t CreateSampler(const D3D12_SAMPLER_DESC* desc);

  D3D12_CPU_DESCRIPTOR_HANDLE GetCPUHandle(std::uint32_t id);
  D3D12_GPU_DESCRIPTOR_HANDLE GetGPUHandle(std::uint32_t id);
  ID3D12DescriptorHeap* GetHeap() const { return heap_; }
  std::uint32_t GetDescriptorSize() const { return descriptor_size_; }
  std::uint32_t GetAllocationCount() const { return current_allocations_; }
  // Slots still to be handed out; none without a heap. Callers whose views
  // depend on data ask first, so that a full heap never trips the assertion.
  std::uint32_t GetFreeCount() const {
    return heap_ != nullptr ? heap_desc_.NumDescriptors - current_allocations_ : 0;
  }

 private:
  // Asserts that a slot is left.
  bool HasRoom();
  // False when the view must not be made.
  bool CanAllocate(bool room, bool right_type);

  ID3D12DescriptorHeap* heap_;
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc_;
  GraphicsDevice* device_;
  std::uint32_t current_allocations_;
  std::uint32_t descriptor_size_;
};

}  // namespace brisnel
