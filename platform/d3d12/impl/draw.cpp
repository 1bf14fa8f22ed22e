// The draw path of the graphics command list: bindings are kept as Direct3D
// states them and turned into Vulkan commands at the draw. The root
// arguments of the bound root signature go out as push descriptors; a
// rendering scope opens at the first draw and closes before anything that
// may not run inside one.
#include <algorithm>
#include <cstring>

#include "platform/d3d12/impl/debug_report.h"
#include "platform/d3d12/impl/objects.h"

namespace d3d12_impl {
namespace {

// Makes the writes of clears and rendering visible to whatever comes next.
void WritesBarrier(VkCommandBuffer cmd) {
  // Covers every stage on both sides, so all memory writes recorded before it are visible to any
  // read or write that follows.
  RecordMemoryBarrier(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                      VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
}

// These formats select the stencil of a depth-stencil resource; ResolveImageDescriptor uses this
// to choose the stencil aspect over the depth.
bool IsStencilViewFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_X24_TYPELESS_G8_UINT ||
         format == DXGI_FORMAT_X32_TYPELESS_G8X24_UINT;
}

// Names used only in error text; Empty, and any value not listed, read as "nothing".
const char* KindName(d3d12::testing::DescriptorKind kind) {
  using Kind = d3d12::testing::DescriptorKind;
  switch (kind) {
    case Kind::ConstantBuffer:
      return "a constant-buffer view";
    case Kind::ShaderResource:
      return "a shader-resource view";
    case Kind::UnorderedAccess:
      return "an unordered-access view";
    case Kind::RenderTarget:
      return "a render-target view";
    case Kind::DepthStencil:
      return "a depth-stencil view";
    case Kind::Sampler:
      return "a sampler";
    case Kind::Empty:
      break;
  }
  return "nothing";
}

// Whether a descriptor holds a view of `kind`; reported when not.
bool HoldsView(const DescriptorRecord* record, d3d12::testing::DescriptorKind kind,
               const char* use) {
  // On a mismatch, reports "<use>: the descriptor holds <found>, not <wanted>" and returns false;
  // the caller counts the error.
  if (record->kind == kind) return true;
  ReportError(std::string(use) + ": the descriptor holds " + KindName(record->kind) + ", not " +
              KindName(kind));
  return false;
}

// Each dimension is halved per mip with the remainder dropped and never goes below 1; 100x30 at
// mip 3 gives 12x3, and at mip 5 gives 3x1.
VkExtent2D MipSize(ResourceImpl* resource, UINT mip) {
  D3D12_RESOURCE_DESC d = resource->GetDesc();
  return {std::max<uint32_t>(1, static_cast<uint32_t>(d.Width >> mip)),
          std::max<uint32_t>(1, d.Height >> mip)};
}

}  // namespace

// Returns the list to a state with no bindings. It closes any open rendering scope and drops the
// pipeline and root signature references, then raises every dirty and unchecked flag, so the first
// draw afterwards sends all state again. A topology of MAX_ENUM means unset, and PrepareDraw draws
// nothing with it.
void CommandListImpl::ResetDrawState() {
  EndRendering();
  root_signature_ = nullptr;
  compute_root_signature_ = nullptr;
  pipeline_ = nullptr;
  root_arguments_ = {};
  root_constants_.clear();
  render_targets_.clear();
  has_depth_target_ = false;
  has_viewport_ = false;
  scissor_ = {};
  topology_ = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
  vertex_buffers_ = {};
  index_buffer_ = {};
  stencil_ref_ = 0;
  std::fill(std::begin(blend_factor_), std::end(blend_factor_), 0.0f);
  draw_log_ = {};
  pipeline_dirty_ = dynamic_dirty_ = vertex_dirty_ = index_dirty_ = descriptors_dirty_ = true;
  states_unchecked_ = index_unchecked_ = true;
}

void CommandListImpl::EndRendering() {
  if (!rendering_) return;
  vkCmdEndRendering(command_buffer_);
  rendering_ = false;
  // Ending the scope must be followed by the barrier, so that copies, clears or later scopes see
  // what the rendering wrote.
  WritesBarrier(command_buffer_);
}

// ---- State ----

void CommandListImpl::SetGraphicsRootSignature(ID3D12RootSignature* root_signature) {
  if (!Recording()) return;
  // The log counts every call and keeps the last argument, even a repeated one, before the early
  // return below.
  ++draw_log_.root_signature_calls;
  draw_log_.root_signature = root_signature;
  auto* impl = root_signature ? dynamic_cast<RootSignatureImpl*>(root_signature) : nullptr;
  // Setting the same signature again keeps the root arguments already given.
  if (impl == root_signature_.get()) return;
  root_signature_ = Ref<RootSignatureImpl>::Share(impl);
  // Direct3D drops the root arguments when the signature changes.
  root_arguments_ = {};
  root_constants_.clear();
  // The arguments were dropped, so descriptors must be pushed again at the next draw.
  descriptors_dirty_ = true;
}

void CommandListImpl::SetComputeRootSignature(ID3D12RootSignature* root_signature) {
  if (!Recording()) return;
  auto* impl = root_signature ? dynamic_cast<RootSignatureImpl*>(root_signature) : nullptr;
  // The compute signature is only kept; unlike the graphics one, it neither clears the root
  // arguments nor marks anything dirty.
  compute_root_signature_ = Ref<RootSignatureImpl>::Share(impl);
}

void CommandListImpl::SetPipelineState(ID3D12PipelineState* pipeline_state) {
  if (!Recording()) return;
  ++draw_log_.pipeline_state_calls;
  draw_log_.pipeline_state = pipeline_state;
  auto* impl = pipeline_state ? dynamic_cast<PipelineStateImpl*>(pipeline_state) : nullptr;
  // Re-setting the same pipeline does not rebind it.
  if (impl == pipeline_.get()) return;
  pipeline_ = Ref<PipelineStateImpl>::Share(impl);
  pipeline_dirty_ = true;
}

void CommandListImpl::OMSetRenderTargets(UINT num_rtvs, const D3D12_CPU_DESCRIPTOR_HANDLE* rtvs,
                                         BOOL single_handle_to_descriptor_range,
                                         const D3D12_CPU_DESCRIPTOR_HANDLE* dsv) {
  if (!Recording()) return;
  // More than D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT targets, or a null array with targets, is
  // counted as an error, and the earlier targets and open scope stay.
  if (num_rtvs > D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT || (num_rtvs > 0 && rtvs == nullptr)) {
    ++errors_;
    return;
  }
  // Attachments are fixed for a rendering scope, so the open one is closed and the next draw opens
  // another with the new targets.
  EndRendering();
  states_unchecked_ = true;
  draw_log_.render_target_count = num_rtvs;
  draw_log_.has_depth_target = dsv != nullptr;
  // Descriptors are read now, as Direct3D reads them.
  render_targets_.clear();
  for (UINT i = 0; i < num_rtvs; ++i) {
    // With a single handle, the targets are consecutive descriptors from rtvs[0]; three targets at
    // P are read at P, P + stride and P + 2*stride.
    D3D12_CPU_DESCRIPTOR_HANDLE handle =
        single_handle_to_descriptor_range
            ? D3D12_CPU_DESCRIPTOR_HANDLE{rtvs[0].ptr + i * DESCRIPTOR_STRIDE}
            : rtvs[i];
    DescriptorRecord* record =
        RecordAt(handle, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, "OMSetRenderTargets");
    if (record == nullptr ||
        !HoldsView(record, d3d12::testing::DescriptorKind::RenderTarget, "OMSetRenderTargets")) {
      ++errors_;
      return;
    }
    TargetView view;
    view.resource = record->resource;
    // Without a desc, the view keeps TargetView's defaults for format and mip.
    if (record->has_desc) {
      view.format = record->rtv.Format;
      view.mip = record->rtv.Texture2D.MipSlice;
    }
    render_targets_.push_back(view);
  }
  // Cleared before the lookup, so a failed depth descriptor leaves no depth target.
  has_depth_target_ = false;
  if (dsv != nullptr) {
    DescriptorRecord* record = RecordAt(*dsv, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, "OMSetRenderTargets");
    if (record == nullptr ||
        !HoldsView(record, d3d12::testing::DescriptorKind::DepthStencil, "OMSetRenderTargets")) {
      ++errors_;
      return;
    }
    depth_target_ = {};
    depth_target_.resource = record->resource;
    if (record->has_desc) {
      depth_target_.format = record->dsv.Format;
      depth_target_.mip = record->dsv.Texture2D.MipSlice;
      // A read-only-depth view is marked so that the state checks can tell it apart.
      depth_target_.read_only = record->dsv.Flags & D3D12_DSV_FLAG_READ_ONLY_DEPTH;
    }
    has_depth_target_ = true;
  }
}

void CommandListImpl::OMSetStencilRef(UINT stencil_ref) {
  if (!Recording()) return;
  stencil_ref_ = stencil_ref;
  dynamic_dirty_ = true;
}

void CommandListImpl::OMSetBlendFactor(const FLOAT blend_factor[4]) {
  if (!Recording()) return;
  // A null array sets all four factors to 1.0.
  for (int i = 0; i < 4; ++i) blend_factor_[i] = blend_factor ? blend_factor[i] : 1.0f;
  dynamic_dirty_ = true;
}

void CommandListImpl::RSSetViewports(UINT num_viewports, const D3D12_VIEWPORT* viewports) {
  if (!Recording()) return;
  // With no viewport, PrepareDraw skips draws without counting an error.
  if (num_viewports == 0 || viewports == nullptr) {
    has_viewport_ = false;
    return;
  }
  // Direct3D's y points down: a viewport of negative height flips Vulkan's.
  const D3D12_VIEWPORT& v = viewports[0];
  // Only the first viewport is used. For TopLeftY 0 and height 600, Vulkan gets y 600 and height
  // -600, which flips the y axis.
  draw_log_.viewport = v;
  viewport_ = {v.TopLeftX, v.TopLeftY + v.Height, v.Width, -v.Height, v.MinDepth, v.MaxDepth};
  has_viewport_ = true;
  dynamic_dirty_ = true;
}

void CommandListImpl::RSSetScissorRects(UINT num_rects, const D3D12_RECT* rects) {
  if (!Recording()) return;
  if (num_rects == 0 || rects == nullptr) {
    // No rectangles leaves a zero scissor, and draws are then skipped.
    scissor_ = {};
  } else {
    const D3D12_RECT& r = rects[0];
    draw_log_.scissor = r;
    // A negative left or top is clamped to 0, and the width is measured from the clamped edge:
    // left -10 and right 100 give offset 0 and width 100. A right edge left of the left gives
    // width 0.
    const int32_t left = std::max<int32_t>(0, r.left);
    const int32_t top = std::max<int32_t>(0, r.top);
    scissor_ = {{left, top},
                {static_cast<uint32_t>(std::max<int32_t>(0, r.right - left)),
                 static_cast<uint32_t>(std::max<int32_t>(0, r.bottom - top))}};
  }
  dynamic_dirty_ = true;
}

void CommandListImpl::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  if (!Recording()) return;
  draw_log_.topology = topology;
  // The converted topology goes out at the next draw as dynamic state.
  topology_ = ToVkTopology(topology);
  dynamic_dirty_ = true;
}

