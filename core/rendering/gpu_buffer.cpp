/*
 * Creates GPU buffers in default-heap memory and their shader views. GpuBuffer::Create releases
 * any earlier resource, sizes the buffer as element count times element size, makes the resource
 * and uploads any initial data. It then names the resource and calls the virtual
 * CreateDerivedViews, where each buffer kind makes its SRV and UAV in the shared view heap, or
 * none when RoomForViews finds too few free slots. Vertex and index buffer views come from the
 * stored GPU address and use no heap slot.
 */
#include "core/rendering/gpu_buffer.h"

#include "core/rendering/command_context.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"

namespace brisnel {
namespace {

// Nothing draws through a buffer's views (meshes bind their buffers by
// address), so once the view heap is down to what is kept for textures a
// buffer goes without them instead of filling it.
bool RoomForViews(std::uint32_t count) {
  // A buffer wanting count views needs that many free slots beyond INTERFACE_VIEW_RESERVE: with
  // reserve + 3 free, a byte-address buffer gets both its views but a structured buffer, needing
  // four, gets none.
  return GetCbvSrvUavHeap()->GetFreeCount() >= Renderer::INTERFACE_VIEW_RESERVE + count;
}

}  // namespace

// View ids start at the all-ones value and keep it when views are skipped; unordered access is
// allowed because each CreateDerivedViews here makes a UAV, which the resource must permit.
GpuBuffer::GpuBuffer()
    : uav_id_(static_cast<std::uint32_t>(-1)),
      srv_id_(static_cast<std::uint32_t>(-1)),
      element_count_(0),
      element_size_(0),
      buffer_size_(0),
      resource_flags_(D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) {}

void GpuBuffer::Create(const std::wstring& name, std::uint32_t num_elements,
                       std::uint32_t element_size, const void* initial_data) {
  // A buffer made again lets go of its earlier resource (the virtual
  // Destroy of a buffer releases nothing).
  GpuResource::Destroy();
  element_count_ = num_elements;
  element_size_ = element_size;
  // For example, 100 elements of 16 bytes give a 1600-byte buffer.
  buffer_size_ = num_elements * element_size;
  usage_state_ = D3D12_RESOURCE_STATE_COMMON;
  D3D12_RESOURCE_DESC desc = DescribeBuffer();
  D3D12_HEAP_PROPERTIES heap_properties{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                        D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  ID3D12Device* device = GetRenderer()->GetDevice().GetDevice();
  // With no device or a zero size, no resource and no views are made.
  if (device == nullptr || buffer_size_ == 0) return;
  if (ReportIfFailed(device->CreateCommittedResource(&heap_properties, D3D12_HEAP_FLAG_NONE, &desc,
                                                     usage_state_, nullptr,
                                                     IID_PPV_ARGS(&resource_))) ||
      resource_ == nullptr) {
    // Clears the pointer so that nothing after a failed creation treats it as a resource.
    resource_ = nullptr;
    return;
  }
  gpu_virtual_address_ = resource_->GetGPUVirtualAddress();
  if (initial_data != nullptr) {
    // Initial data is copied with the whole buffer size and offset 0, after the resource exists
    // and before any view is made.
    CommandContext::InitializeBuffer(*this, initial_data, buffer_size_, false, 0);
  }
  resource_->SetName(name.c_str());
  CreateDerivedViews();
}

D3D12_RESOURCE_DESC GpuBuffer::DescribeBuffer() {
  BRISNEL_ASSERT(buffer_size_ != 0);
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  // Alignment 0 lets Direct3D pick the default; a buffer must be row-major with an unknown format,
  // and its width is its byte size.
  desc.Alignment = 0;
  desc.Width = buffer_size_;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc = {1, 0};
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  desc.Flags = resource_flags_;
  return desc;
}

D3D12_VERTEX_BUFFER_VIEW GpuBuffer::VertexBufferView(std::uint32_t base_vertex_index) const {
  // The view runs from the given vertex to the end: with 32-byte elements in a 320-byte buffer,
  // base 4 gives offset 128, size 192 and stride 32.
  std::uint32_t offset = base_vertex_index * element_size_;
  return VertexBufferView(offset, buffer_size_ - offset, element_size_);
}

D3D12_VERTEX_BUFFER_VIEW GpuBuffer::VertexBufferView(std::uint32_t offset, std::uint32_t size,
                                                     std::uint32_t stride) const {
  return {gpu_virtual_address_ + offset, size, stride};
}

D3D12_INDEX_BUFFER_VIEW GpuBuffer::IndexBufferView(std::uint32_t start_index) const {
  std::uint32_t offset = start_index * element_size_;
  // Index width follows element size: 4-byte elements give 32-bit indices, any other size 16-bit.
  // With 2-byte elements, start index 6 begins 12 bytes in.
  return IndexBufferView(offset, buffer_size_ - offset, element_size_ == 4);
}

D3D12_INDEX_BUFFER_VIEW GpuBuffer::IndexBufferView(std::uint32_t offset, std::uint32_t size,
                                                   bool b32_bit) const {
  return {gpu_virtual_address_ + offset, size,
          b32_bit ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT};
}

void ByteAddressBuffer::CreateDerivedViews() {
  if (!RoomForViews(2)) return;
  D3D12_SHADER_RESOURCE_VIEW_DESC srv_desc{};
  srv_desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  srv_desc.Format = DXGI_FORMAT_R32_TYPELESS;
  srv_desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srv_desc.Buffer.FirstElement = 0;
  // Raw views count 32-bit words, so a 256-byte buffer shows 64 elements, and they need the
  // R32_TYPELESS format with the raw flag.
  srv_desc.Buffer.NumElements = buffer_size_ / 4;
  srv_desc.Buffer.StructureByteStride = 0;
  srv_desc.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
  DescriptorHeap* heap = GetCbvSrvUavHeap();
  srv_id_ = heap->CreateShaderResourceView(resource_, &srv_desc);

  D3D12_UNORDERED_ACCESS_VIEW_DESC uav_desc{};
  uav_desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  uav_desc.Format = DXGI_FORMAT_R32_TYPELESS;
  uav_desc.Buffer.FirstElement = 0;
  uav_desc.Buffer.NumElements = buffer_size_ / 4;
  uav_desc.Buffer.StructureByteStride = 0;
  uav_desc.Buffer.CounterOffsetInBytes = 0;
  uav_desc.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
  uav_id_ = heap->CreateUnorderedAccessView(resource_, nullptr, &uav_desc);
}

// The counter buffer goes first, then this buffer's own resource through the base Destroy.
void StructuredBuffer::Destroy() {
  counter_buffer_.Destroy();
  GpuResource::Destroy();
}

void StructuredBuffer::CreateDerivedViews() {
  // Its own two views and the two of its counter.
  if (!RoomForViews(4)) return;
  D3D12_SHADER_RESOURCE_VIEW_DESC srv_desc{};
  srv_desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  srv_desc.Format = DXGI_FORMAT_UNKNOWN;
  srv_desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srv_desc.Buffer.FirstElement = 0;
  srv_desc.Buffer.NumElements = element_count_;
  // Structured views take no format; the element size is the stride, so element i begins at i *
  // element_size_.
  srv_desc.Buffer.StructureByteStride = element_size_;
  srv_desc.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_NONE;
  DescriptorHeap* heap = GetCbvSrvUavHeap();
  srv_id_ = heap->CreateShaderResourceView(resource_, &srv_desc);

  // The counter is one 4-byte element and must exist before the UAV below names its resource as
  // the counter.
  counter_buffer_.Create(L"StructuredBuffer::Counter", 1, 4);

  D3D12_UNORDERED_ACCESS_VIEW_DESC uav_desc{};
  uav_desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  uav_desc.Format = DXGI_FORMAT_UNKNOWN;
  uav_desc.Buffer.FirstElement = 0;
  uav_desc.Buffer.NumElements = element_count_;
  uav_desc.Buffer.StructureByteStride = element_size_;
  uav_desc.Buffer.CounterOffsetInBytes = 0;
  uav_desc.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_NONE;
  uav_id_ = heap->CreateUnorderedAccessView(resource_, counter_buffer_.GetResource(), &uav_desc);
}

std::uint32_t& StructuredBuffer::GetCounterSRV(CommandContext& context) {
  // The transition is recorded on the given context before the id is returned, so the id belongs
  // to work recorded on that context afterwards.
  context.TransitionResource(counter_buffer_, D3D12_RESOURCE_STATE_GENERIC_READ);
  return counter_buffer_.GetSRV();
}

std::uint32_t& StructuredBuffer::GetCounterUAV(CommandContext& context) {
  context.TransitionResource(counter_buffer_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  return counter_buffer_.GetUAV();
}

void TypedBuffer::CreateDerivedViews() {
  if (!RoomForViews(2)) return;
  D3D12_SHADER_RESOURCE_VIEW_DESC srv_desc{};
  srv_desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  // Typed views read each of element_count_ elements through data_format_, with no stride.
  srv_desc.Format = data_format_;
  srv_desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srv_desc.Buffer.FirstElement = 0;
  srv_desc.Buffer.NumElements = element_count_;
  srv_desc.Buffer.StructureByteStride = 0;
  srv_desc.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_NONE;
  DescriptorHeap* heap = GetCbvSrvUavHeap();
  srv_id_ = heap->CreateShaderResourceView(resource_, &srv_desc);

  D3D12_UNORDERED_ACCESS_VIEW_DESC uav_desc{};
  uav_desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  uav_desc.Format = data_format_;
  uav_desc.Buffer.FirstElement = 0;
  uav_desc.Buffer.NumElements = element_count_;
  uav_desc.Buffer.StructureByteStride = 0;
  uav_desc.Buffer.CounterOffsetInBytes = 0;
  uav_desc.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_NONE;
  uav_id_ = heap->CreateUnorderedAccessView(resource_, nullptr, &uav_desc);
}

}  // namespace brisnel
