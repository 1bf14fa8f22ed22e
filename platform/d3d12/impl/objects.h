// The objects a device makes: fences, queues, allocators, command lists,
// resources and descriptor heaps.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/d3d12/impl/device.h"
#include "platform/d3d12/impl/formats.h"
#include "platform/d3d12/impl/pipeline.h"
#include "platform/d3d12/impl/upload_pool.h"
#include "platform/d3d12/testing.h"

namespace d3d12_impl {

// One global memory dependency: the stand-in keeps images in the general
// layout, so only ordering and visibility matter.
void RecordMemoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags2 src_stage,
                         VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stage,
                         VkAccessFlags2 dst_access);

// ---- Fence: a timeline semaphore ----

class FenceImpl final
    : public DeviceChild<ID3D12Fence, ID3D12Pageable, ID3D12DeviceChild, ID3D12Object, IUnknown> {
 public:
  static Ref<FenceImpl> Create(DeviceImpl* device, UINT64 initial_value);
  ~FenceImpl() override;

  UINT64 GetCompletedValue() override;
  HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) override;
  HRESULT Signal(UINT64 value) override;

  VkSemaphore semaphore() const { return semaphore_; }
  UINT64 CurrentValue() const;
  // Claims `value` as the next one to signal; false when it would not raise the fence.
  bool ClaimSignal(UINT64 value);
  std::uint64_t queries() const { return queries_; }

 private:
  explicit FenceImpl(DeviceImpl* device) : DeviceChild(device) {}
  VkSemaphore semaphore_ = VK_NULL_HANDLE;
  std::atomic<UINT64> highest_claimed_{0};
  std::atomic<std::uint64_t> queries_{0};
};

class QueueImpl;

// ---- Command allocator: a command pool ----

class AllocatorImpl final : public DeviceChild<ID3D12CommandAllocator, ID3D12Pageable,
                                               ID3D12DeviceChild, ID3D12Object, IUnknown> {
 public:
  static Ref<AllocatorImpl> Create(DeviceImpl* device, D3D12_COMMAND_LIST_TYPE type);
  ~AllocatorImpl() override;

  HRESULT Reset() override;

  D3D12_COMMAND_LIST_TYPE type() const { return type_; }
  // A fresh command buffer for a list that starts recording; null when
  // another list records into this allocator.
  VkCommandBuffer BeginRecording();
  void EndRecording() { recording_ = false; }
  // Remembers the submission that last used the allocator's commands.
  void MarkSubmitted(VkSemaphore progress, UINT64 value, Ref<QueueImpl> queue);
  // Memory for the root constants and clear values recorded into the allocator's commands.
  ScratchArena& scratch() { return scratch_; }

 private:
  explicit AllocatorImpl(DeviceImpl* device) : DeviceChild(device) {}
  D3D12_COMMAND_LIST_TYPE type_ = D3D12_COMMAND_LIST_TYPE_DIRECT;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> buffers_;
  size_t used_ = 0;
  bool recording_ = false;
  Ref<QueueImpl> last_queue_;
  VkSemaphore last_progress_ = VK_NULL_HANDLE;
  UINT64 last_value_ = 0;
  ScratchArena scratch_;
};

// ---- Resource: a buffer or image with memory of its own ----