void CommandListImpl::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
  if (!Recording()) return;
  // Cleared first, so a null or refused view leaves no index buffer; DrawIndexedInstanced then
  // counts an error.
  index_buffer_ = {};
  index_dirty_ = true;
  index_unchecked_ = true;
  if (view == nullptr) return;
  UINT64 offset = 0;
  ResourceImpl* buffer = device_->ResolveAddress(view->BufferLocation, &offset);
  if (buffer == nullptr ||
      (view->Format != DXGI_FORMAT_R16_UINT && view->Format != DXGI_FORMAT_R32_UINT)) {
    ++errors_;
    return;
  }
  // The stride is 0 because indices have none; the serial lets the draw check the buffer's state
  // later without holding a pointer.
  index_buffer_ = {buffer->buffer(), offset, view->SizeInBytes, 0, buffer->serial()};
  index_type_ = view->Format == DXGI_FORMAT_R16_UINT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
}

void CommandListImpl::IASetVertexBuffers(UINT start_slot, UINT num_views,
                                         const D3D12_VERTEX_BUFFER_VIEW* views) {
  if (!Recording()) return;
  // All views must fit within the vertex binding slots, or nothing changes.
  if (start_slot + num_views > vertex_buffers_.size()) {
    ++errors_;
    return;
  }
  for (UINT i = 0; i < num_views; ++i) {
    VertexBinding& binding = vertex_buffers_[start_slot + i];
    binding = {};
    // A null views array unbinds the slots in the range.
    if (views == nullptr) continue;
    UINT64 offset = 0;
    ResourceImpl* buffer = device_->ResolveAddress(views[i].BufferLocation, &offset);
    if (buffer == nullptr) continue;
    // The size is clamped to what is left of the buffer after the offset; a 1024-byte buffer at
    // offset 768 with a 512-byte view binds 256 bytes.
    binding = {buffer->buffer(), offset,
               std::min<VkDeviceSize>(views[i].SizeInBytes, buffer->GetDesc().Width - offset),
               views[i].StrideInBytes, buffer->serial()};
  }
  vertex_dirty_ = true;
  states_unchecked_ = true;
}

