// Buffers in GPU memory: one committed buffer on the default heap, described
// as elements of one size, with views in the shader-visible heap. The kinds
// differ in their views: raw words, structured elements with a counter, or
// typed elements.
#pragma once

#include <cstdint>
#include <string>

#include "core/rendering/gpu_resource.h"

namespace brisnel {

class CommandContext;

class GpuBuffer : public GpuResource {
 public:
  GpuBuffer();

  // Makes the resource, uploads the data (if any; blocking), names it and
  // creates the views. After a failed creation the buffer stays without a
  // resource and without views.
  void Create(const std::wstring& name, std::uint32_t num_elements, std::uint32_t element_size,
              const void* initial_data = nullptr);
  D3D12_RESOURCE_DESC DescribeBuffer();

  virtual void Destroy() {}
  virtual void CreateDerivedViews() = 0;

  std::uint32_t& GetSRV() { return srv_id_; }
  std::uint32_t& GetUAV() { return uav_id_; }
  std::uint32_t GetElementCount() const { return element_count_; }
  std::uint32_t GetElementSize() const { return element_size_; }
  std::uint32_t GetBufferSize() const { return buffer_size_; }

  D3D12_VERTEX_BUFFER_VIEW VertexBufferView(std::uint32_t base_vertex_index = 0) const;
  D3D12_VERTEX_BUFFER_VIEW VertexBufferView(std::uint32_t offset, std::uint32_t size,
                                            std::uint32_t stride) const;
  D3D12_INDEX_BUFFER_VIEW IndexBufferView(std::uint32_t start_index = 0) const;
  D3D12_INDEX_BUFFER_VIEW IndexBufferView(std::uint32_t offset, std::uint32_t size,
                                          bool b32_bit) const;

 protected:
  std::uint32_t uav_id_;
  std::uint32_t srv_id_;
  std::uint32_t element_count_;
  std::uint32_t element_size_;
  std::uint32_t buffer_size_;
  D3D12_RESOURCE_FLAGS resource_flags_;
};

class ByteAddressBuffer : public GpuBuffer {
 public:
  void CreateDerivedViews() override;
};

class StructuredBuffer : public GpuBuffer {
 public:
  void Destroy() override;
  void CreateDerivedViews() override;

  ByteAddressBuffer& GetCounterBuffer() { return counter_buffer_; }
  std::uint32_t& GetCounterSRV(CommandContext& context);
  std::uint32_t& GetCounterUAV(CommandContext& context);

 private:
  ByteAddressBuffer counter_buffer_;
};

class TypedBuffer : public GpuBuffer {
 public:
  TypedBuffer() : data_format_(DXGI_FORMAT_UNKNOWN) {}
  explicit TypedBuffer(DXGI_FORMAT format) : data_format_(format) {}
  void CreateDerivedViews() override;

 private:
  DXGI_FORMAT data_format_;
};

}  // namespace brisnel
