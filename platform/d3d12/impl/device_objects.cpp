// The device's creation operations, views and copyable footprints.
#include <algorithm>

#include "platform/d3d12/impl/objects.h"

namespace d3d12_impl {
namespace {

// Only direct, compute and copy lists are accepted by the queue and allocator creators; any other
// type, bundles included, ends in E_INVALIDARG before anything is made.
bool ValidListType(D3D12_COMMAND_LIST_TYPE type) {
  return type == D3D12_COMMAND_LIST_TYPE_DIRECT || type == D3D12_COMMAND_LIST_TYPE_COMPUTE ||
         type == D3D12_COMMAND_LIST_TYPE_COPY;
}

// Rounds up to the next multiple of alignment, which must be nonzero; for example AlignUp(300,
// 256) is (300 + 255) / 256 * 256 = 512, while a value already on a multiple stays as it is.
UINT64 AlignUp(UINT64 value, UINT64 alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// dynamic_cast turns an object of another implementation into null, so such a resource is then
// treated as no resource at all.
ResourceImpl* AsResource(ID3D12Resource* resource) {
  return resource ? dynamic_cast<ResourceImpl*>(resource) : nullptr;
}

// Every view creator starts here. It finds the record behind the handle, sets its kind and stores
// the resource and counter as serial numbers rather than pointers, so that a later FindResource on
// a released resource finds nothing. Returns null when RecordAt refuses the handle for that heap
// type, and the caller then writes nothing.
DescriptorRecord* Prepare(DeviceImpl* device, D3D12_CPU_DESCRIPTOR_HANDLE dest,
                          D3D12_DESCRIPTOR_HEAP_TYPE heap_type, const char* use,
                          d3d12::testing::DescriptorKind kind, ID3D12Resource* resource,
                          ID3D12Resource* counter, bool has_desc) {
  DescriptorRecord* record = RecordAt(dest, heap_type, use);
  if (record == nullptr) return nullptr;
  record->kind = kind;
  record->device = device;
  ResourceImpl* r = AsResource(resource);
  ResourceImpl* c = AsResource(counter);
  // Serial 0 stands for no resource, both for a null argument and for an object that is not a
  // ResourceImpl.
  record->resource = r ? r->serial() : 0;
  record->counter = c ? c->serial() : 0;
  record->has_desc = has_desc;
  return record;
}

}  // namespace

HRESULT DeviceImpl::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid,
                                       void** queue) {
  // The out pointer is cleared first, so the caller sees null on every failure path below.
  if (queue) *queue = nullptr;
  if (desc == nullptr || !ValidListType(desc->Type)) return E_INVALIDARG;
  auto created = QueueImpl::Create(this, *desc);
  // A null result from Create is reported as E_OUTOFMEMORY.
  if (!created) return E_OUTOFMEMORY;
  return Hand(std::move(created), riid, queue);
}

HRESULT DeviceImpl::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                           void** allocator) {
  if (allocator) *allocator = nullptr;
  if (!ValidListType(type)) return E_INVALIDARG;
  auto created = AllocatorImpl::Create(this, type);
  if (!created) return E_OUTOFMEMORY;
  return Hand(std::move(created), riid, allocator);
}

// The node mask and the initial pipeline state are ignored; CommandListImpl::Create checks the
// type and allocator and gives its own HRESULT.
HRESULT DeviceImpl::CreateCommandList(UINT, D3D12_COMMAND_LIST_TYPE type,
                                      ID3D12CommandAllocator* allocator, ID3D12PipelineState*,
                                      REFIID riid, void** list) {
  if (list) *list = nullptr;
  Ref<CommandListImpl> created;
  HRESULT hr = CommandListImpl::Create(this, type, allocator, &created);
  if (FAILED(hr)) return hr;
  return Hand(std::move(created), riid, list);
}

HRESULT DeviceImpl::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid,
                                         void** heap) {
  if (heap) *heap = nullptr;
  // A type at or past NUM_TYPES, or a heap of zero descriptors, is refused.
  if (desc == nullptr || desc->Type >= D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES ||
      desc->NumDescriptors == 0) {
    return E_INVALIDARG;
  }
  // Render-target and depth-stencil heaps are never shader-visible.
  if ((desc->Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) &&
      (desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV ||
       desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV)) {
    return E_INVALIDARG;
  }
  return Hand(DescriptorHeapImpl::Create(this, *desc), riid, heap);
}

// Every heap type has the same stride, so descriptor i of a heap sits at base + i *
// DESCRIPTOR_STRIDE; OMSetRenderTargets and TableRecord rely on this.
UINT DeviceImpl::GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE) {
  return DESCRIPTOR_STRIDE;
}

