#include "core/resources/mesh.h"

#include <utility>

namespace brisnel {

Mesh::Mesh(MeshData data) : data_(std::move(data)), topology_(data_.topology) {}

Mesh::~Mesh() = default;

void Mesh::SetVertices(std::vector<Vertex> vertices) { data_.vertices = std::move(vertices); }

void Mesh::SetIndices(std::vector<std::uint16_t> indices) { data_.indices = std::move(indices); }

}  // namespace brisnel
