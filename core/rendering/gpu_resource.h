// The base of every GPU resource: owns one Direct3D 12 resource, records the
// state it will be in once the recorded work has run, and caches its GPU
// virtual address.
#pragma once

#include "core/utilities/assert.h"
#include "platform/d3d12/d3d12.h"

namespace brisnel {

class GpuResource {
 public:
  GpuResource()
      : resource_(nullptr),
        usage_state_(D3D12_RESOURCE_STATE_COMMON),
        transitioning_state_(static_cast<D3D12_RESOURCE_STATES>(-1)),
        gpu_virtual_address_(0) {}
  GpuResource(ID3D12Resource* resource, D3D12_RESOURCE_STATES current_state)
      : resource_(resource),
        usage_state_(current_state),
        transitioning_state_(static_cast<D3D12_RESOURCE_STATES>(-1)),
        gpu_virtual_address_(resource != nullptr ? resource->GetGPUVirtualAddress() : 0) {}
  virtual ~GpuResource() { Destroy(); }

  // Copies hold no reference of their own, so only an empty holder may be
  // copied: a second holder of the same resource would release it twice.
  GpuResource(const GpuResource& other) : GpuResource() { *this = other; }
  GpuResource& operator=(const GpuResource& other) {
    BRISNEL_ASSERT(other.resource_ == nullptr &&
                   "Only a GpuResource without a resource may be copied");
    if (other.resource_ != nullptr) return *this;
    resource_ = nullptr;
    usage_state_ = other.usage_state_;
    transitioning_state_ = other.transitioning_state_;
    gpu_virtual_address_ = other.gpu_virtual_address_;
    return *this;
  }

  void Destroy() {
    if (resource_ != nullptr) {
      resource_->Release();
      resource_ = nullptr;
    }
  }

  ID3D12Resource* GetResource() const { return resource_; }
  D3D12_GPU_VIRTUAL_ADDRESS GetGpuVirtualAddress() const { return gpu_virtual_address_; }
  D3D12_RESOURCE_STATES GetUsageState() const { return usage_state_; }

 protected:
  friend class CommandContext;

  ID3D12Resource* resource_;
  D3D12_RESOURCE_STATES usage_state_;
  D3D12_RESOURCE_STATES transitioning_state_;
  D3D12_GPU_VIRTUAL_ADDRESS gpu_virtual_address_;
};

}  // namespace brisnel
