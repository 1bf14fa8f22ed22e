/*
 * Records graphics work into the context's command list `list_`. Each method turns engine objects
 * (colour and depth buffers, root signatures, pipeline states, descriptor indices) into the
 * matching ID3D12GraphicsCommandList call. Descriptor indices held by the buffers become handles
 * through the RTV, DSV or CBV/SRV/UAV heap the context returns. Root signature and pipeline state
 * are cached, so setting the same one twice in a row records it once. All draw entry points funnel
 * into DrawInstanced or DrawIndexedInstanced, and those two flush the context's waiting barriers
 * before recording.
 */
#include "core/rendering/graphics_context.h"

#include "core/rendering/color_buffer.h"
#include "core/rendering/depth_buffer.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/gpu_buffer.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/root_signature.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"

namespace brisnel {

// Clears the whole view (zero rectangles) to the colour stored with the buffer; the buffer's RTV
// index is looked up in the RTV heap.
void GraphicsContext::ClearColor(ColorBuffer& target) {
  list_->ClearRenderTargetView(GetRtvHeap()->GetCPUHandle(target.GetRTV()), target.GetClearColor(),
                               0, nullptr);
}

void GraphicsContext::ClearDepth(DepthBuffer& target) {
  // The stencil value is narrowed to UINT8, which keeps its low 8 bits: 0x1FF becomes 0xFF. With
  // only the depth flag set, the stencil argument has no effect.
  list_->ClearDepthStencilView(GetDsvHeap()->GetCPUHandle(target.GetDSV()), D3D12_CLEAR_FLAG_DEPTH,
                               target.GetClearDepth(), static_cast<UINT8>(target.GetClearStencil()),
                               0, nullptr);
}

void GraphicsContext::ClearStencil(DepthBuffer& target) {
  // The same call with only the stencil flag, so the depth argument has no effect and only the
  // stencil plane takes the buffer's stored value.
  list_->ClearDepthStencilView(GetDsvHeap()->GetCPUHandle(target.GetDSV()),
                               D3D12_CLEAR_FLAG_STENCIL, target.GetClearDepth(),
                               static_cast<UINT8>(target.GetClearStencil()), 0, nullptr);
}

void GraphicsContext::ClearDepthAndStencil(DepthBuffer& target) {
  list_->ClearDepthStencilView(GetDsvHeap()->GetCPUHandle(target.GetDSV()),
                               D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL,
                               target.GetClearDepth(), static_cast<UINT8>(target.GetClearStencil()),
                               0, nullptr);
}

void GraphicsContext::ClearUAV(ColorBuffer& target) {
  // The rectangle spans the whole buffer: a 1920 by 1080 target gives {0, 0, 1920, 1080}.
  D3D12_RECT clear_rect{0, 0, static_cast<LONG>(target.GetWidth()),
                        static_cast<LONG>(target.GetHeight())};
  DescriptorHeap* heap = GetCbvSrvUavHeap();
  // The clear needs both the shader-visible GPU handle and the CPU handle of the same UAV
  // descriptor. Both come from the CBV/SRV/UAV heap at the buffer's UAV index, and the float clear
  // colour is the buffer's own.
  list_->ClearUnorderedAccessViewFloat(heap->GetGPUHandle(target.GetUAV()),
                                       heap->GetCPUHandle(target.GetUAV()), target.GetResource(),
                                       target.GetClearColor(), 1, &clear_rect);
}

void GraphicsContext::ClearUAV(GpuBuffer& target) {
  // A GpuBuffer stores no clear value, so every component is written as integer zero.
  const UINT clear_color[4] = {0, 0, 0, 0};
  DescriptorHeap* heap = GetCbvSrvUavHeap();
  // Zero rectangles clear the whole view.
  list_->ClearUnorderedAccessViewUint(heap->GetGPUHandle(target.GetUAV()),
                                      heap->GetCPUHandle(target.GetUAV()), target.GetResource(),
                                      clear_color, 0, nullptr);
}

void GraphicsContext::SetRootSignature(const RootSignature& root_signature) {
  ID3D12RootSignature* signature = root_signature.GetSignature();
  // The comparison is by pointer, so two RootSignature objects sharing one ID3D12RootSignature
  // count as the same, and a repeat records nothing.
  if (signature == current_root_signature_) return;
  current_root_signature_ = signature;
  list_->SetGraphicsRootSignature(signature);
}

void GraphicsContext::SetPipelineState(const PSO& pso) {
  ID3D12PipelineState* pipeline_state = pso.GetPSO();
  // The pointer is checked before the cache comparison, so a null pipeline state fails the
  // assertion even while the cache also holds null.
  BRISNEL_ASSERT(pso.GetPSO() != nullptr);
  if (pipeline_state == current_pipeline_state_) return;
  current_pipeline_state_ = pipeline_state;
  list_->SetPipelineState(pipeline_state);
}

void GraphicsContext::SetRenderTargets(std::uint32_t num_rtvs, const std::uint32_t rtvs[]) {
  // Handles are built in a fixed array of 16, the most render targets the output merger binds. A
  // larger count asserts and records nothing.
  BRISNEL_ASSERT(num_rtvs <= 16);
  if (num_rtvs > 16) return;
  D3D12_CPU_DESCRIPTOR_HANDLE handles[16];
  // Each entry of rtvs is an index into the RTV heap, converted to a CPU handle one at a time.
  for (std::uint32_t i = 0; i < num_rtvs; ++i) handles[i] = GetRtvHeap()->GetCPUHandle(rtvs[i]);
  // FALSE tells the list the handles are separate entries rather than one contiguous range. A null
  // depth-stencil pointer leaves no depth target bound.
  list_->OMSetRenderTargets(num_rtvs, handles, FALSE, nullptr);
}

void GraphicsContext::SetRenderTargets(std::uint32_t num_rtvs, const std::uint32_t rtvs[],
                                       std::uint32_t dsv) {
  BRISNEL_ASSERT(num_rtvs <= 16);
  if (num_rtvs > 16) return;
  D3D12_CPU_DESCRIPTOR_HANDLE handles[16];
  for (std::uint32_t i = 0; i < num_rtvs; ++i) handles[i] = GetRtvHeap()->GetCPUHandle(rtvs[i]);
  // The depth-stencil target is an index into the DSV heap.
  D3D12_CPU_DESCRIPTOR_HANDLE dsv_handle = GetDsvHeap()->GetCPUHandle(dsv);
  list_->OMSetRenderTargets(num_rtvs, handles, FALSE, &dsv_handle);
}

void GraphicsContext::SetViewport(const D3D12_VIEWPORT& vp) { list_->RSSetViewports(1, &vp); }

void GraphicsContext::SetViewport(float x, float y, float w, float h, float min_depth,
                                  float max_depth) {
  // The aggregate order matches D3D12_VIEWPORT: top-left x and y, width, height, minimum depth,
  // maximum depth.
  D3D12_VIEWPORT vp{x, y, w, h, min_depth, max_depth};
  SetViewport(vp);
}

void GraphicsContext::SetScissor(const D3D12_RECT& rect) { list_->RSSetScissorRects(1, &rect); }

void GraphicsContext::SetScissor(std::uint32_t left, std::uint32_t top, std::uint32_t right,
                                 std::uint32_t bottom) {
  D3D12_RECT rect{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                  static_cast<LONG>(bottom)};
  SetScissor(rect);
}

void GraphicsContext::SetViewportAndScissor(const D3D12_VIEWPORT& vp, const D3D12_RECT& rect) {
  SetViewport(vp);
  SetScissor(rect);
}

void GraphicsContext::SetViewportAndScissor(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                            std::uint32_t h) {
  // The viewport covers the same origin and size, with the full 0 to 1 depth range.
  SetViewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
              static_cast<float>(h), 0.0f, 1.0f);
  // The scissor takes right and bottom edges, so they are origin plus size: x 10 and w 100 give
  // left 10 and right 110.
  SetScissor(x, y, x + w, y + h);
}