class ResourceImpl final : public DeviceChild<ID3D12Resource, ID3D12Pageable, ID3D12DeviceChild,
                                              ID3D12Object, IUnknown> {
 public:
  static HRESULT Create(DeviceImpl* device, const D3D12_HEAP_PROPERTIES& heap,
                        const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES initial_state,
                        const D3D12_CLEAR_VALUE* clear_value, Ref<ResourceImpl>* out);
  ~ResourceImpl() override;

  HRESULT Map(UINT subresource, const D3D12_RANGE* read_range, void** data) override;
  void Unmap(UINT subresource, const D3D12_RANGE* written_range) override;
  D3D12_RESOURCE_DESC GetDesc() override { return desc_; }
  D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() override { return address_; }

  bool is_buffer() const { return buffer_ != VK_NULL_HANDLE; }
  VkBuffer buffer() const { return buffer_; }
  VkImage image() const { return image_; }
  VkFormat vk_format() const { return vk_format_; }
  VkImageAspectFlags aspects() const { return aspects_; }
  D3D12_HEAP_TYPE heap_type() const { return heap_type_; }
  uint64_t serial() const { return serial_; }
  D3D12_RESOURCE_STATES tracked_state() const { return tracked_state_; }
  void set_tracked_state(D3D12_RESOURCE_STATES state) { tracked_state_ = state; }
  UINT subresource_count() const;
  // Mip, array slice and plane of a subresource index.
  void SplitSubresource(UINT index, UINT* mip, UINT* slice, UINT* plane) const;

  static int live_count() { return live_count_; }

  // A view of mips of one array slice, made on first use and kept with the image.
  VkImageView View(VkFormat format, VkImageAspectFlags aspects, UINT mip, UINT levels, UINT slice);
  // The format a view of `format` takes on this image.
  VkFormat ViewFormat(DXGI_FORMAT format) const;

 private:
  explicit ResourceImpl(DeviceImpl* device) : DeviceChild(device) {}
  void DestroyViews();
  std::map<std::tuple<VkFormat, VkImageAspectFlags, UINT, UINT, UINT>, VkImageView> views_;
  HRESULT CreateBuffer(const D3D12_HEAP_PROPERTIES& heap);
  HRESULT CreateImage();
  HRESULT BindMemory(VkMemoryRequirements requirements, VkMemoryPropertyFlags required,
                     VkMemoryPropertyFlags preferred);

  D3D12_RESOURCE_DESC desc_{};
  D3D12_HEAP_TYPE heap_type_ = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_STATES tracked_state_ = D3D12_RESOURCE_STATE_COMMON;
  D3D12_CLEAR_VALUE clear_value_{};
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  VkFormat vk_format_ = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspects_ = 0;
  void* mapped_ = nullptr;
  // The pool range of an upload buffer, which owns no memory of its own.
  UploadPool::Range upload_range_;
  D3D12_GPU_VIRTUAL_ADDRESS address_ = 0;
  uint64_t serial_ = 0;
  static std::atomic<int> live_count_;
};

// ---- Descriptor heap: descriptor records in ordinary memory ----

// One descriptor. Resources are named by serial number and looked up when
// used, so a record never points at a released resource.
struct DescriptorRecord {
  d3d12::testing::DescriptorKind kind;
  DeviceImpl* device;
  uint64_t resource;
  uint64_t counter;
  bool has_desc;
  union {
    D3D12_CONSTANT_BUFFER_VIEW_DESC cbv;
    D3D12_SHADER_RESOURCE_VIEW_DESC srv;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav;
    D3D12_RENDER_TARGET_VIEW_DESC rtv;
    D3D12_DEPTH_STENCIL_VIEW_DESC dsv;
    D3D12_SAMPLER_DESC sampler;
  };
};

// The distance between the handles of neighbouring descriptors.
constexpr UINT DESCRIPTOR_STRIDE = sizeof(DescriptorRecord);

// GPU handles of shader-visible heaps are their CPU handles moved into a
// range of their own.
constexpr UINT64 GPU_DESCRIPTOR_OFFSET = 0x4000000000000000ull;