void CommandListImpl::SetGraphicsRootConstantBufferView(UINT root_index,
                                                        D3D12_GPU_VIRTUAL_ADDRESS address) {
  if (!Recording()) return;
  // An index beyond the argument slots counts an error and stores nothing.
  if (root_index >= root_arguments_.size()) return void(++errors_);
  root_arguments_[root_index].address = address;
  descriptors_dirty_ = true;
}

void CommandListImpl::SetGraphicsRootShaderResourceView(UINT root_index,
                                                        D3D12_GPU_VIRTUAL_ADDRESS address) {
  // Root SRVs and UAVs share the address field with root CBVs; the pipeline's binding type decides
  // at the draw how the address is used.
  SetGraphicsRootConstantBufferView(root_index, address);
}

void CommandListImpl::SetGraphicsRootUnorderedAccessView(UINT root_index,
                                                         D3D12_GPU_VIRTUAL_ADDRESS address) {
  SetGraphicsRootConstantBufferView(root_index, address);
}

void CommandListImpl::SetGraphicsRootDescriptorTable(UINT root_index,
                                                     D3D12_GPU_DESCRIPTOR_HANDLE base) {
  if (!Recording()) return;
  if (root_index >= root_arguments_.size()) return void(++errors_);
  // Only the table's base handle is kept; its descriptors are read at the draw, so descriptors
  // written after this call but before the draw are seen.
  root_arguments_[root_index].table = base.ptr;
  descriptors_dirty_ = true;
}

void CommandListImpl::SetGraphicsRoot32BitConstant(UINT root_index, UINT value,
                                                   UINT dest_offset_in_32bit_values) {
  SetGraphicsRoot32BitConstants(root_index, 1, &value, dest_offset_in_32bit_values);
}

void CommandListImpl::SetGraphicsRoot32BitConstants(UINT root_index, UINT num_values,
                                                    const void* data,
                                                    UINT dest_offset_in_32bit_values) {
  if (!Recording()) return;
  if (root_index >= root_arguments_.size() || data == nullptr ||
      dest_offset_in_32bit_values + num_values > 64) {
    ++errors_;
    return;
  }
  // The constants array grows only as far as the highest parameter index that has been set.
  if (root_constants_.size() <= root_index) root_constants_.resize(root_index + 1);
  std::memcpy(root_constants_[root_index].data() + dest_offset_in_32bit_values, data,
              num_values * sizeof(uint32_t));
  descriptors_dirty_ = true;
}

// ---- Scratch memory ----