void DeviceImpl::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                          D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  UINT64 offset = 0;
  // The buffer address is resolved now, and the record keeps the serial of the resource holding
  // it. An address in no reserved range records resource 0.
  ResourceImpl* resource = desc ? ResolveAddress(desc->BufferLocation, &offset) : nullptr;
  DescriptorRecord* record =
      Prepare(this, dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, "CreateConstantBufferView",
              d3d12::testing::DescriptorKind::ConstantBuffer, resource, nullptr, desc != nullptr);
  // The whole desc is kept, because the draw path reads BufferLocation and SizeInBytes again
  // through ResolveBufferDescriptor.
  if (record && desc) record->cbv = *desc;
}

void DeviceImpl::CreateShaderResourceView(ID3D12Resource* resource,
                                          const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                          D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  DescriptorRecord* record =
      Prepare(this, dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, "CreateShaderResourceView",
              d3d12::testing::DescriptorKind::ShaderResource, resource, nullptr, desc != nullptr);
  // With a null desc, has_desc stays false, and the draw path then falls back to the resource's
  // own format, mips or whole extent.
  if (record && desc) record->srv = *desc;
}

void DeviceImpl::CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                           const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                           D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  DescriptorRecord* record =
      Prepare(this, dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, "CreateUnorderedAccessView",
              d3d12::testing::DescriptorKind::UnorderedAccess, resource, counter, desc != nullptr);
  if (record && desc) record->uav = *desc;
}

void DeviceImpl::CreateRenderTargetView(ID3D12Resource* resource,
                                        const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  DescriptorRecord* record =
      Prepare(this, dest, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, "CreateRenderTargetView",
              d3d12::testing::DescriptorKind::RenderTarget, resource, nullptr, desc != nullptr);
  if (record && desc) record->rtv = *desc;
}

void DeviceImpl::CreateDepthStencilView(ID3D12Resource* resource,
                                        const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  DescriptorRecord* record =
      Prepare(this, dest, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, "CreateDepthStencilView",
              d3d12::testing::DescriptorKind::DepthStencil, resource, nullptr, desc != nullptr);
  if (record && desc) record->dsv = *desc;
}

void DeviceImpl::CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  // A sampler without a desc is ignored, and the record keeps whatever it held before.
  if (desc == nullptr) return;
  DescriptorRecord* record =
      Prepare(this, dest, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, "CreateSampler",
              d3d12::testing::DescriptorKind::Sampler, nullptr, nullptr, true);
  if (record) record->sampler = *desc;
}

HRESULT DeviceImpl::CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap_properties,
                                            D3D12_HEAP_FLAGS, const D3D12_RESOURCE_DESC* desc,
                                            D3D12_RESOURCE_STATES initial_state,
                                            const D3D12_CLEAR_VALUE* optimized_clear_value,
                                            REFIID riid, void** resource) {
  if (resource) *resource = nullptr;
  if (heap_properties == nullptr || desc == nullptr) return E_INVALIDARG;
  // The test hook is checked after the argument checks, so bad arguments still give E_INVALIDARG.
  if (ResourceCreationForcedToFail()) return E_OUTOFMEMORY;
  Ref<ResourceImpl> created;
  HRESULT hr = ResourceImpl::Create(this, *heap_properties, *desc, initial_state,
                                    optimized_clear_value, &created);
  if (FAILED(hr)) return hr;
  // When no out pointer is given, the resource is still made and S_FALSE is returned, so a caller
  // can check arguments without receiving an object.
  if (resource == nullptr) return S_FALSE;
  return Hand(std::move(created), riid, resource);
}

HRESULT DeviceImpl::CreateFence(UINT64 initial_value, D3D12_FENCE_FLAGS, REFIID riid,
                                void** fence) {
  if (fence) *fence = nullptr;
  // The fence flags are ignored; only the initial value is passed on.
  auto created = FenceImpl::Create(this, initial_value);
  if (!created) return E_OUTOFMEMORY;
  return Hand(std::move(created), riid, fence);
}

