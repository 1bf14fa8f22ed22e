/*
 * Records Direct3D 12 command-list calls into a Vulkan command buffer taken from the list's
 * allocator. Reset begins recording and clears the per-recording state. The copy and barrier calls
 * first check through Recording that the list is open, then end any open rendering and validate
 * their arguments, counting failures in errors_. Close ends the buffer and turns a nonzero error
 * count into E_INVALIDARG. Image copies always use the GENERAL layout, and ResourceBarrier changes
 * no layouts: it updates each resource's tracked state, reports transitions whose stated
 * before-state disagrees with it, and records one all-commands memory dependency.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/d3d12/impl/debug_report.h"
#include "platform/d3d12/impl/objects.h"

namespace d3d12_impl {

// ResourceBarrier increments this once for each transition whose StateBefore differs from the
// tracked state; it is atomic, so increments from lists recorded concurrently are not lost.
std::atomic<std::uint64_t> g_barrier_state_mismatches{0};

// Records one global VkMemoryBarrier2 with no buffer or image barriers, so it orders memory
// between the given stages and accesses but never changes an image layout.
void RecordMemoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags2 src_stage,
                         VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stage,
                         VkAccessFlags2 dst_access) {
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = src_stage;
  barrier.srcAccessMask = src_access;
  barrier.dstStageMask = dst_stage;
  barrier.dstAccessMask = dst_access;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}

namespace {

// dynamic_cast gives null for an interface not implemented by ResourceImpl, so callers treat such
// objects the same as null pointers.
ResourceImpl* AsResource(ID3D12Resource* resource) {
  return resource ? dynamic_cast<ResourceImpl*>(resource) : nullptr;
}

// Every transition becomes one full memory dependency.
void FullBarrier(VkCommandBuffer cmd, VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
  // The source side is every command's writes, so all earlier work is ordered before dst_stage
  // whichever resource the transition named.
  RecordMemoryBarrier(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                      dst_stage, dst_access);
}

VkImageAspectFlags PlaneAspect(const ResourceImpl* image, UINT plane) {
  // Formats without a depth aspect count as single-plane colour; for depth formats plane 1 is
  // stencil and any other plane, such as 0, is depth.
  if (!(image->aspects() & VK_IMAGE_ASPECT_DEPTH_BIT)) return VK_IMAGE_ASPECT_COLOR_BIT;
  return plane == 1 ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
}

VkImageSubresourceLayers Layers(const ResourceImpl* image, UINT subresource) {
  UINT mip, slice, plane;
  image->SplitSubresource(subresource, &mip, &slice, &plane);
  // Covers exactly one mip level and one array layer, taken from the Direct3D subresource index
  // split into mip, slice and plane.
  return {PlaneAspect(image, plane), mip, slice, 1};
}

VkExtent3D MipExtent(ResourceImpl* image, UINT subresource) {
  UINT mip, slice, plane;
  image->SplitSubresource(subresource, &mip, &slice, &plane);
  D3D12_RESOURCE_DESC d = image->GetDesc();
  // Only 3D textures have depth; for array textures DepthOrArraySize counts layers, so the copy
  // depth is 1.
  UINT depth = d.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? d.DepthOrArraySize : 1;
  // Each dimension halves per mip but is clamped to 1: a 100x6 texture at mip 3 gives width 100>>3
  // = 12 and height 6>>3 = 0, clamped to 1.
  return {std::max<uint32_t>(1, static_cast<uint32_t>(d.Width >> mip)),
          std::max<uint32_t>(1, d.Height >> mip), std::max<uint32_t>(1, depth >> mip)};
}

// Checks that the destination is tracked in COPY_DEST and the source in COPY_SOURCE; this returns
// nothing, so callers record the copy whatever the outcome.
void CheckCopyStates(ResourceImpl* dst, ResourceImpl* src, const char* use) {
  CheckResourceState(dst, D3D12_RESOURCE_STATE_COPY_DEST, use);
  CheckResourceState(src, D3D12_RESOURCE_STATE_COPY_SOURCE, use);
}

}  // namespace

HRESULT CommandListImpl::Create(DeviceImpl* device, D3D12_COMMAND_LIST_TYPE type,
                                ID3D12CommandAllocator* allocator, Ref<CommandListImpl>* out) {
  // Only direct, compute and copy lists are accepted; any other type fails before an object is
  // made.
  if (type != D3D12_COMMAND_LIST_TYPE_DIRECT && type != D3D12_COMMAND_LIST_TYPE_COMPUTE &&
      type != D3D12_COMMAND_LIST_TYPE_COPY) {
    return E_INVALIDARG;
  }
  auto list = Ref<CommandListImpl>::Adopt(new CommandListImpl(device));
  // Set before Reset, which rejects an allocator whose type differs from type_.
  list->type_ = type;
  // A new list starts open, as in Direct3D; if Reset fails the new list is dropped and its error
  // returned.
  HRESULT hr = list->Reset(allocator, nullptr);
  if (FAILED(hr)) return hr;
  *out = std::move(list);
  return S_OK;
}

CommandListImpl::~CommandListImpl() {
  // A list destroyed while open still ends its command buffer and calls EndRecording, pairing the
  // BeginRecording made in Reset.
  if (open_) {
    vkEndCommandBuffer(command_buffer_);
    allocator_->EndRecording();
  }
}

// A call on a closed list records nothing and counts an error, but Reset zeroes that count before
// the next recording starts.
bool CommandListImpl::Recording() {
  if (open_) return true;
  ++errors_;
  return false;
}

HRESULT CommandListImpl::Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState*) {
  // An open list must be closed before it can be reset; the pipeline-state argument is ignored.
  if (open_) return E_FAIL;
  auto* impl = allocator ? dynamic_cast<AllocatorImpl*>(allocator) : nullptr;
  if (impl == nullptr || impl->type() != type_) return E_INVALIDARG;
  // A null buffer from BeginRecording means recording could not start and is reported as
  // E_INVALIDARG.
  VkCommandBuffer buffer = impl->BeginRecording();
  if (buffer == VK_NULL_HANDLE) return E_INVALIDARG;
  allocator_ = Ref<AllocatorImpl>::Share(impl);
  command_buffer_ = buffer;
  open_ = true;
  // Everything gathered in the previous recording is dropped here: error count, barrier log, bound
  // heaps, heap call count and draw state.
  errors_ = 0;
  barrier_log_.clear();
  bound_heaps_.clear();
  heap_calls_ = 0;
  ResetDrawState();
  return S_OK;
}

HRESULT CommandListImpl::Close() {
  if (!open_) return E_FAIL;
  // Open rendering has to end before the final barrier and vkEndCommandBuffer can be recorded.
  EndRendering();
  // Readback memory is read by the CPU once the submission's fence is reached.
  FullBarrier(command_buffer_, VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
  // The list counts as closed even if vkEndCommandBuffer then fails, so a later Reset is still
  // accepted.
  open_ = false;
  allocator_->EndRecording();
  if (vkEndCommandBuffer(command_buffer_) != VK_SUCCESS) return E_FAIL;
  // Argument errors counted while recording make Close return E_INVALIDARG even though the buffer
  // was ended.
  return errors_ == 0 ? S_OK : E_INVALIDARG;
}

void CommandListImpl::CopyBufferRegion(ID3D12Resource* dst, UINT64 dst_offset, ID3D12Resource* src,
                                       UINT64 src_offset, UINT64 num_bytes) {
  if (!Recording()) return;
  EndRendering();
  ResourceImpl* d = AsResource(dst);
  ResourceImpl* s = AsResource(src);
  // Both resources must be buffers and both byte ranges must lie within their widths; a zero-byte
  // copy is rejected. For example, offset 60 plus 8 bytes on a 64-byte buffer reaches 68 and
  // fails.
  if (!d || !s || !d->is_buffer() || !s->is_buffer() || num_bytes == 0 ||
      dst_offset + num_bytes > d->GetDesc().Width || src_offset + num_bytes > s->GetDesc().Width) {
    ++errors_;
    return;
  }
  CheckCopyStates(d, s, "CopyBufferRegion");
  // VkBufferCopy takes the source offset first, then the destination offset, then the size.
  VkBufferCopy region{src_offset, dst_offset, num_bytes};
  vkCmdCopyBuffer(command_buffer_, s->buffer(), d->buffer(), 1, &region);
}

void CommandListImpl::CopyBetweenImages(ResourceImpl* dst, UINT dst_sub, UINT x, UINT y, UINT z,
                                        ResourceImpl* src, UINT src_sub, const D3D12_BOX* box) {
  VkImageCopy region{};
  region.srcSubresource = Layers(src, src_sub);
  region.dstSubresource = Layers(dst, dst_sub);
  region.dstOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)};
  if (box) {
    region.srcOffset = {static_cast<int32_t>(box->left), static_cast<int32_t>(box->top),
                        static_cast<int32_t>(box->front)};
    // The box is exclusive on the right, bottom and back, so left 4 and right 12 copy 8 texels.
    region.extent = {box->right - box->left, box->bottom - box->top, box->back - box->front};
  } else {
    // Without a box the source offset stays at zero and the whole source mip is copied.
    region.extent = MipExtent(src, src_sub);
  }
  vkCmdCopyImage(command_buffer_, src->image(), VK_IMAGE_LAYOUT_GENERAL, dst->image(),
                 VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

void CommandListImpl::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dst_x,
                                        UINT dst_y, UINT dst_z,
                                        const D3D12_TEXTURE_COPY_LOCATION* src,
                                        const D3D12_BOX* src_box) {
  if (!Recording()) return;
  EndRendering();
  ResourceImpl* d = dst ? AsResource(dst->pResource) : nullptr;
  ResourceImpl* s = src ? AsResource(src->pResource) : nullptr;
  if (!d || !s) {
    ++errors_;
    return;
  }
  // A subresource-index location must name an image and a footprint location a buffer; the next
  // check rejects any other pairing.
  const bool dst_image = dst->Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  const bool src_image = src->Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  if (dst_image != !d->is_buffer() || src_image != !s->is_buffer()) {
    ++errors_;
    return;
  }
  CheckCopyStates(d, s, "CopyTextureRegion");
  if (dst_image && src_image) {
    CopyBetweenImages(d, dst->SubresourceIndex, dst_x, dst_y, dst_z, s, src->SubresourceIndex,
                      src_box);
    return;
  }
  // Two footprint locations would be a buffer-to-buffer copy, which this call does not take.
  if (!dst_image && !src_image) {
    ++errors_;
    return;
  }
  // From here one side is an image and the other a buffer described by a placed footprint.
  ResourceImpl* image = dst_image ? d : s;
  ResourceImpl* buffer = dst_image ? s : d;
  const UINT subresource = dst_image ? dst->SubresourceIndex : src->SubresourceIndex;
  const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& placed =
      dst_image ? src->PlacedFootprint : dst->PlacedFootprint;
  if (subresource >= image->subresource_count()) {
    ++errors_;
    return;
  }
  UINT mip, slice, plane;
  image->SplitSubresource(subresource, &mip, &slice, &plane);
  // A zero texel size is rejected first, which also keeps the modulo and division by bytes below
  // from dividing by zero.
  const UINT bytes = PlaneBytes(image->GetDesc().Format, plane);
  const auto& fp = placed.Footprint;
  if (bytes == 0 || fp.RowPitch % bytes != 0 || fp.RowPitch % D3D12_TEXTURE_DATA_PITCH_ALIGNMENT ||
      placed.Offset % D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT) {
    ++errors_;
    return;
  }

  VkBufferImageCopy region{};
  // Vulkan takes the row length in texels, not bytes: a 1024-byte pitch with 4-byte texels gives
  // 256.
  region.bufferRowLength = fp.RowPitch / bytes;
  region.bufferImageHeight = fp.Height;
  region.imageSubresource = Layers(image, subresource);
  UINT64 buffer_offset = placed.Offset;
  VkOffset3D image_offset{};
  VkExtent3D extent{fp.Width, fp.Height, fp.Depth};
  if (dst_image) {
    // Buffer to image: the box selects a part of the footprint.
    if (src_box) {
      // Moves the buffer start to the box's corner: front slices of RowPitch*Height bytes, top
      // rows of RowPitch bytes, and left texels of bytes each. With pitch 256, height 4, 4-byte
      // texels and a box corner at left 2, top 1, front 0, this adds 256 + 8 = 264.
      buffer_offset += static_cast<UINT64>(src_box->front) * fp.RowPitch * fp.Height +
                       static_cast<UINT64>(src_box->top) * fp.RowPitch +
                       static_cast<UINT64>(src_box->left) * bytes;
      extent = {src_box->right - src_box->left, src_box->bottom - src_box->top,
                src_box->back - src_box->front};
    }
    image_offset = {static_cast<int32_t>(dst_x), static_cast<int32_t>(dst_y),
                    static_cast<int32_t>(dst_z)};
  } else {
    // Image to buffer: the box selects a part of the image.
    if (src_box) {
      image_offset = {static_cast<int32_t>(src_box->left), static_cast<int32_t>(src_box->top),
                      static_cast<int32_t>(src_box->front)};
      extent = {src_box->right - src_box->left, src_box->bottom - src_box->top,
                src_box->back - src_box->front};
    }
    // The destination point inside the footprint becomes a byte offset in the same way, because
    // Vulkan has no separate buffer-side x, y, z offset.
    buffer_offset += static_cast<UINT64>(dst_z) * fp.RowPitch * fp.Height +
                     static_cast<UINT64>(dst_y) * fp.RowPitch + static_cast<UINT64>(dst_x) * bytes;
  }
  // Counts bytes up to the last texel copied: each row before the last takes a full pitch and the
  // last row only width*bytes. Offset 0, pitch 256, height 2, depth 1, width 10 and 4-byte texels
  // give 256 + 40 = 296.
  const UINT64 needed =
      buffer_offset +
      static_cast<UINT64>(fp.RowPitch) * (static_cast<UINT64>(extent.height) * extent.depth - 1) +
      static_cast<UINT64>(extent.width) * bytes;
  // An empty extent, or a copy that runs past the buffer's width, counts as an error and records
  // nothing.
  if (extent.width == 0 || extent.height == 0 || extent.depth == 0 ||
      needed > buffer->GetDesc().Width) {
    ++errors_;
    return;
  }
  region.bufferOffset = buffer_offset;
  region.imageOffset = image_offset;
  region.imageExtent = extent;
  if (dst_image) {
    vkCmdCopyBufferToImage(command_buffer_, buffer->buffer(), image->image(),
                           VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  } else {
    vkCmdCopyImageToBuffer(command_buffer_, image->image(), VK_IMAGE_LAYOUT_GENERAL,
                           buffer->buffer(), 1, &region);
  }
}

void CommandListImpl::CopyResource(ID3D12Resource* dst, ID3D12Resource* src) {
  if (!Recording()) return;
  EndRendering();
  ResourceImpl* d = AsResource(dst);
  ResourceImpl* s = AsResource(src);
  // Copying a resource onto itself, or between a buffer and an image, is an error.
  if (!d || !s || d == s || d->is_buffer() != s->is_buffer()) {
    ++errors_;
    return;
  }
  D3D12_RESOURCE_DESC dd = d->GetDesc();
  D3D12_RESOURCE_DESC sd = s->GetDesc();
  // Direct3D copies whole resources of the same size only.
  if (dd.Width != sd.Width || dd.Height != sd.Height ||
      dd.DepthOrArraySize != sd.DepthOrArraySize || dd.MipLevels != sd.MipLevels) {
    ++errors_;
    return;
  }
  CheckCopyStates(d, s, "CopyResource");
  if (d->is_buffer()) {
    // A buffer copy covers the whole width, starting at offset zero on both sides.
    VkBufferCopy region{0, 0, dd.Width};
    vkCmdCopyBuffer(command_buffer_, s->buffer(), d->buffer(), 1, &region);
    return;
  }
  // Images are copied one subresource at a time, using the same index on both sides and the full
  // mip size each time.
  for (UINT i = 0; i < d->subresource_count(); ++i) {
    CopyBetweenImages(d, i, 0, 0, 0, s, i, nullptr);
  }
}

void CommandListImpl::ResourceBarrier(UINT num_barriers, const D3D12_RESOURCE_BARRIER* barriers) {
  // An empty or null barrier array is ignored without counting an error.
  if (!Recording() || num_barriers == 0 || barriers == nullptr) return;
  EndRendering();
  // Each call's raw barriers are kept as one entry in barrier_log_, which Reset clears.
  barrier_log_.emplace_back(barriers, barriers + num_barriers);
  states_unchecked_ = index_unchecked_ = true;
  bool needs_dependency = false;
  for (UINT i = 0; i < num_barriers; ++i) {
    const D3D12_RESOURCE_BARRIER& b = barriers[i];
    // Non-transition barriers have no state to track, but they still need the memory dependency.
    if (b.Type != D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
      needs_dependency = true;
      continue;
    }
    ResourceImpl* resource = AsResource(b.Transition.pResource);
    if (resource == nullptr) {
      ++errors_;
      continue;
    }
    // A disagreeing StateBefore is reported and counted, but unless the barrier is begin-only the
    // tracked state still becomes StateAfter.
    if (resource->tracked_state() != b.Transition.StateBefore) {
      ++g_barrier_state_mismatches;
      char message[256];
      std::snprintf(message, sizeof message,
                    "transition of resource '%s' says it is in state 0x%X, but it is in state 0x%X",
                    resource->name().c_str(), static_cast<unsigned>(b.Transition.StateBefore),
                    static_cast<unsigned>(resource->tracked_state()));
      ReportError(message);
    }
    // The first half of a split transition leaves the resource where it is.
    if (b.Flags & D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY) continue;
    resource->set_tracked_state(b.Transition.StateAfter);
    needs_dependency = true;
  }
  // One dependency covers the whole call, however many barriers it holds; a call made only of
  // begin-only transitions records none.
  if (needs_dependency) {
    FullBarrier(command_buffer_, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
  }
}

// Only remembers which heaps are bound and counts the calls; nothing is written to the command
// buffer and rendering is not ended.
void CommandListImpl::SetDescriptorHeaps(UINT num_heaps, ID3D12DescriptorHeap* const* heaps) {
  if (!Recording()) return;
  ++heap_calls_;
  // Replaces the previous binding entirely rather than adding to it.
  bound_heaps_.assign(heaps, heaps + num_heaps);
}

// The stand-in offers no way to create query heaps, so no query can name one
// and there is nothing to record.
void CommandListImpl::BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) { Recording(); }
void CommandListImpl::EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) { Recording(); }
void CommandListImpl::ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT, UINT,
                                       ID3D12Resource*, UINT64) {
  Recording();
}
// Predication is accepted and otherwise ignored too; only the open-list check runs.
void CommandListImpl::SetPredication(ID3D12Resource*, UINT64, D3D12_PREDICATION_OP) { Recording(); }

}  // namespace d3d12_impl
