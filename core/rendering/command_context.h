// The engine's recording object for GPU work: one command list with the
// allocator it records into, a batch of waiting resource barriers, and the
// heaps, root signature and pipeline state bound to the list. Contexts are
// pooled; Begin takes one and Finish submits it and hands it back.
#pragma once

#include <cstdint>
#include <string>

#include "core/rendering/gpu_resource.h"
#include "platform/d3d12/d3d12.h"

namespace brisnel {

class GraphicsContext;
class StructuredBuffer;

constexpr std::uint32_t COMMAND_CONTEXT_BARRIER_BUFFER_SIZE = 16;

// The value argument of FillBuffer.
struct FillValue {
  explicit FillValue(std::uint32_t value) : uint(value) {}
  union {
    std::uint32_t uint;
    float f;
  };
};

class CommandContext {
 public:
  explicit CommandContext(D3D12_COMMAND_LIST_TYPE type);
  ~CommandContext();
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  static CommandContext& Begin(const std::wstring& id = L"");

  void Initialize();
  void Reset();
  void SetID(const std::wstring& id) { id_ = id; }
  // Submits, hands the allocator back, optionally waits for the GPU, and
  // returns the context to its pool; the caller must not use it afterwards.
  std::uint64_t Finish(bool wait_for_completion = false);
  // Submits what was recorded and goes on recording into the same list.
  std::uint64_t Flush(bool wait_for_completion = false);

  ID3D12GraphicsCommandList* GetCommandList() { return list_; }
  GraphicsContext& GetGraphicsContext();
  CommandContext& GetComputeContext() { return *this; }

  // Barriers; with `flush_immediate` the waiting ones are recorded at once.
  void TransitionResource(GpuResource& resource, D3D12_RESOURCE_STATES new_state,
                          bool flush_immediate = false);
  void BeginResourceTransition(GpuResource& resource, D3D12_RESOURCE_STATES new_state,
                               bool flush_immediate = false);
  void InsertUAVBarrier(GpuResource& resource, bool flush_immediate = false);
  void InsertAliasBarrier(GpuResource& before, GpuResource& after, bool flush_immediate = false);
  void FlushResourceBarriers();

  // Copies.
  void CopyBuffer(GpuResource& dest, GpuResource& src);
  void CopyBufferRegion(GpuResource& dest, std::uint32_t dest_offset, GpuResource& src,
                        std::uint32_t src_offset, std::uint32_t num_bytes);
  void CopyCounter(GpuResource& dest, std::uint32_t dest_offset, StructuredBuffer& src);
  void CopySubresource(GpuResource& dest, std::uint32_t dest_sub_index, GpuResource& src,
                       std::uint32_t src_sub_index);
  std::uint32_t FillBuffer(GpuResource& dest, std::uint32_t dest_offset, FillValue value,
                           std::uint32_t num_bytes);
  void ResetCounter(StructuredBuffer& buffer, std::uint32_t value = 0);
  std::uint32_t Unimplemented(GpuResource& resource, std::uint32_t value, std::size_t size);

  // Queries and predication.
  void InsertTimeStamp(ID3D12QueryHeap* query_heap, std::uint32_t query_idx);
  void ResolveTimeStamps(ID3D12Resource* readback_heap, ID3D12QueryHeap* query_heap,
                         std::uint32_t num_queries);
  void SetPredication(ID3D12Resource* buffer, std::uint64_t buffer_offset, D3D12_PREDICATION_OP op);

  // Descriptor heaps; they are bound again whenever one changes.
  void SetDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, ID3D12DescriptorHeap* heap);
  void SetDescriptorHeaps(std::uint32_t heap_count, D3D12_DESCRIPTOR_HEAP_TYPE type[],
                          ID3D12DescriptorHeap* heaps[]);

  // Blocking uploads through a temporary upload buffer and a context of their own.
  static void InitializeBuffer(GpuResource& dest, const void* data, std::uint32_t num_bytes,
                               bool use_offset = false, std::uint32_t offset = 0);
  static void InitializeTexture(GpuResource& dest, std::uint32_t num_subresources,
                                D3D12_SUBRESOURCE_DATA data[]);

  D3D12_COMMAND_LIST_TYPE GetType() const { return type_; }
  ID3D12CommandAllocator* GetAllocator() const { return allocator_; }
  std::uint32_t GetWaitingBarrierCount() const { return num_flushable_barriers_; }

 protected:
  friend class CommandContextManager;

  void BindDescriptorHeaps();
  // Queues one barrier (asserting room for it).
  D3D12_RESOURCE_BARRIER* NextBarrier();
  void FlushIfNeeded(bool flush_immediate);

  std::wstring id_;
  D3D12_COMMAND_LIST_TYPE type_;
  ID3D12GraphicsCommandList* list_;
  ID3D12CommandAllocator* allocator_;
  std::uint32_t num_flushable_barriers_;
  D3D12_RESOURCE_BARRIER barrier_buffer_[COMMAND_CONTEXT_BARRIER_BUFFER_SIZE];
  ID3D12DescriptorHeap* current_descriptor_heaps_[D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES];
  ID3D12RootSignature* current_root_signature_;
  ID3D12PipelineState* current_pipeline_state_;
};

}  // namespace brisnel