// Handles are numbers in a range each heap is given at creation and that no
// later heap reuses, so a handle is resolved through the live heaps alone and
// a stale or made-up handle is never read through.
class DescriptorHeapImpl final : public DeviceChild<ID3D12DescriptorHeap, ID3D12Pageable,
                                                    ID3D12DeviceChild, ID3D12Object, IUnknown> {
 public:
  static Ref<DescriptorHeapImpl> Create(DeviceImpl* device, const D3D12_DESCRIPTOR_HEAP_DESC& desc);
  ~DescriptorHeapImpl() override;

  D3D12_DESCRIPTOR_HEAP_DESC GetDesc() override { return desc_; }
  D3D12_CPU_DESCRIPTOR_HANDLE GetCPUDescriptorHandleForHeapStart() override;
  D3D12_GPU_DESCRIPTOR_HANDLE GetGPUDescriptorHandleForHeapStart() override;

  DescriptorRecord* record(UINT index) { return &records_[index]; }

 private:
  explicit DescriptorHeapImpl(DeviceImpl* device) : DeviceChild(device) {}
  D3D12_DESCRIPTOR_HEAP_DESC desc_{};
  std::vector<DescriptorRecord> records_;
  SIZE_T start_ = 0;
};

// The record a CPU handle names in a live heap of `type`; null, with an
// error reported that names `use`, for any other handle.
DescriptorRecord* RecordAt(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type,
                           const char* use);
// The same for a GPU handle, which must lie in a shader-visible heap.
DescriptorRecord* RecordAt(D3D12_GPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type,
                           const char* use);
// The record a CPU handle names in any live heap, without a report.
DescriptorRecord* FindRecord(D3D12_CPU_DESCRIPTOR_HANDLE handle);

// Whether a resource, in the state the stand-in tracks for it, may be used in
// a way that needs `needed`, by Direct3D's rules; reported, naming `use`,
// when not.
bool CheckResourceState(ResourceImpl* resource, D3D12_RESOURCE_STATES needed, const char* use);

// ---- Command list ----