bool ScratchArena::Allocate(DeviceImpl* device, VkDeviceSize size, VkBuffer* buffer,
                            VkDeviceSize* offset, void** mapped) {
  // Allocations are aligned to at least 256 bytes, or the device's uniform offset alignment if
  // that is larger; a 100-byte request takes 256.
  const VkDeviceSize align =
      std::max<VkDeviceSize>(256, device->limits().minUniformBufferOffsetAlignment);
  size = (size + align - 1) / align * align;
  // A request larger than a page can never fit and fails.
  if (size > PAGE_SIZE) return false;
  // When the current page cannot hold the request, the next page is used from offset 0; pages made
  // earlier are reused before new ones are made.
  if (page_ < pages_.size() && offset_ + size > PAGE_SIZE) {
    ++page_;
    offset_ = 0;
  }
  // A new page is made only when every existing page has been used.
  if (page_ == pages_.size()) {
    Page page{};
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = PAGE_SIZE;
    info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                 VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (vkCreateBuffer(device->vk(), &info, nullptr, &page.buffer) != VK_SUCCESS) return false;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device->vk(), page.buffer, &requirements);
    // Host-visible and coherent memory, so writes through the mapped pointer reach the GPU without
    // a flush.
    const VkMemoryPropertyFlags host =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const int type = device->FindMemoryType(requirements.memoryTypeBits, host, host);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = requirements.size;
    alloc.memoryTypeIndex = static_cast<uint32_t>(type);
    void* data = nullptr;
    // A type of -1 means no host-visible, coherent memory; the buffer is then destroyed without
    // allocating.
    if (type < 0 || vkAllocateMemory(device->vk(), &alloc, nullptr, &page.memory) != VK_SUCCESS) {
      vkDestroyBuffer(device->vk(), page.buffer, nullptr);
      return false;
    }
    // On failure to bind or map, both the buffer and its memory are released, and no page is
    // added.
    if (vkBindBufferMemory(device->vk(), page.buffer, page.memory, 0) != VK_SUCCESS ||
        vkMapMemory(device->vk(), page.memory, 0, VK_WHOLE_SIZE, 0, &data) != VK_SUCCESS) {
      vkDestroyBuffer(device->vk(), page.buffer, nullptr);
      vkFreeMemory(device->vk(), page.memory, nullptr);
      return false;
    }
    page.mapped = static_cast<uint8_t*>(data);
    pages_.push_back(page);
    offset_ = 0;
  }
  // Returns the page's buffer, the offset in it and a pointer into its mapping, then advances by
  // the rounded size.
  const Page& page = pages_[page_];
  *buffer = page.buffer;
  *offset = offset_;
  *mapped = page.mapped + offset_;
  offset_ += size;
  return true;
}

void ScratchArena::Destroy(DeviceImpl* device) {
  // All pages are destroyed along with their memory; their mappings go with the freed memory.
  for (const Page& page : pages_) {
    vkDestroyBuffer(device->vk(), page.buffer, nullptr);
    vkFreeMemory(device->vk(), page.memory, nullptr);
  }
  pages_.clear();
  Reset();
}

// ---- Descriptors ----

DescriptorRecord* CommandListImpl::TableRecord(const BindingSource& source,
                                               D3D12_DESCRIPTOR_HEAP_TYPE type) {
  // A table base of 0 means no table was set for this parameter.
  const UINT64 table = root_arguments_[source.parameter].table;
  if (table == 0) return nullptr;
  // Reads the descriptor at the binding's offset from the table base, stepping by
  // DESCRIPTOR_STRIDE.
  DescriptorRecord* record =
      RecordAt(D3D12_GPU_DESCRIPTOR_HANDLE{table + UINT64{source.offset} * DESCRIPTOR_STRIDE}, type,
               "descriptor table read at a draw");
  if (record == nullptr) ++errors_;
  return record;
}