void GraphicsContext::SetStencilRef(std::uint32_t stencil_ref) {
  list_->OMSetStencilRef(stencil_ref);
}

void GraphicsContext::SetBlendFactor(float r, float g, float b, float a) {
  const FLOAT factor[4] = {r, g, b, a};
  list_->OMSetBlendFactor(factor);
}

void GraphicsContext::SetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  list_->IASetPrimitiveTopology(topology);
}

// The address is bound directly as a root constant buffer view, with no descriptor involved.
void GraphicsContext::SetConstantBuffer(std::uint32_t root_index, D3D12_GPU_VIRTUAL_ADDRESS cbv) {
  list_->SetGraphicsRootConstantBufferView(root_index, cbv);
}

void GraphicsContext::SetBufferSRV(std::uint32_t root_index, const GpuResource& srv,
                                   std::uint32_t offset) {
  // The address is read from the resource at call time, not from the cached GPU virtual address.
  // For a holder without a resource, only the byte offset is passed.
  ID3D12Resource* resource = srv.GetResource();
  const D3D12_GPU_VIRTUAL_ADDRESS address =
      resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
  list_->SetGraphicsRootShaderResourceView(root_index, address + offset);
}

void GraphicsContext::SetBufferUAV(std::uint32_t root_index, const GpuResource& uav,
                                   std::uint32_t offset) {
  ID3D12Resource* resource = uav.GetResource();
  const D3D12_GPU_VIRTUAL_ADDRESS address =
      resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
  list_->SetGraphicsRootUnorderedAccessView(root_index, address + offset);
}

void GraphicsContext::SetDescriptorTable(std::uint32_t root_index,
                                         D3D12_GPU_DESCRIPTOR_HANDLE first_handle) {
  // first_handle is a GPU handle, so it must lie in a shader-visible heap.
  list_->SetGraphicsRootDescriptorTable(root_index, first_handle);
}