class CommandListImpl final : public DeviceChild<ID3D12GraphicsCommandList, ID3D12CommandList,
                                                 ID3D12DeviceChild, ID3D12Object, IUnknown> {
 public:
  static HRESULT Create(DeviceImpl* device, D3D12_COMMAND_LIST_TYPE type,
                        ID3D12CommandAllocator* allocator, Ref<CommandListImpl>* out);
  ~CommandListImpl() override;

  D3D12_COMMAND_LIST_TYPE GetType() override { return type_; }
  HRESULT Close() override;
  HRESULT Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initial_state) override;
  void CopyBufferRegion(ID3D12Resource* dst, UINT64 dst_offset, ID3D12Resource* src,
                        UINT64 src_offset, UINT64 num_bytes) override;
  void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dst_x, UINT dst_y, UINT dst_z,
                         const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* src_box) override;
  void CopyResource(ID3D12Resource* dst, ID3D12Resource* src) override;
  void ResourceBarrier(UINT num_barriers, const D3D12_RESOURCE_BARRIER* barriers) override;
  void SetDescriptorHeaps(UINT num_heaps, ID3D12DescriptorHeap* const* heaps) override;
  void SetGraphicsRootSignature(ID3D12RootSignature* root_signature) override;
  void SetPipelineState(ID3D12PipelineState* pipeline_state) override;
  void BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) override;
  void EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) override;
  void ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT start_index,
                        UINT num_queries, ID3D12Resource* dst, UINT64 dst_offset) override;
  void SetPredication(ID3D12Resource* buffer, UINT64 offset,
                      D3D12_PREDICATION_OP operation) override;

  bool is_open() const { return open_; }
  VkCommandBuffer command_buffer() const { return command_buffer_; }
  AllocatorImpl* allocator() const { return allocator_.get(); }
  // Recording errors Direct3D would answer by removing the device.
  int errors() const { return errors_; }

  const std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barrier_log() const {
    return barrier_log_;
  }
  const std::vector<ID3D12DescriptorHeap*>& bound_heaps() const { return bound_heaps_; }
  int heap_calls() const { return heap_calls_; }

  // Drawing.
  void ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4], UINT num_rects,
                             const D3D12_RECT* rects) override;
  void ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                             UINT8 stencil, UINT num_rects, const D3D12_RECT* rects) override;
  void ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                                     D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                     ID3D12Resource* resource, const FLOAT values[4],
                                     UINT num_rects, const D3D12_RECT* rects) override;
  void ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                                    D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                    ID3D12Resource* resource, const UINT values[4], UINT num_rects,
                                    const D3D12_RECT* rects) override;
  void OMSetRenderTargets(UINT num_rtvs, const D3D12_CPU_DESCRIPTOR_HANDLE* rtvs,
                          BOOL single_handle_to_descriptor_range,
                          const D3D12_CPU_DESCRIPTOR_HANDLE* dsv) override;
  void OMSetStencilRef(UINT stencil_ref) override;
  void OMSetBlendFactor(const FLOAT blend_factor[4]) override;
  void RSSetViewports(UINT num_viewports, const D3D12_VIEWPORT* viewports) override;
  void RSSetScissorRects(UINT num_rects, const D3D12_RECT* rects) override;
  void IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) override;
  void IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) override;
  void IASetVertexBuffers(UINT start_slot, UINT num_views,
                          const D3D12_VERTEX_BUFFER_VIEW* views) override;
  void SetComputeRootSignature(ID3D12RootSignature* root_signature) override;
  void SetGraphicsRootConstantBufferView(UINT root_index,
                                         D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void SetGraphicsRootShaderResourceView(UINT root_index,
                                         D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void SetGraphicsRootUnorderedAccessView(UINT root_index,
                                          D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void SetGraphicsRootDescriptorTable(UINT root_index, D3D12_GPU_DESCRIPTOR_HANDLE base) override;
  void SetGraphicsRoot32BitConstant(UINT root_index, UINT value,
                                    UINT dest_offset_in_32bit_values) override;
  void SetGraphicsRoot32BitConstants(UINT root_index, UINT num_values, const void* data,
                                     UINT dest_offset_in_32bit_values) override;
  void DrawInstanced(UINT vertex_count_per_instance, UINT instance_count,
                     UINT start_vertex_location, UINT start_instance_location) override;
  void DrawIndexedInstanced(UINT index_count_per_instance, UINT instance_count,
                            UINT start_index_location, INT base_vertex_location,
                            UINT start_instance_location) override;

  // Closes the open rendering scope, if any; copies, barriers and clears
  // happen outside one.
  void EndRendering();
  d3d12::testing::DrawLog draw_log() const;

 private:
  explicit CommandListImpl(DeviceImpl* device) : DeviceChild(device) {}
  bool Recording();
  void ResetDrawState();
  bool PrepareDraw();
  bool BeginRenderingScope();
  void PushDescriptors();
  bool ResolveBufferDescriptor(const BindingSource& source, VkDescriptorType type,
                               VkDeviceSize block_size, VkDescriptorBufferInfo* info);
  VkImageView ResolveImageDescriptor(const BindingSource& source, VkDescriptorType type);
  VkSampler ResolveSampler(const BindingSource& source);
  bool ResolveRootConstants(const BindingSource& source, VkDescriptorBufferInfo* info);
  // Reports render targets, depth buffer, vertex buffers and bound resources in
  // the wrong state.
  void CheckDrawStates();
  DescriptorRecord* TableRecord(const BindingSource& source, D3D12_DESCRIPTOR_HEAP_TYPE type);
  // Unordered-access clears: `values` are four floats or four raw integers.
  void ClearUnorderedAccess(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle,
                            D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle, ID3D12Resource* resource,
                            const void* values, bool is_float, UINT num_rects,
                            const D3D12_RECT* rects);
  // Record the clear of a view; return why it is refused (and record nothing) when it is.
  std::string ClearBufferView(ResourceImpl* target, const D3D12_UNORDERED_ACCESS_VIEW_DESC* view,
                              const void* values, bool is_float, UINT num_rects);
  std::string ClearTextureView(ResourceImpl* target, const D3D12_UNORDERED_ACCESS_VIEW_DESC* view,
                               const void* values, bool is_float, UINT num_rects,
                               const D3D12_RECT* rects);
  // Makes copy and fill writes visible to whatever comes next.
  void TransferWritesBarrier();
  void ClearTarget(const DescriptorRecord* record, bool color, VkClearValue value,
                   VkImageAspectFlags aspects, UINT num_rects, const D3D12_RECT* rects);

  struct TargetView {
    uint64_t resource = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT mip = 0;
    UINT slice = 0;
    bool read_only = false;  // a depth view that may not be written
  };
  struct RootArgument {
    D3D12_GPU_VIRTUAL_ADDRESS address = 0;
    UINT64 table = 0;
  };
  struct VertexBinding {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    VkDeviceSize stride = 0;
    uint64_t resource = 0;  // serial of the buffer, for the state check
  };
  Ref<RootSignatureImpl> root_signature_;
  Ref<RootSignatureImpl> compute_root_signature_;
  Ref<PipelineStateImpl> pipeline_;
  std::array<RootArgument, 64> root_arguments_{};
  // Values of root-constant parameters, by parameter index.
  std::vector<std::array<uint32_t, 64>> root_constants_;
  std::vector<TargetView> render_targets_;
  TargetView depth_target_;
  bool has_depth_target_ = false;
  VkViewport viewport_{};
  bool has_viewport_ = false;
  VkRect2D scissor_{};
  VkPrimitiveTopology topology_ = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
  std::array<VertexBinding, 32> vertex_buffers_{};
  VertexBinding index_buffer_{};
  VkIndexType index_type_ = VK_INDEX_TYPE_UINT16;
  uint32_t stencil_ref_ = 0;
  float blend_factor_[4] = {};
  bool rendering_ = false;
  bool pipeline_dirty_ = true;
  bool dynamic_dirty_ = true;
  bool vertex_dirty_ = true;
  bool index_dirty_ = true;
  bool descriptors_dirty_ = true;
  // Something a draw's state check covers changed since the last check.
  bool states_unchecked_ = true;
  bool index_unchecked_ = true;
  d3d12::testing::DrawLog draw_log_;
  void CopyBetweenImages(ResourceImpl* dst, UINT dst_sub, UINT x, UINT y, UINT z, ResourceImpl* src,
                         UINT src_sub, const D3D12_BOX* box);

  D3D12_COMMAND_LIST_TYPE type_ = D3D12_COMMAND_LIST_TYPE_DIRECT;
  Ref<AllocatorImpl> allocator_;
  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
  bool open_ = false;
  int errors_ = 0;
  std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barrier_log_;
  std::vector<ID3D12DescriptorHeap*> bound_heaps_;
  int heap_calls_ = 0;
};

// ---- Queue ----

class QueueImpl final : public DeviceChild<ID3D12CommandQueue, ID3D12Pageable, ID3D12DeviceChild,
                                           ID3D12Object, IUnknown> {
 public:
  static Ref<QueueImpl> Create(DeviceImpl* device, const D3D12_COMMAND_QUEUE_DESC& desc);
  ~QueueImpl() override;

  void ExecuteCommandLists(UINT num_lists, ID3D12CommandList* const* lists) override;
  HRESULT Signal(ID3D12Fence* fence, UINT64 value) override;
  HRESULT Wait(ID3D12Fence* fence, UINT64 value) override;
  D3D12_COMMAND_QUEUE_DESC GetDesc() override { return desc_; }

 private:
  explicit QueueImpl(DeviceImpl* device) : DeviceChild(device) {}
  // Submits after everything submitted before on this queue and the waits
  // asked for since; returns the queue's progress value the batch signals.
  UINT64 SubmitBatch(const std::vector<VkCommandBuffer>& buffers, FenceImpl* fence,
                     UINT64 fence_value);

  D3D12_COMMAND_QUEUE_DESC desc_{};
  std::mutex mutex_;
  VkSemaphore progress_ = VK_NULL_HANDLE;
  UINT64 progress_value_ = 0;
  std::vector<std::pair<Ref<FenceImpl>, UINT64>> pending_waits_;
};

VkSemaphore CreateTimeline(VkDevice device, UINT64 initial_value);

}  // namespace d3d12_impl
