/*
 * Records GPU work into a pooled command list. Begin takes a context from the context manager, and
 * the other methods record barriers, copies, queries and heap bindings. Finish submits the list,
 * hands its allocator back to the queue tagged with the fence value, and returns the context to
 * the pool. Transitions are queued in a 16-slot barrier buffer that FlushResourceBarriers records
 * in one call, and each copy flushes first so its barriers come before it. The static Initialize
 * helpers upload through a temporary upload buffer in a context of their own and wait for the GPU.
 */
#include "core/rendering/command_context.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/rendering/command_context_manager.h"
#include "core/rendering/command_manager.h"
#include "core/rendering/failed_result.h"
#include "core/rendering/gpu_buffer.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"
#include "platform/d3d12/d3dx12.h"

namespace brisnel {
namespace {

// Marks a resource with no split transition under way; TransitionResource and
// BeginResourceTransition compare transitioning_state_ against it.
constexpr D3D12_RESOURCE_STATES NO_STATE = static_cast<D3D12_RESOURCE_STATES>(-1);

// A committed buffer on the upload heap; null (after the report) when it cannot be made.
ID3D12Resource* CreateUploadBuffer(std::uint64_t width) {
  ID3D12Device* device = GetRenderer()->GetDevice().GetDevice();
  if (device == nullptr) return nullptr;
  // The upload heap lets the CPU Map the buffer; the two trailing 1s are the creation and visible
  // node masks for a single adapter.
  D3D12_HEAP_PROPERTIES heap_properties{D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                        D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  D3D12_RESOURCE_DESC buffer_desc{};
  buffer_desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  buffer_desc.Alignment = 0;
  // Width is the size in bytes; buffers use an unknown format and row-major layout.
  buffer_desc.Width = width;
  buffer_desc.Height = 1;
  buffer_desc.DepthOrArraySize = 1;
  buffer_desc.MipLevels = 1;
  buffer_desc.Format = DXGI_FORMAT_UNKNOWN;
  buffer_desc.SampleDesc = {1, 0};
  buffer_desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  buffer_desc.Flags = D3D12_RESOURCE_FLAG_NONE;
  ID3D12Resource* upload_buffer = nullptr;
  // Upload-heap resources have to start in GENERIC_READ.
  if (ReportIfFailed(device->CreateCommittedResource(
          &heap_properties, D3D12_HEAP_FLAG_NONE, &buffer_desc, D3D12_RESOURCE_STATE_GENERIC_READ,
          nullptr, IID_PPV_ARGS(&upload_buffer)))) {
    return nullptr;
  }
  return upload_buffer;
}

}  // namespace

// There is no list yet: Initialize creates one on first request, and Reset reopens it on later
// requests.
CommandContext::CommandContext(D3D12_COMMAND_LIST_TYPE type)
    : type_(type),
      list_(nullptr),
      allocator_(nullptr),
      num_flushable_barriers_(0),
      barrier_buffer_{},
      current_descriptor_heaps_{},
      current_root_signature_(nullptr),
      current_pipeline_state_(nullptr) {}

CommandContext::~CommandContext() {
  // Only the list is released here, because the allocator belongs to the queue's pool.
  if (list_ != nullptr) list_->Release();
}

CommandContext& CommandContext::Begin(const std::wstring& id) {
  // This is always a direct-type context, whatever the caller means to record.
  CommandContext* context =
      GetCommandContextManager()->RequestContext(D3D12_COMMAND_LIST_TYPE_DIRECT);
  context->SetID(id);
  return *context;
}

void CommandContext::Initialize() {
  // The new list is created open on a fresh allocator, so a first-time context can record without
  // Reset.
  GetCommandManager()->CreateNewCommandList(type_, &list_, &allocator_);
}

void CommandContext::Reset() {
  // Precondition: Finish has run and cleared allocator_, otherwise the current allocator would be
  // lost.
  BRISNEL_ASSERT(list_ != nullptr && allocator_ == nullptr);
  // The queue reuses an allocator whose fence has completed, or makes a new one.
  allocator_ = GetCommandManager()->GetQueue(type_).RequestAllocator();
  if (list_ != nullptr && allocator_ != nullptr) list_->Reset(allocator_, nullptr);
  // Bindings from the last recording do not carry over to the reopened list, so the caches are
  // cleared and the heaps are bound again.
  current_root_signature_ = nullptr;
  current_pipeline_state_ = nullptr;
  num_flushable_barriers_ = 0;
  BindDescriptorHeaps();
}

std::uint64_t CommandContext::Finish(bool wait_for_completion) {
  BRISNEL_ASSERT(type_ == D3D12_COMMAND_LIST_TYPE_DIRECT ||
                 type_ == D3D12_COMMAND_LIST_TYPE_COMPUTE);
  // Queued barriers are recorded before the list is closed, so they belong to this submission.
  FlushResourceBarriers();
  CommandQueue& queue = GetCommandManager()->GetQueue(type_);
  std::uint64_t fence = 0;
  if (list_ != nullptr) {
    fence = queue.ExecuteCommandList(list_);
    // The allocator can only be reset after the GPU reaches this fence, so it goes back to the
    // pool tagged with that value.
    if (allocator_ != nullptr) queue.DiscardAllocator(fence, allocator_);
    if (wait_for_completion) GetCommandManager()->WaitForFence(fence);
  }
  // Cleared so that Reset's precondition holds when the manager hands this context out again.
  allocator_ = nullptr;
  // From here on the context may be given to another caller.
  GetCommandContextManager()->FreeContext(this);
  return fence;
}

std::uint64_t CommandContext::Flush(bool wait_for_completion) {
  // Waiting barriers belong to the work recorded so far.
  FlushResourceBarriers();
  // With no list there is nothing to submit, and 0 is returned as the fence.
  if (list_ == nullptr) return 0;
  std::uint64_t fence = GetCommandManager()->GetQueue(type_).ExecuteCommandList(list_);
  if (wait_for_completion) GetCommandManager()->WaitForFence(fence);
  // The list reopens on the same allocator, which keeps the earlier commands' memory; the
  // allocator is only recycled after Finish.
  list_->Reset(allocator_, nullptr);
  // The continued list starts without bindings: forget the cached ones and
  // bind the heaps again.
  current_root_signature_ = nullptr;
  current_pipeline_state_ = nullptr;
  BindDescriptorHeaps();
  return fence;
}

GraphicsContext& CommandContext::GetGraphicsContext() {
  BRISNEL_ASSERT(type_ != D3D12_COMMAND_LIST_TYPE_COMPUTE);
  // The manager only constructs GraphicsContext objects, so the downcast matches the real object;
  // compute contexts are refused by the assert.
  return static_cast<GraphicsContext&>(*this);
}

D3D12_RESOURCE_BARRIER* CommandContext::NextBarrier() {
  BRISNEL_ASSERT(num_flushable_barriers_ < COMMAND_CONTEXT_BARRIER_BUFFER_SIZE);
  // If the assert is compiled out, a full batch is recorded first so the slot index stays below
  // 16.
  if (num_flushable_barriers_ >= COMMAND_CONTEXT_BARRIER_BUFFER_SIZE) FlushResourceBarriers();
  return &barrier_buffer_[num_flushable_barriers_++];
}

void CommandContext::FlushIfNeeded(bool flush_immediate) {
  // The batch flushes once 16 barriers are queued (count > 15), which fills the 16-slot buffer
  // exactly, so NextBarrier finds room on the next call.
  if (flush_immediate || num_flushable_barriers_ > 15) FlushResourceBarriers();
}

void CommandContext::TransitionResource(GpuResource& resource, D3D12_RESOURCE_STATES new_state,
                                        bool flush_immediate) {
  // usage_state_ is the state left by all barriers queued so far, not the state the GPU has
  // reached.
  D3D12_RESOURCE_STATES old_state = resource.usage_state_;
  // A request for the current state queues nothing, but the flush check below still runs.
  if (old_state != new_state) {
    D3D12_RESOURCE_BARRIER& barrier = *NextBarrier();
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource.GetResource();
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = old_state;
    barrier.Transition.StateAfter = new_state;
    // This ends a split barrier. For example, BeginResourceTransition to PIXEL_SHADER_RESOURCE
    // leaves usage_state_ at the old state, so the later TransitionResource to
    // PIXEL_SHADER_RESOURCE arrives here, queues the END_ONLY half and clears the marker.
    if (new_state == resource.transitioning_state_) {
      barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_END_ONLY;
      resource.transitioning_state_ = NO_STATE;
    } else {
      barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    }
    resource.usage_state_ = new_state;
  }
  FlushIfNeeded(flush_immediate);
}

void CommandContext::BeginResourceTransition(GpuResource& resource, D3D12_RESOURCE_STATES new_state,
                                             bool flush_immediate) {
  // If a split transition was already begun, the resource is first moved fully to new_state.
  // old_state then equals new_state, so no second begin barrier is queued.
  if (resource.transitioning_state_ != NO_STATE) TransitionResource(resource, new_state);
  D3D12_RESOURCE_STATES old_state = resource.usage_state_;
  if (old_state != new_state) {
    D3D12_RESOURCE_BARRIER& barrier = *NextBarrier();
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource.GetResource();
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = old_state;
    barrier.Transition.StateAfter = new_state;
    // Only the begin half is queued, and usage_state_ stays unchanged so that a later
    // TransitionResource sees differing states and queues the end half.
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY;
    resource.transitioning_state_ = new_state;
  } else if (new_state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
    // When the resource is already in the unordered-access state, a UAV barrier orders earlier
    // writes before later ones instead.
    InsertUAVBarrier(resource, flush_immediate);
  }
  FlushIfNeeded(flush_immediate);
}

void CommandContext::InsertUAVBarrier(GpuResource& resource, bool flush_immediate) {
  D3D12_RESOURCE_BARRIER& barrier = *NextBarrier();
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.UAV.pResource = resource.GetResource();
  FlushIfNeeded(flush_immediate);
}

void CommandContext::InsertAliasBarrier(GpuResource& before, GpuResource& after,
                                        bool flush_immediate) {
  D3D12_RESOURCE_BARRIER& barrier = *NextBarrier();
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_ALIASING;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.Aliasing.pResourceBefore = before.GetResource();
  barrier.Aliasing.pResourceAfter = after.GetResource();
  FlushIfNeeded(flush_immediate);
}

void CommandContext::FlushResourceBarriers() {
  if (num_flushable_barriers_ > 0) {
    // The count is reset even without a list, so queued barriers are dropped rather than kept.
    if (list_ != nullptr) list_->ResourceBarrier(num_flushable_barriers_, barrier_buffer_);
    num_flushable_barriers_ = 0;
  }
}

void CommandContext::CopyBuffer(GpuResource& dest, GpuResource& src) {
  TransitionResource(dest, D3D12_RESOURCE_STATE_COPY_DEST);
  TransitionResource(src, D3D12_RESOURCE_STATE_COPY_SOURCE);
  // Both transitions are queued and then flushed, so the copy is recorded after its barriers.
  FlushResourceBarriers();
  list_->CopyResource(dest.GetResource(), src.GetResource());
}

void CommandContext::CopyBufferRegion(GpuResource& dest, std::uint32_t dest_offset,
                                      GpuResource& src, std::uint32_t src_offset,
                                      std::uint32_t num_bytes) {
  TransitionResource(dest, D3D12_RESOURCE_STATE_COPY_DEST);
  TransitionResource(src, D3D12_RESOURCE_STATE_COPY_SOURCE);
  FlushResourceBarriers();
  list_->CopyBufferRegion(dest.GetResource(), dest_offset, src.GetResource(), src_offset,
                          num_bytes);
}

void CommandContext::CopyCounter(GpuResource& dest, std::uint32_t dest_offset,
                                 StructuredBuffer& src) {
  TransitionResource(dest, D3D12_RESOURCE_STATE_COPY_DEST);
  TransitionResource(src.GetCounterBuffer(), D3D12_RESOURCE_STATE_COPY_SOURCE);
  FlushResourceBarriers();
  // Copies 4 bytes from offset 0 of the counter buffer into dest at dest_offset.
  list_->CopyBufferRegion(dest.GetResource(), dest_offset, src.GetCounterBuffer().GetResource(), 0,
                          4);
}

void CommandContext::CopySubresource(GpuResource& dest, std::uint32_t dest_sub_index,
                                     GpuResource& src, std::uint32_t src_sub_index) {
  // No transitions are queued, so both resources must already be in copy states.
  FlushResourceBarriers();
  D3D12_TEXTURE_COPY_LOCATION dest_location{};
  dest_location.pResource = dest.GetResource();
  dest_location.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  dest_location.SubresourceIndex = dest_sub_index;
  D3D12_TEXTURE_COPY_LOCATION source_location{};
  source_location.pResource = src.GetResource();
  source_location.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  source_location.SubresourceIndex = src_sub_index;
  // A destination of 0,0,0 and a null source box copy the whole subresource.
  list_->CopyTextureRegion(&dest_location, 0, 0, 0, &source_location, nullptr);
}

std::uint32_t CommandContext::FillBuffer(GpuResource&, std::uint32_t, FillValue, std::uint32_t) {
  BRISNEL_ASSERT(false);
  return 0;
}

void CommandContext::ResetCounter(StructuredBuffer& buffer, std::uint32_t value) {
  FillBuffer(buffer.GetCounterBuffer(), 0, FillValue(value), 4);
  TransitionResource(buffer.GetCounterBuffer(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
}

std::uint32_t CommandContext::Unimplemented(GpuResource&, std::uint32_t, std::size_t) {
  BRISNEL_ASSERT(false);
  return 0;
}

void CommandContext::InsertTimeStamp(ID3D12QueryHeap* query_heap, std::uint32_t query_idx) {
  // A timestamp is written by EndQuery alone, with no BeginQuery.
  list_->EndQuery(query_heap, D3D12_QUERY_TYPE_TIMESTAMP, query_idx);
}

void CommandContext::ResolveTimeStamps(ID3D12Resource* readback_heap, ID3D12QueryHeap* query_heap,
                                       std::uint32_t num_queries) {
  // Resolves queries 0 to num_queries-1 into the readback resource from byte 0, 8 bytes per
  // timestamp.
  list_->ResolveQueryData(query_heap, D3D12_QUERY_TYPE_TIMESTAMP, 0, num_queries, readback_heap, 0);
}

void CommandContext::SetPredication(ID3D12Resource* buffer, std::uint64_t buffer_offset,
                                    D3D12_PREDICATION_OP op) {
  list_->SetPredication(buffer, buffer_offset, op);
}

void CommandContext::SetDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE type,
                                       ID3D12DescriptorHeap* heap) {
  // The heaps are rebound only on a change, because the list's SetDescriptorHeaps replaces every
  // heap at once, so all cached heaps are sent again.
  if (current_descriptor_heaps_[type] != heap) {
    current_descriptor_heaps_[type] = heap;
    BindDescriptorHeaps();
  }
}

void CommandContext::SetDescriptorHeaps(std::uint32_t heap_count, D3D12_DESCRIPTOR_HEAP_TYPE type[],
                                        ID3D12DescriptorHeap* heaps[]) {
  bool any_changed = false;
  // Each type index is used as given; a repeated type keeps the last heap given for it.
  for (std::uint32_t i = 0; i < heap_count; ++i) {
    if (current_descriptor_heaps_[type[i]] != heaps[i]) {
      current_descriptor_heaps_[type[i]] = heaps[i];
      any_changed = true;
    }
  }
  // A single bind covers every change in the batch.
  if (any_changed) BindDescriptorHeaps();
}

void CommandContext::BindDescriptorHeaps() {
  std::uint32_t non_null_heaps = 0;
  ID3D12DescriptorHeap* heaps_to_bind[D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES];
  // Heaps are packed without gaps; for example, with only the CBV_SRV_UAV and sampler slots set,
  // the count is 2.
  for (ID3D12DescriptorHeap* heap : current_descriptor_heaps_) {
    if (heap != nullptr) heaps_to_bind[non_null_heaps++] = heap;
  }
  if (non_null_heaps > 0 && list_ != nullptr)
    list_->SetDescriptorHeaps(non_null_heaps, heaps_to_bind);
}

void CommandContext::InitializeBuffer(GpuResource& dest, const void* data, std::uint32_t num_bytes,
                                      bool use_offset, std::uint32_t offset) {
  // Uses a context of its own, so the upload does not mix with a list the caller is recording.
  CommandContext& context = CommandContext::Begin();
  ID3D12Resource* upload_buffer = CreateUploadBuffer(num_bytes);
  if (upload_buffer == nullptr || dest.GetResource() == nullptr) {
    // Nothing can be copied; the context still goes back to its pool.
    if (upload_buffer != nullptr) upload_buffer->Release();
    context.Finish(true);
    return;
  }
  void* dest_address = nullptr;
  // The CPU writes the buffer once here; the copy commands below read it on the GPU.
  upload_buffer->Map(0, nullptr, &dest_address);
  if (dest_address != nullptr) std::memcpy(dest_address, data, num_bytes);
  upload_buffer->Unmap(0, nullptr);

  // The barrier is flushed immediately because the copy is recorded straight on list_, not through
  // the batching helpers.
  context.TransitionResource(dest, D3D12_RESOURCE_STATE_COPY_DEST, true);
  if (use_offset) {
    // With use_offset, num_bytes go to offset; otherwise CopyResource copies the whole resource,
    // which needs the upload buffer and dest to be the same size.
    context.list_->CopyBufferRegion(dest.GetResource(), offset, upload_buffer, 0, num_bytes);
  } else {
    context.list_->CopyResource(dest.GetResource(), upload_buffer);
  }
  context.TransitionResource(dest, D3D12_RESOURCE_STATE_GENERIC_READ, true);
  // Waits for the GPU so that the upload buffer can be released right after.
  context.Finish(true);
  upload_buffer->Release();
}

void CommandContext::InitializeTexture(GpuResource& dest, std::uint32_t num_subresources,
                                       D3D12_SUBRESOURCE_DATA data[]) {
  CommandContext& context = CommandContext::Begin();
  ID3D12Device* device = GetRenderer()->GetDevice().GetDevice();
  ID3D12Resource* upload_buffer = nullptr;
  if (device != nullptr && dest.GetResource() != nullptr) {
    D3D12_RESOURCE_DESC desc = dest.GetResource()->GetDesc();
    // Sized for every subresource uploaded, not only the first.
    std::uint64_t texture_upload_buffer_size = 0;
    // Gets the total bytes needed for all num_subresources, including row-pitch padding.
    device->GetCopyableFootprints(&desc, 0, num_subresources, 0, nullptr, nullptr, nullptr,
                                  &texture_upload_buffer_size);
    // UINT64_MAX is treated as no usable size, and no upload buffer is made.
    if (texture_upload_buffer_size != UINT64_MAX) {
      upload_buffer = CreateUploadBuffer(texture_upload_buffer_size);
    }
  }
  if (upload_buffer != nullptr) {
    // Copies each subresource's data into the upload buffer and records the copies into dest. No
    // transition is queued first, so dest must already be in a copy-destination state.
    UpdateSubresources(context.list_, dest.GetResource(), upload_buffer, 0, 0, num_subresources,
                       data);
    // This transition is queued but not flushed; Finish records it before submitting.
    context.TransitionResource(dest, D3D12_RESOURCE_STATE_GENERIC_READ);
  }
  // Finish runs even when nothing was uploaded, so the context still goes back to its pool.
  context.Finish(true);
  if (upload_buffer != nullptr) upload_buffer->Release();
}

}  // namespace brisnel
