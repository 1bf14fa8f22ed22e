// An array of records of type T in CPU-visible upload memory, mapped for its
// whole life: the CPU writes element i, the GPU reads it at its address.
// Made as constant buffers, elements are 256-byte aligned.
#pragma once

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/log.h"
#include "platform/d3d12/d3d12.h"
#include "platform/win32/debugapi.h"

namespace brisnel {

// T must be trivially copyable, since CopyData copies it with memcpy.
template <class T>
class UploadBuffer {
 public:
  UploadBuffer(std::uint32_t element_count, bool is_constant_buffer)
      : upload_buffer_(nullptr),
        mapped_data_(nullptr),
        element_byte_size_(static_cast<std::uint32_t>(sizeof(T))),
        element_count_(element_count) {
    // Rounds up to the next multiple of 256: a 192-byte ObjectConstants takes 256 bytes per
    // element and a 432-byte PassConstants takes 512.
    if (is_constant_buffer) element_byte_size_ = (element_byte_size_ + 255) & ~255u;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Alignment = 0;
    // The width is computed in 64 bits, so a large count times the element size cannot wrap.
    desc.Width = static_cast<std::uint64_t>(element_count) * element_byte_size_;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc = {1, 0};
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    desc.Flags = D3D12_RESOURCE_FLAG_NONE;
    // An upload heap is CPU-writable and GPU-readable; the node masks select the single GPU.
    D3D12_HEAP_PROPERTIES heap_properties{D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                          D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    ID3D12Device* device = GetRenderer()->GetDevice().GetDevice();
    // Without a device, or if creation fails, the buffer holds no resource, and CopyData refuses
    // every write.
    if (device == nullptr) return;
    if (ReportIfFailed(device->CreateCommittedResource(&heap_properties, D3D12_HEAP_FLAG_NONE,
                                                       &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                                       nullptr, IID_PPV_ARGS(&upload_buffer_))) ||
        upload_buffer_ == nullptr) {
      upload_buffer_ = nullptr;
      return;
    }
    void* mapped = nullptr;
    // A failed map leaves mapped_data_ null, so CopyData refuses writes while the resource itself
    // still exists.
    if (!ReportIfFailed(upload_buffer_->Map(0, nullptr, &mapped))) {
      mapped_data_ = static_cast<std::uint8_t*>(mapped);
    }
  }

  // Unmaps before the final release; a buffer that never got a resource reports and breaks into
  // the debugger instead.
  ~UploadBuffer() {
    if (upload_buffer_ != nullptr) {
      upload_buffer_->Unmap(0, nullptr);
      upload_buffer_->Release();
      upload_buffer_ = nullptr;
    } else {
      std::cout << "Couldn't guarantee release of object" << std::endl;
      OutputDebugStringA("Couldn't guarantee release of object");
      DebugBreak();
    }
  }

  UploadBuffer(const UploadBuffer&) = delete;
  UploadBuffer& operator=(const UploadBuffer&) = delete;

  // Writes past the last element would land outside the buffer: they are
  // refused with a log line.
  void CopyData(std::uint32_t element_index, const T& data) {
    if (element_index >= element_count_ || mapped_data_ == nullptr) {
      Log("UploadBuffer: element " + std::to_string(element_index) + " is not in a buffer of " +
          std::to_string(mapped_data_ != nullptr ? element_count_ : 0) + " elements");
      return;
    }
    std::memcpy(mapped_data_ + static_cast<std::size_t>(element_index) * element_byte_size_, &data,
                sizeof(T));
  }

  D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress(std::uint32_t element_index) const {
    if (upload_buffer_ == nullptr) return 0;
    // Element i begins at i times the padded size: element 3 of a 256-byte-stride buffer is at
    // base + 768. An index past the end is not checked here.
    return upload_buffer_->GetGPUVirtualAddress() +
           static_cast<std::uint32_t>(element_index * element_byte_size_);
  }

  ID3D12Resource* GetResource() const { return upload_buffer_; }
  std::uint32_t GetElementByteSize() const { return element_byte_size_; }

 private:
  ID3D12Resource* upload_buffer_;
  std::uint8_t* mapped_data_;
  std::uint32_t element_byte_size_;
  std::uint32_t element_count_;
};

}  // namespace brisnel