bool CommandListImpl::ResolveBufferDescriptor(const BindingSource& source, VkDescriptorType type,
                                              VkDeviceSize block_size,
                                              VkDescriptorBufferInfo* info) {
  // The bound range may not pass the device limit for the descriptor type.
  const VkDeviceSize limit = type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                 ? device_->limits().maxUniformBufferRange
                                 : device_->limits().maxStorageBufferRange;
  auto from_address = [&](D3D12_GPU_VIRTUAL_ADDRESS address, VkDeviceSize size) {
    UINT64 offset = 0;
    ResourceImpl* buffer = device_->ResolveAddress(address, &offset);
    if (buffer == nullptr) return false;
    // The range is the smallest of what is left in the buffer, the size asked for and the limit.
    // VK_WHOLE_SIZE is the largest value, so it leaves the others to decide.
    const VkDeviceSize left = buffer->GetDesc().Width - offset;
    *info = {buffer->buffer(), offset, std::min({left, size, limit})};
    return true;
  };
  switch (source.kind) {
    case BindingSource::ROOT_CBV:
    case BindingSource::ROOT_SRV:
    case BindingSource::ROOT_UAV:
      // A root view has no size of its own: it covers what the shaders
      // read through it. Binding no more keeps the driver from copying up
      // to the device's range limit at every draw.
      return from_address(root_arguments_[source.parameter].address,
                          block_size > 0 ? block_size : VK_WHOLE_SIZE);
    case BindingSource::TABLE: {
      DescriptorRecord* record = TableRecord(source, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      if (record == nullptr) return false;
      using Kind = d3d12::testing::DescriptorKind;
      if (record->kind == Kind::ConstantBuffer) {
        // A constant-buffer descriptor made without a desc binds nothing.
        return record->has_desc &&
               from_address(record->cbv.BufferLocation, record->cbv.SizeInBytes);
      }
      ResourceImpl* resource = device_->FindResource(record->resource);
      if (resource == nullptr || !resource->is_buffer()) return false;
      UINT64 first = 0, count = 0, stride = 0;
      if (record->kind == Kind::ShaderResource && record->has_desc) {
        const D3D12_BUFFER_SRV& b = record->srv.Buffer;
        // The element stride is the structure stride if given, else the format's size with a
        // minimum of 1, and 4 for raw views. For example, FirstElement 10 with stride 16 starts at
        // byte 160.
        stride = b.StructureByteStride ? b.StructureByteStride
                                       : std::max<UINT>(1, GetFormatInfo(record->srv.Format).bytes);
        if (b.Flags & D3D12_BUFFER_SRV_FLAG_RAW) stride = 4;
        first = b.FirstElement;
        count = b.NumElements;
      } else if (record->kind == Kind::UnorderedAccess && record->has_desc) {
        const D3D12_BUFFER_UAV& b = record->uav.Buffer;
        stride = b.StructureByteStride ? b.StructureByteStride
                                       : std::max<UINT>(1, GetFormatInfo(record->uav.Format).bytes);
        if (b.Flags & D3D12_BUFFER_UAV_FLAG_RAW) stride = 4;
        first = b.FirstElement;
        count = b.NumElements;
      } else {
        // Without a desc, the whole buffer is bound byte by byte.
        count = resource->GetDesc().Width;
        stride = 1;
      }
      const VkDeviceSize offset = first * stride;
      // A first element at or past the buffer's end binds nothing, which also keeps the
      // subtraction below from wrapping.
      if (offset >= resource->GetDesc().Width) return false;
      *info = {resource->buffer(), offset,
               std::min({count * stride, resource->GetDesc().Width - offset, limit})};
      return true;
    }
    default:
      return false;
  }
}

// Root constants reach the shader as a constant buffer written at the draw.
bool CommandListImpl::ResolveRootConstants(const BindingSource& source,
                                           VkDescriptorBufferInfo* info) {
  // Only root-constant sources under a bound graphics signature, and only parameters declaring at
  // least one constant, are served.
  if (source.kind != BindingSource::ROOT_CONSTANTS || !root_signature_) return false;
  const UINT count = root_signature_->constant_count(source.parameter);
  if (count == 0) return false;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  void* mapped = nullptr;
  if (!allocator_->scratch().Allocate(device_.get(), count * sizeof(uint32_t), &buffer, &offset,
                                      &mapped)) {
    return false;
  }
  // The scratch space is zeroed first, so constants never set read as zero in the shader.
  std::memset(mapped, 0, count * sizeof(uint32_t));
  if (source.parameter < root_constants_.size()) {
    std::memcpy(mapped, root_constants_[source.parameter].data(), count * sizeof(uint32_t));
  }
  *info = {buffer, offset, count * sizeof(uint32_t)};
  return true;
}

VkImageView CommandListImpl::ResolveImageDescriptor(const BindingSource& source,
                                                    VkDescriptorType type) {
  if (source.kind != BindingSource::TABLE) return VK_NULL_HANDLE;
  DescriptorRecord* record = TableRecord(source, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  if (record == nullptr) return VK_NULL_HANDLE;
  using Kind = d3d12::testing::DescriptorKind;
  const bool storage = type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  // A storage image needs an unordered-access view and a sampled image a shader-resource view; any
  // other kind binds nothing.
  if (record->kind != (storage ? Kind::UnorderedAccess : Kind::ShaderResource)) {
    return VK_NULL_HANDLE;
  }
  ResourceImpl* resource = device_->FindResource(record->resource);
  if (resource == nullptr || resource->is_buffer()) return VK_NULL_HANDLE;
  DXGI_FORMAT format = resource->GetDesc().Format;
  // A storage view covers one mip. A sampled view covers the resource's mip count unless its desc
  // gives one.
  UINT mip = 0, levels = storage ? 1 : resource->GetDesc().MipLevels;
  if (record->has_desc && storage) {
    format = record->uav.Format;
    mip = record->uav.Texture2D.MipSlice;
  } else if (record->has_desc) {
    format = record->srv.Format;
    mip = record->srv.Texture2D.MostDetailedMip;
    // UINT(-1) in the desc leaves the resource's mip count in place.
    if (record->srv.Texture2D.MipLevels != UINT(-1)) levels = record->srv.Texture2D.MipLevels;
  }
  VkImageAspectFlags aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  // For a resource with depth, only the stencil view formats select the stencil aspect; every
  // other format reads the depth.
  if (resource->aspects() & VK_IMAGE_ASPECT_DEPTH_BIT) {
    aspects = IsStencilViewFormat(format) ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
  }
  // The level count is at least 1, covering a resource described with MipLevels 0.
  return resource->View(resource->ViewFormat(format), aspects, mip, std::max<UINT>(1, levels), 0);
}

VkSampler CommandListImpl::ResolveSampler(const BindingSource& source) {
  // Static samplers belong to the signature the pipeline was built with, which can differ from the
  // signature bound on the list.
  if (source.kind == BindingSource::STATIC_SAMPLER) {
    // The samplers of the root signature the pipeline was made with.
    const RootSignatureImpl* signature = pipeline_->root_signature();
    if (signature == nullptr || source.parameter >= signature->static_sampler_count()) {
      return VK_NULL_HANDLE;
    }
    return signature->static_sampler(source.parameter);
  }
  if (source.kind != BindingSource::TABLE) return VK_NULL_HANDLE;
  DescriptorRecord* record = TableRecord(source, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  if (record == nullptr || record->kind != d3d12::testing::DescriptorKind::Sampler) {
    return VK_NULL_HANDLE;
  }
  // Table samplers are looked up from draw support by their full desc.
  return device_->draw_support().Sampler(record->sampler);
}

void CommandListImpl::PushDescriptors() {
  const auto& bindings = pipeline_->bindings();
  if (bindings.empty()) return;
  DrawSupport& support = device_->draw_support();
  // At most 32 descriptors are written per push; bindings past that are dropped.
  std::array<VkWriteDescriptorSet, 32> writes{};
  std::array<VkDescriptorBufferInfo, 32> buffers{};
  std::array<VkDescriptorImageInfo, 32> images{};
  uint32_t count = 0;
  for (const PipelineBinding& b : bindings) {
    if (count == writes.size()) break;
    VkWriteDescriptorSet& write = writes[count];
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstBinding = b.binding;
    write.descriptorCount = 1;
    write.descriptorType = b.type;
    switch (b.type) {
      case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
      case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
        // A uniform buffer that resolves to nothing is then tried as root constants. If both fail,
        // a zero buffer is bound so the shader reads zeros.
        if (!ResolveBufferDescriptor(b.source, b.type, b.size, &buffers[count]) &&
            !(b.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER &&
              ResolveRootConstants(b.source, &buffers[count]))) {
          buffers[count] = {support.ZeroBuffer(), 0, DrawSupport::ZERO_BUFFER_SIZE};
        }
        write.pBufferInfo = &buffers[count];
        break;
      case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
      case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: {
        VkImageView view = ResolveImageDescriptor(b.source, b.type);
        // An image that resolves to nothing is replaced by a white view, in the general layout
        // like every image here.
        images[count] = {VK_NULL_HANDLE, view ? view : support.WhiteView(),
                         VK_IMAGE_LAYOUT_GENERAL};
        write.pImageInfo = &images[count];
        break;
      }
      case VK_DESCRIPTOR_TYPE_SAMPLER: {
        VkSampler sampler = ResolveSampler(b.source);
        // A missing sampler is replaced by the one for a zero-filled desc.
        if (sampler == VK_NULL_HANDLE) sampler = support.Sampler(D3D12_SAMPLER_DESC{});
        images[count] = {sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
        write.pImageInfo = &images[count];
        break;
      }
      default:
        // Other descriptor types are written nowhere, and their slot is used by the next binding.
        continue;
    }
    // A write whose buffer or view handle is still null is dropped; count does not advance, so the
    // next binding reuses the slot.
    if ((write.pBufferInfo && write.pBufferInfo->buffer == VK_NULL_HANDLE) ||
        (write.pImageInfo && b.type != VK_DESCRIPTOR_TYPE_SAMPLER &&
         write.pImageInfo->imageView == VK_NULL_HANDLE)) {
      continue;
    }
    ++count;
  }
  if (count > 0) {
    // The descriptors go to set 0 of the pipeline's own layout.
    device_->push_descriptor_set()(command_buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                   pipeline_->layout(), 0, count, writes.data());
  }
}

// ---- Rendering scopes and draws ----

bool CommandListImpl::BeginRenderingScope() {
  // An open scope is kept, so consecutive draws with no target change share one scope.
  if (rendering_) return true;
  std::array<VkRenderingAttachmentInfo, D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT> colors{};
  // The extent starts at the maximum so that the minimum over all attachments is taken; an 800x600
  // target with a 1024x512 depth gives 800x512.
  VkExtent2D extent{UINT32_MAX, UINT32_MAX};
  for (size_t i = 0; i < render_targets_.size(); ++i) {
    const TargetView& target = render_targets_[i];
    ResourceImpl* resource = device_->FindResource(target.resource);
    if (resource == nullptr || resource->is_buffer()) return false;
    VkImageView view = resource->View(resource->ViewFormat(target.format),
                                      VK_IMAGE_ASPECT_COLOR_BIT, target.mip, 1, target.slice);
    if (view == VK_NULL_HANDLE) return false;
    VkExtent2D size = MipSize(resource, target.mip);
    extent = {std::min(extent.width, size.width), std::min(extent.height, size.height)};
    colors[i].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colors[i].imageView = view;
    colors[i].imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    // Loading and storing keep the contents that earlier clears and draws left.
    colors[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    colors[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  }
  VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  bool has_stencil = false;
  if (has_depth_target_) {
    ResourceImpl* resource = device_->FindResource(depth_target_.resource);
    if (resource == nullptr || !(resource->aspects() & VK_IMAGE_ASPECT_DEPTH_BIT)) return false;
    // One attachment info serves both depth and, when the format has it, stencil.
    has_stencil = resource->aspects() & VK_IMAGE_ASPECT_STENCIL_BIT;
    depth.imageView =
        resource->View(resource->vk_format(), resource->aspects(), depth_target_.mip, 1, 0);
    if (depth.imageView == VK_NULL_HANDLE) return false;
    depth.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkExtent2D size = MipSize(resource, depth_target_.mip);
    extent = {std::min(extent.width, size.width), std::min(extent.height, size.height)};
  }
  // With neither color nor depth targets there is nothing to render to, and the draw fails with an
  // error.
  if (render_targets_.empty() && !has_depth_target_) return false;
  VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
  info.renderArea = {{0, 0}, extent};
  info.layerCount = 1;
  info.colorAttachmentCount = static_cast<uint32_t>(render_targets_.size());
  info.pColorAttachments = colors.data();
  info.pDepthAttachment = has_depth_target_ ? &depth : nullptr;
  info.pStencilAttachment = has_stencil ? &depth : nullptr;
  vkCmdBeginRendering(command_buffer_, &info);
  rendering_ = true;
  return true;
}

// Checks the bindings, opens the scope if none is open, and sends only the state marked dirty
// since the last draw. Returns false when the draw must be skipped.
bool CommandListImpl::PrepareDraw() {
  if (!Recording()) return false;
  ++draw_log_.draw_calls;
  // The barrier count is logged for every draw call, including those that are then skipped.
  draw_log_.barriers_before_draw.push_back(barrier_log_.size());
  if (!pipeline_ || pipeline_->is_compute() || !root_signature_) {
    ++errors_;
    return false;
  }
  // Without a viewport, a scissor area or a topology Direct3D draws nothing.
  if (!has_viewport_ || scissor_.extent.width == 0 || scissor_.extent.height == 0 ||
      topology_ == VK_PRIMITIVE_TOPOLOGY_MAX_ENUM) {
    return false;
  }
  if (!BeginRenderingScope()) {
    ++errors_;
    return false;
  }
  // The states are checked again only after targets, vertex buffers, the pipeline or descriptors
  // changed.
  if (states_unchecked_ || pipeline_dirty_ || descriptors_dirty_) {
    CheckDrawStates();
    states_unchecked_ = false;
  }
  if (pipeline_dirty_) {
    vkCmdBindPipeline(command_buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_->pipeline());
    pipeline_dirty_ = false;
    // Binding a pipeline makes the dynamic state, vertex buffers and descriptors go out again
    // after it.
    dynamic_dirty_ = vertex_dirty_ = descriptors_dirty_ = true;
  }
  if (dynamic_dirty_) {
    // The counts are always 1, matching the single viewport and scissor kept.
    vkCmdSetViewportWithCount(command_buffer_, 1, &viewport_);
    vkCmdSetScissorWithCount(command_buffer_, 1, &scissor_);
    vkCmdSetPrimitiveTopology(command_buffer_, topology_);
    vkCmdSetStencilReference(command_buffer_, VK_STENCIL_FACE_FRONT_AND_BACK, stencil_ref_);
    vkCmdSetBlendConstants(command_buffer_, blend_factor_);
    dynamic_dirty_ = false;
  }
  if (vertex_dirty_) {
    // Only slots the pipeline reads are bound. An empty slot gets the zero buffer with stride 0,
    // so every vertex reads the same zeros.
    for (uint32_t slot : pipeline_->vertex_slots()) {
      VertexBinding b = vertex_buffers_[slot];
      if (b.buffer == VK_NULL_HANDLE) {
        b = {device_->draw_support().ZeroBuffer(), 0, DrawSupport::ZERO_BUFFER_SIZE, 0};
      }
      vkCmdBindVertexBuffers2(command_buffer_, slot, 1, &b.buffer, &b.offset, &b.size, &b.stride);
    }
    vertex_dirty_ = false;
  }
  if (descriptors_dirty_) {
    PushDescriptors();
    descriptors_dirty_ = false;
  }
  return true;
}

void CommandListImpl::DrawInstanced(UINT vertex_count_per_instance, UINT instance_count,
                                    UINT start_vertex_location, UINT start_instance_location) {
  if (!PrepareDraw()) return;
  vkCmdDraw(command_buffer_, vertex_count_per_instance, instance_count, start_vertex_location,
            start_instance_location);
}

void CommandListImpl::DrawIndexedInstanced(UINT index_count_per_instance, UINT instance_count,
                                           UINT start_index_location, INT base_vertex_location,
                                           UINT start_instance_location) {
  // Without an index buffer, the draw is counted as an error and logged like any other draw, but
  // PrepareDraw is not run.
  if (index_buffer_.buffer == VK_NULL_HANDLE) {
    if (Recording()) {
      ++errors_;
      ++draw_log_.draw_calls;
      draw_log_.barriers_before_draw.push_back(barrier_log_.size());
    }
    return;
  }
  if (!PrepareDraw()) return;
  // The index buffer's state is checked once per IASetIndexBuffer, not at every draw.
  if (index_unchecked_) {
    if (ResourceImpl* buffer = device_->FindResource(index_buffer_.resource)) {
      CheckResourceState(buffer, D3D12_RESOURCE_STATE_INDEX_BUFFER, "draw (index buffer)");
    }
    index_unchecked_ = false;
  }
  if (index_dirty_) {
    vkCmdBindIndexBuffer(command_buffer_, index_buffer_.buffer, index_buffer_.offset, index_type_);
    index_dirty_ = false;
  }
  vkCmdDrawIndexed(command_buffer_, index_count_per_instance, instance_count, start_index_location,
                   base_vertex_location, start_instance_location);
}

// ---- Clears ----

void CommandListImpl::ClearTarget(const DescriptorRecord* record, bool color, VkClearValue value,
                                  VkImageAspectFlags aspects, UINT num_rects,
                                  const D3D12_RECT* rects) {
  // A descriptor whose resource is gone, or a buffer, is counted as an error.
  ResourceImpl* resource = record ? device_->FindResource(record->resource) : nullptr;
  if (resource == nullptr || resource->is_buffer()) {
    ++errors_;
    return;
  }
  UINT mip = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  // Without a desc, the clear uses mip 0 and an unknown format.
  if (record->has_desc) {
    mip = color ? record->rtv.Texture2D.MipSlice : record->dsv.Texture2D.MipSlice;
    format = color ? record->rtv.Format : record->dsv.Format;
  }
  CheckResourceState(resource,
                     color ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_DEPTH_WRITE,
                     color ? "ClearRenderTargetView" : "ClearDepthStencilView");
  // Image clears and scoped rectangle clears cannot run inside the draw scope, so it is closed
  // first; the next draw opens a new one.
  EndRendering();
  // A whole-image clear takes the value in the image's own format; a view of
  // another format (an sRGB view of a typeless image) clears through the view.
  const VkExtent2D mip_size = MipSize(resource, mip);
  const D3D12_RECT whole{0, 0, static_cast<LONG>(mip_size.width),
                         static_cast<LONG>(mip_size.height)};
  // A whole-image clear through a view of another format is turned into one rectangle covering the
  // mip, so that it goes through the view.
  if ((num_rects == 0 || rects == nullptr) && color &&
      resource->ViewFormat(format) != resource->vk_format()) {
    num_rects = 1;
    rects = &whole;
  }
  if (num_rects == 0 || rects == nullptr) {
    // Covers only the chosen mip, on layer 0.
    VkImageSubresourceRange range{aspects, mip, 1, 0, 1};
    if (color) {
      vkCmdClearColorImage(command_buffer_, resource->image(), VK_IMAGE_LAYOUT_GENERAL,
                           &value.color, 1, &range);
    } else {
      vkCmdClearDepthStencilImage(command_buffer_, resource->image(), VK_IMAGE_LAYOUT_GENERAL,
                                  &value.depthStencil, 1, &range);
    }
  } else {
    // Rectangles are cleared inside a scope of their own.
    VkImageView view = resource->View(
        color ? resource->ViewFormat(format) : resource->vk_format(),
        color ? VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT} : resource->aspects(), mip, 1, 0);
    if (view == VK_NULL_HANDLE) {
      ++errors_;
      return;
    }
    // The render area is the whole mip; the rectangles below are clipped to it.
    VkExtent2D extent = MipSize(resource, mip);
    VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    attachment.imageView = view;
    attachment.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, extent};
    info.layerCount = 1;
    const bool stencil = resource->aspects() & VK_IMAGE_ASPECT_STENCIL_BIT;
    if (color) {
      info.colorAttachmentCount = 1;
      info.pColorAttachments = &attachment;
    } else {
      info.pDepthAttachment = &attachment;
      info.pStencilAttachment = stencil ? &attachment : nullptr;
    }
    vkCmdBeginRendering(command_buffer_, &info);
    // The clear targets color attachment 0, or depth and stencil by the aspects given.
    VkClearAttachment clear{aspects, 0, value};
    std::vector<VkClearRect> clear_rects;
    for (UINT i = 0; i < num_rects; ++i) {
      // Each rectangle is clipped to the mip, and empty ones are skipped; (-5, -5, 2000, 10) on
      // 800x600 clears 800x10 at the origin.
      const int32_t left = std::max<int32_t>(0, rects[i].left);
      const int32_t top = std::max<int32_t>(0, rects[i].top);
      const int32_t right = std::min<int32_t>(static_cast<int32_t>(extent.width), rects[i].right);
      const int32_t bottom =
          std::min<int32_t>(static_cast<int32_t>(extent.height), rects[i].bottom);
      if (right <= left || bottom <= top) continue;
      clear_rects.push_back(
          {{{left, top},
            {static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)}},
           0,
           1});
    }
    if (!clear_rects.empty()) {
      vkCmdClearAttachments(command_buffer_, 1, &clear, static_cast<uint32_t>(clear_rects.size()),
                            clear_rects.data());
    }
    // This scope is closed here, and rendering_ was never set, so the next draw opens its own
    // scope.
    vkCmdEndRendering(command_buffer_);
  }
  // The cleared pixels are made visible to whatever runs next, on both paths.
  WritesBarrier(command_buffer_);
}

void CommandListImpl::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4],
                                            UINT num_rects, const D3D12_RECT* rects) {
  if (!Recording()) return;
  DescriptorRecord* record = RecordAt(rtv, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, "ClearRenderTargetView");
  if (record == nullptr ||
      !HoldsView(record, d3d12::testing::DescriptorKind::RenderTarget, "ClearRenderTargetView") ||
      color == nullptr) {
    ++errors_;
    return;
  }
  VkClearValue value{};
  // The four floats are copied as float32 color values.
  std::memcpy(value.color.float32, color, sizeof(float) * 4);
  ClearTarget(record, true, value, VK_IMAGE_ASPECT_COLOR_BIT, num_rects, rects);
}

void CommandListImpl::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv,
                                            D3D12_CLEAR_FLAGS flags, FLOAT depth, UINT8 stencil,
                                            UINT num_rects, const D3D12_RECT* rects) {
  if (!Recording()) return;
  DescriptorRecord* record = RecordAt(dsv, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, "ClearDepthStencilView");
  ResourceImpl* resource = record ? device_->FindResource(record->resource) : nullptr;
  if (record == nullptr ||
      !HoldsView(record, d3d12::testing::DescriptorKind::DepthStencil, "ClearDepthStencilView") ||
      resource == nullptr) {
    ++errors_;
    return;
  }
  // The clear flags are masked by the resource's aspects; a stencil clear of a depth-only resource
  // leaves no aspect and returns without error.
  VkImageAspectFlags aspects = 0;
  if (flags & D3D12_CLEAR_FLAG_DEPTH) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if (flags & D3D12_CLEAR_FLAG_STENCIL) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  aspects &= resource->aspects();
  if (aspects == 0) return;
  VkClearValue value{};
  value.depthStencil = {depth, stencil};
  ClearTarget(record, false, value, aspects, num_rects, rects);
}

}  // namespace d3d12_impl

