// One vertex list and one 16-bit index list with their GPU buffers, a material
// (not owned) and a slot in the renderer's per-object constants. The GPU side
// is made lazily, on the first draw.
#pragma once

#include <cstdint>
#include <vector>

#include "core/resources/vertex.h"

namespace brisnel {

struct Material;

class Mesh {
 public:
  explicit Mesh(MeshData data);
  ~Mesh();

  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  void SetMaterial(Material* material) { material_ = material; }
  Material* GetMaterial() const { return material_; }
  std::uint32_t GetObjectIndex() const { return object_index_; }
  bool IsCreated() const { return created_; }
  const MeshData& GetData() const { return data_; }
  std::int32_t GetTopology() const { return topology_; }

  // Replace the CPU lists only; buffers already uploaded are not rebuilt.
  void SetVertices(std::vector<Vertex> vertices);
  void SetIndices(std::vector<std::uint16_t> indices);

 private:
  MeshData data_;
  std::int32_t topology_;
  bool created_ = false;
  Material* material_ = nullptr;
  std::uint32_t object_index_ = 0;
};

}  // namespace brisnel