void DeviceImpl::GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first_subresource,
                                       UINT num_subresources, UINT64 base_offset,
                                       D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* num_rows,
                                       UINT64* row_size_in_bytes, UINT64* total_bytes) {
  // Marks each requested output invalid: offsets and sizes become UINT64_MAX, row counts UINT_MAX
  // and formats unknown. Null output arrays are skipped.
  auto invalid = [&] {
    for (UINT i = 0; i < num_subresources; ++i) {
      if (layouts) layouts[i] = {UINT64_MAX, {DXGI_FORMAT_UNKNOWN, 0, 0, 0, 0}};
      if (num_rows) num_rows[i] = UINT_MAX;
      if (row_size_in_bytes) row_size_in_bytes[i] = UINT64_MAX;
    }
    if (total_bytes) *total_bytes = UINT64_MAX;
  };
  if (desc == nullptr) return invalid();

  if (desc->Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    // A buffer has only subresource 0, so a later start or more than one subresource is invalid.
    if (first_subresource != 0 || num_subresources > 1) return invalid();
    if (num_subresources == 1) {
      if (layouts) {
        // The row pitch is the width rounded up to D3D12_TEXTURE_DATA_PITCH_ALIGNMENT; a 1000-byte
        // buffer gets a pitch of 1024.
        layouts[0] = {
            base_offset,
            {DXGI_FORMAT_UNKNOWN, static_cast<UINT>(desc->Width), 1, 1,
             static_cast<UINT>(AlignUp(desc->Width, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT))}};
      }
      if (num_rows) num_rows[0] = 1;
      if (row_size_in_bytes) row_size_in_bytes[0] = desc->Width;
    }
    // Asking for zero subresources reports a total of 0.
    if (total_bytes) *total_bytes = num_subresources ? desc->Width : 0;
    return;
  }

  FormatInfo format = GetFormatInfo(desc->Format);
  // An unknown format or a zero width or height is invalid.
  if (format.vk == VK_FORMAT_UNDEFINED || desc->Width == 0 || desc->Height == 0) return invalid();
  const bool volume = desc->Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
  // A 3D texture has one array layer, and its DepthOrArraySize is a depth that halves with each
  // mip.
  const UINT layers = volume ? 1 : desc->DepthOrArraySize;
  UINT mips = desc->MipLevels;
  // MipLevels 0 means the full chain: count halvings of the largest dimension down to 1. For
  // 300x200 that is 300, 150, 75, 37, 18, 9, 4, 2, 1, so 9 mips.
  if (mips == 0) {
    UINT64 largest = std::max<UINT64>(desc->Width, desc->Height);
    if (volume) largest = std::max<UINT64>(largest, desc->DepthOrArraySize);
    for (mips = 1; largest > 1; largest >>= 1) ++mips;
  }
  const UINT planes = PlaneCount(desc->Format);
  // The sum is taken in 64 bits, so a large first index cannot wrap around and pass the check.
  if (static_cast<UINT64>(first_subresource) + num_subresources >
      static_cast<UINT64>(mips) * layers * planes) {
    return invalid();
  }

  UINT64 offset = base_offset;
  UINT64 end = base_offset;
  for (UINT i = 0; i < num_subresources; ++i) {
    // Subresources are ordered mip fastest, then layer, then plane. With 4 mips and 2 layers,
    // index 9 is mip 1 of plane 9 / 8 = 1.
    const UINT index = first_subresource + i;
    const UINT mip = index % mips;
    const UINT plane = index / (mips * layers);
    const UINT width = std::max<UINT>(1, static_cast<UINT>(desc->Width >> mip));
    const UINT height = std::max<UINT>(1, desc->Height >> mip);
    const UINT depth = volume ? std::max<UINT>(1, desc->DepthOrArraySize >> mip) : 1;
    // The row size is the width times the bytes of this plane, and the pitch rounds it up to the
    // pitch alignment.
    const UINT64 row_size = static_cast<UINT64>(width) * PlaneBytes(desc->Format, plane);
    const UINT64 pitch = AlignUp(row_size, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
    // Each subresource starts on a D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT boundary.
    offset = AlignUp(offset, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
    if (layouts) {
      DXGI_FORMAT footprint_format = desc->Format;
      if (planes > 1) {
        // In a two-plane format, plane 0 is described as R32_TYPELESS and plane 1 as R8_TYPELESS.
        footprint_format = plane == 0 ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_R8_TYPELESS;
      }
      layouts[i] = {offset, {footprint_format, width, height, depth, static_cast<UINT>(pitch)}};
    }
    if (num_rows) num_rows[i] = height;
    if (row_size_in_bytes) row_size_in_bytes[i] = row_size;
    // The end is the last byte of the last row, with no padding after it. A 4x4 image with 4 bytes
    // per texel has a row of 16 and a pitch of 256, so it ends at offset + 256*3 + 16 = offset +
    // 784, and the next subresource starts at the next 512 boundary.
    end = offset + pitch * (static_cast<UINT64>(height) * depth - 1) + row_size;
    offset = end;
  }
  // The total runs from base_offset to the end of the last subresource's data, so it has no
  // trailing padding.
  if (total_bytes) *total_bytes = num_subresources ? end - base_offset : 0;
}

}  // namespace d3d12_impl
