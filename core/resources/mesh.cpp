/*
 * Keeps one mesh's vertex list and 16-bit index list and puts them on the GPU on demand. Draw
 * calls Bind, and Bind calls Create the first time, so no separate upload call is needed. Create
 * fills the buffer views that Bind and Draw later read, and with a material it also uploads that
 * material's unloaded maps and gives it a new constants slot.
 */
#include "core/resources/mesh.h"

#include <utility>

#include "core/rendering/graphics_context.h"
#include "core/rendering/renderer.h"
#include "core/resources/material.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

// topology_ is read from data_ after the move; this works because data_ is declared, and so
// initialized, before topology_.
Mesh::Mesh(MeshData data) : data_(std::move(data)), topology_(data_.topology) {}

Mesh::~Mesh() = default;

void Mesh::Create() {
  if (created_) return;
  // A headless engine has no device to upload to.
  if (GetGameManager() == nullptr || GetRenderer() == nullptr) return;
  const auto vertex_count = static_cast<std::uint32_t>(data_.vertices.size());
  if (vertex_count > 0) {
    vertex_buffer_.Create(L"VertexBuffer", vertex_count, sizeof(Vertex), data_.vertices.data());
    vertex_buffer_view_.BufferLocation = vertex_buffer_.GetGpuVirtualAddress();
    vertex_buffer_view_.SizeInBytes = vertex_count * sizeof(Vertex);
    vertex_buffer_view_.StrideInBytes = sizeof(Vertex);
  }
  const auto index_count = static_cast<std::uint32_t>(data_.indices.size());
  // An index buffer is made only with a vertex buffer, so indices on a mesh without vertices stay
  // on the CPU.
  if (vertex_count > 0 && index_count > 0) {
    index_buffer_.Create(L"IndexBuffer", index_count, sizeof(std::uint16_t), data_.indices.data());
    index_buffer_view_.BufferLocation = index_buffer_.GetGpuVirtualAddress();
    index_buffer_view_.SizeInBytes = index_count * sizeof(std::uint16_t);
    index_buffer_view_.Format = DXGI_FORMAT_R16_UINT;
  }
  object_index_ = GetRenderer()->NextObjectIndex();
  if (material_ != nullptr) {
    for (Texture* map :
         {material_->ambient_map, material_->diffuse_map, material_->emissive_map,
          material_->normal_map, material_->shininess_map, material_->specular_map}) {
      // IsLoaded keeps a texture that several materials share from being created again.
      if (map != nullptr && !map->IsLoaded()) map->Create();
    }
    material_->constants_index = GetRenderer()->NextMaterialIndex();
  }
  // Reached only with a device, so a headless return leaves created_ false and later Bind calls
  // try the upload again.
  created_ = true;
}

void Mesh::Bind(GraphicsContext& context) {
  if (!created_) Create();
  if (vertex_buffer_.GetResource() == nullptr) return;
  context.SetPrimitiveTopology(static_cast<D3D12_PRIMITIVE_TOPOLOGY>(topology_));
  context.SetVertexBuffer(0, vertex_buffer_view_);
  if (!data_.indices.empty() && index_buffer_.GetResource() != nullptr) {
    context.SetIndexBuffer(index_buffer_view_);
  }
}

void Mesh::Draw(GraphicsContext& context) {
  Bind(context);
  if (vertex_buffer_.GetResource() == nullptr) return;
  if (!data_.indices.empty()) {
    if (index_buffer_.GetResource() == nullptr) return;
    // The count comes from the uploaded view, not the current list: 300 indices give 600 bytes and
    // so 300 again, even after SetIndices.
    context.DrawIndexedInstanced(index_buffer_view_.SizeInBytes / sizeof(std::uint16_t), 1, 0, 0,
                                 0);
  } else {
    context.DrawInstanced(vertex_buffer_view_.SizeInBytes / sizeof(Vertex), 1, 0, 0);
  }
}

void Mesh::SetVertices(std::vector<Vertex> vertices) { data_.vertices = std::move(vertices); }

void Mesh::SetIndices(std::vector<std::uint16_t> indices) { data_.indices = std::move(indices); }

}  // namespace brisnel