void GraphicsContext::SetConstants(std::uint32_t root_index, std::uint32_t num_constants,
                                   const void* constants) {
  // Writes num_constants 32-bit values from the start (offset 0) of the root constants parameter.
  list_->SetGraphicsRoot32BitConstants(root_index, num_constants, constants, 0);
}

void GraphicsContext::SetConstants(std::uint32_t root_index, std::uint32_t x) {
  list_->SetGraphicsRoot32BitConstant(root_index, x, 0);
}

void GraphicsContext::SetConstants(std::uint32_t root_index, std::uint32_t x, std::uint32_t y) {
  // Values go into consecutive 32-bit slots from 0, so x and y land in slots 0 and 1 of the
  // parameter.
  list_->SetGraphicsRoot32BitConstant(root_index, x, 0);
  list_->SetGraphicsRoot32BitConstant(root_index, y, 1);
}

void GraphicsContext::SetConstants(std::uint32_t root_index, std::uint32_t x, std::uint32_t y,
                                   std::uint32_t z) {
  list_->SetGraphicsRoot32BitConstant(root_index, x, 0);
  list_->SetGraphicsRoot32BitConstant(root_index, y, 1);
  list_->SetGraphicsRoot32BitConstant(root_index, z, 2);
}

void GraphicsContext::SetConstants(std::uint32_t root_index, std::uint32_t x, std::uint32_t y,
                                   std::uint32_t z, std::uint32_t w) {
  list_->SetGraphicsRoot32BitConstant(root_index, x, 0);
  list_->SetGraphicsRoot32BitConstant(root_index, y, 1);
  list_->SetGraphicsRoot32BitConstant(root_index, z, 2);
  list_->SetGraphicsRoot32BitConstant(root_index, w, 3);
}

void GraphicsContext::SetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW& ib_view) {
  list_->IASetIndexBuffer(&ib_view);
}

void GraphicsContext::SetVertexBuffer(std::uint32_t slot, const D3D12_VERTEX_BUFFER_VIEW& vb_view) {
  // A single view is passed on as a one-element array.
  SetVertexBuffers(slot, 1, &vb_view);
}

void GraphicsContext::SetVertexBuffers(std::uint32_t start_slot, std::uint32_t count,
                                       const D3D12_VERTEX_BUFFER_VIEW vb_views[]) {
  list_->IASetVertexBuffers(start_slot, count, vb_views);
}

void GraphicsContext::Draw(std::uint32_t vertex_count, std::uint32_t vertex_start_offset) {
  // Draws one instance, starting at instance 0.
  DrawInstanced(vertex_count, 1, vertex_start_offset, 0);
}

void GraphicsContext::DrawIndexed(std::uint32_t index_count, std::uint32_t start_index_location,
                                  std::int32_t base_vertex_location) {
  DrawIndexedInstanced(index_count, 1, start_index_location, base_vertex_location, 0);
}

void GraphicsContext::DrawInstanced(std::uint32_t vertex_count_per_instance,
                                    std::uint32_t instance_count,
                                    std::uint32_t start_vertex_location,
                                    std::uint32_t start_instance_location) {
  // Barriers waiting in the context are recorded ahead of the draw, so transitions requested
  // earlier take effect before the GPU reads the resources.
  FlushResourceBarriers();
  list_->DrawInstanced(vertex_count_per_instance, instance_count, start_vertex_location,
                       start_instance_location);
}

void GraphicsContext::DrawIndexedInstanced(std::uint32_t index_count_per_instance,
                                           std::uint32_t instance_count,
                                           std::uint32_t start_index_location,
                                           std::int32_t base_vertex_location,
                                           std::uint32_t start_instance_location) {
  // The indexed path flushes the same way, for the same reason.
  FlushResourceBarriers();
  list_->DrawIndexedInstanced(index_count_per_instance, instance_count, start_index_location,
                              base_vertex_location, start_instance_location);
}

std::uint32_t GraphicsContext::Unimplemented(GpuResource&, std::uint32_t) {
  BRISNEL_ASSERT(false);
  return 0;
}

void GraphicsContext::BeginQuery(ID3D12QueryHeap* query_heap, D3D12_QUERY_TYPE type,
                                 std::uint32_t heap_index) {
  list_->BeginQuery(query_heap, type, heap_index);
}

void GraphicsContext::EndQuery(ID3D12QueryHeap* query_heap, D3D12_QUERY_TYPE type,
                               std::uint32_t heap_index) {
  list_->EndQuery(query_heap, type, heap_index);
}

void GraphicsContext::ResolveQueryData(ID3D12QueryHeap* query_heap, D3D12_QUERY_TYPE type,
                                       std::uint32_t start_index, std::uint32_t num_queries,
                                       ID3D12Resource* destination_buffer,
                                       std::uint64_t destination_offset) {
  // Copies the results of num_queries queries, starting at start_index, into destination_buffer at
  // byte destination_offset.
  list_->ResolveQueryData(query_heap, type, start_index, num_queries, destination_buffer,
                          destination_offset);
}

}  // namespace brisnel
