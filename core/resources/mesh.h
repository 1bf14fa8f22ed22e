// One vertex list and one 16-bit index list with their GPU buffers, a material
// (not owned) and a slot in the renderer's per-object constants. The GPU side
// is made lazily, on the first draw.
#pragma once

#include <cstdint>
#include <vector>

#include "core/rendering/gpu_buffer.h"
#include "core/resources/vertex.h"
#include "platform/d3d12/d3d12.h"

namespace brisnel {

class GraphicsContext;
struct Material;

class Mesh {
 public:
  explicit Mesh(MeshData data);
  ~Mesh();

  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // The GPU upload: vertex buffer, index buffer (when there are indices), the
  // next object slot, and with a material its maps not yet on the GPU and the
  // next material slot. Runs once; a mesh without vertices gets no buffers.
  void Create();

  // Uploads first if needed, sets the topology and binds the vertex buffer at
  // slot 0 (and the index buffer when there are indices), then draws every
  // index, or every vertex when there are none. A mesh without a vertex
  // buffer draws nothing.
  void Draw(GraphicsContext& context);
  // The same without the draw.
  void Bind(GraphicsContext& context);

  void SetMaterial(Material* material) { material_ = material; }
  Material* GetMaterial() const { return material_; }
  std::uint32_t GetObjectIndex() const { return object_index_; }
  bool IsCreated() const { return created_; }
  const MeshData& GetData() const { return data_; }
  const D3D12_VERTEX_BUFFER_VIEW& GetVertexBufferView() const { return vertex_buffer_view_; }
  const D3D12_INDEX_BUFFER_VIEW& GetIndexBufferView() const { return index_buffer_view_; }
  const StructuredBuffer& GetVertexBuffer() const { return vertex_buffer_; }
  const ByteAddressBuffer& GetIndexBuffer() const { return index_buffer_; }
  std::int32_t GetTopology() const { return topology_; }

  // Replace the CPU lists only; buffers already uploaded are not rebuilt.
  void SetVertices(std::vector<Vertex> vertices);
  void SetIndices(std::vector<std::uint16_t> indices);

 private:
  MeshData data_;
  std::int32_t topology_;
  StructuredBuffer vertex_buffer_;
  D3D12_VERTEX_BUFFER_VIEW vertex_buffer_view_ = {};
  ByteAddressBuffer index_buffer_;
  D3D12_INDEX_BUFFER_VIEW index_buffer_view_ = {};
  bool created_ = false;
  Material* material_ = nullptr;
  std::uint32_t object_index_ = 0;
};

}  // namespace brisnel
