// The graphics view of a command context: the same object, with the
// operations that record graphics work (clears, targets, viewports, root
// signature and pipeline state, root arguments, vertex and index buffers,
// draws). Only the draws record the waiting barriers first.
#pragma once

#include <cstdint>
#include <string>

#include "core/rendering/command_context.h"

namespace brisnel {

// These are only declared here, because the header uses them just by reference.
class ColorBuffer;
class DepthBuffer;
class GpuBuffer;
class PSO;
class RootSignature;

// Declares no data members of its own, only operations on the inherited command list and its
// caches.
class GraphicsContext : public CommandContext {
 public:
  // The context manager makes every context as a GraphicsContext, so that a
  // context may be viewed as one.
  explicit GraphicsContext(D3D12_COMMAND_LIST_TYPE type) : CommandContext(type) {}

  // Forwards the id unchanged to CommandContext::Begin and returns the same object through its
  // graphics view.
  static GraphicsContext& Begin(const std::wstring& id = L"") {
    return CommandContext::Begin(id).GetGraphicsContext();
  }

  void ClearColor(ColorBuffer& target);
  void ClearDepth(DepthBuffer& target);
  void ClearStencil(DepthBuffer& target);
  void ClearDepthAndStencil(DepthBuffer& target);
  void ClearUAV(ColorBuffer& target);
  void ClearUAV(GpuBuffer& target);

  void SetRootSignature(const RootSignature& root_signature);
  void SetPipelineState(const PSO& pso);
  void SetRenderTargets(std::uint32_t num_rtvs, const std::uint32_t rtvs[]);
  void SetRenderTargets(std::uint32_t num_rtvs, const std::uint32_t rtvs[], std::uint32_t dsv);
  // The single RTV index is passed on as a one-element array together with the DSV index.
  void SetRenderTarget(std::uint32_t rtv, std::uint32_t dsv) { SetRenderTargets(1, &rtv, dsv); }
  void SetViewport(const D3D12_VIEWPORT& vp);
  void SetViewport(float x, float y, float w, float h, float min_depth = 0.0f,
                   float max_depth = 1.0f);
  void SetScissor(const D3D12_RECT& rect);
  // In a D3D12 scissor rectangle, right and bottom are exclusive edges.
  void SetScissor(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom);
  void SetViewportAndScissor(const D3D12_VIEWPORT& vp, const D3D12_RECT& rect);
  // Unlike SetScissor, this overload takes width and height and derives the right and bottom edges
  // from them.
  void SetViewportAndScissor(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
  void SetStencilRef(std::uint32_t stencil_ref);
  void SetBlendFactor(float r, float g, float b, float a);
  void SetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology);

  void SetConstantBuffer(std::uint32_t root_index, D3D12_GPU_VIRTUAL_ADDRESS cbv);
  // offset is in bytes from the start of the resource.
  void SetBufferSRV(std::uint32_t root_index, const GpuResource& srv, std::uint32_t offset = 0);
  void SetBufferUAV(std::uint32_t root_index, const GpuResource& uav, std::uint32_t offset = 0);
  void SetDescriptorTable(std::uint32_t root_index, D3D12_GPU_DESCRIPTOR_HANDLE first_handle);
  void SetConstants(std::uint32_t root_index, std::uint32_t num_constants, const void* constants);
  // These overloads fill slots 0 to 3 of one root constants parameter, one value per slot.
  void SetConstants(std::uint32_t root_index, std::uint32_t x);
  void SetConstants(std::uint32_t root_index, std::uint32_t x, std::uint32_t y);
  void SetConstants(std::uint32_t root_index, std::uint32_t x, std::uint32_t y, std::uint32_t z);
  void SetConstants(std::uint32_t root_index, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                    std::uint32_t w);

  void SetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW& ib_view);
  void SetVertexBuffer(std::uint32_t slot, const D3D12_VERTEX_BUFFER_VIEW& vb_view);
  void SetVertexBuffers(std::uint32_t start_slot, std::uint32_t count,
                        const D3D12_VERTEX_BUFFER_VIEW vb_views[]);

  // vertex_start_offset is a vertex index, not a byte offset.
  void Draw(std::uint32_t vertex_count, std::uint32_t vertex_start_offset = 0);
  void DrawIndexed(std::uint32_t index_count, std::uint32_t start_index_location = 0,
                   std::int32_t base_vertex_location = 0);
  void DrawInstanced(std::uint32_t vertex_count_per_instance, std::uint32_t instance_count,
                     std::uint32_t start_vertex_location = 0,
                     std::uint32_t start_instance_location = 0);
  // Unlike DrawIndexed, this overload has no defaults, so every location must be given.
  void DrawIndexedInstanced(std::uint32_t index_count_per_instance, std::uint32_t instance_count,
                            std::uint32_t start_index_location, std::int32_t base_vertex_location,
                            std::uint32_t start_instance_location);
  std::uint32_t Unimplemented(GpuResource& resource, std::uint32_t value);

  // These query calls are forwarded unchanged to the command list.
  void BeginQuery(ID3D12QueryHeap* query_heap, D3D12_QUERY_TYPE type, std::uint32_t heap_index);
  void EndQuery(ID3D12QueryHeap* query_heap, D3D12_QUERY_TYPE type, std::uint32_t heap_index);
  void ResolveQueryData(ID3D12QueryHeap* query_heap, D3D12_QUERY_TYPE type,
                        std::uint32_t start_index, std::uint32_t num_queries,
                        ID3D12Resource* destination_buffer, std::uint64_t destination_offset);
};

}  // namespace brisnel