namespace d3d12_impl {

// Returns a copy, so a test keeps a snapshot that later recording does not change.
d3d12::testing::DrawLog CommandListImpl::draw_log() const { return draw_log_; }

}  // namespace d3d12_impl

namespace d3d12::testing {

// A null list, or a list of another implementation, gives an empty log.
DrawLog RecordedDrawLog(ID3D12GraphicsCommandList* list) {
  auto* impl = list ? dynamic_cast<d3d12_impl::CommandListImpl*>(list) : nullptr;
  return impl ? impl->draw_log() : DrawLog{};
}

// Null, or a signature of another implementation, reports 0 static samplers.
UINT RootSignatureStaticSamplerCount(ID3D12RootSignature* root_signature) {
  auto* impl =
      root_signature ? dynamic_cast<d3d12_impl::RootSignatureImpl*>(root_signature) : nullptr;
  return impl ? impl->static_sampler_count() : 0;
}

// Returns the parameter types in order, or an empty vector for null or a signature of another
// implementation.
std::vector<D3D12_ROOT_PARAMETER_TYPE> RootSignatureParameterTypes(
    ID3D12RootSignature* root_signature) {
  auto* impl =
      root_signature ? dynamic_cast<d3d12_impl::RootSignatureImpl*>(root_signature) : nullptr;
  std::vector<D3D12_ROOT_PARAMETER_TYPE> types;
  if (impl == nullptr) return types;
  for (UINT i = 0; i < impl->parameter_count(); ++i) types.push_back(impl->parameter_type(i));
  return types;
}

}  // namespace d3d12::testing
