// A model as the importer process hands it to the loader: meshes already in
// the engine's vertex layout with whole triangles, each material's texture
// paths as the file writes them, and the node tree in depth-first pre-order.
// The encoding is what crosses the pipe between the two processes; the
// decoder trusts nothing in it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/resources/vertex.h"

namespace brisnel {

struct ImportedMesh {
  std::uint32_t material_index = 0;
  std::vector<Vertex> vertices;
  // Three a triangle, each below the vertex count.
  std::vector<std::uint32_t> indices;
};

// The kinds of texture map in the order the loader takes them.
enum ImportedMapKind : std::uint32_t {
  MAP_AMBIENT,
  MAP_DIFFUSE,
  MAP_EMISSIVE,
  MAP_NORMALS,
  MAP_SPECULAR,
  MAP_SHININESS,
  MAP_KIND_COUNT
};

struct ImportedMaterial {
  // Per kind, the texture paths in the material's order, as the file
  // writes them (empty paths left out).
  std::array<std::vector<std::string>, MAP_KIND_COUNT> maps;
};

struct ImportedNode {
  // Row-vector convention: rows 0 to 3 are the imported matrix's rows a to d,
  // transposed.
  std::array<float, 16> transform{};
  // The node's first mesh, or -1 when it has none.
  std::int32_t mesh = -1;
  // Its direct children, which follow it (each with its subtree) in order.
  std::uint32_t children = 0;
};

struct ImportedModel {
  std::vector<ImportedMesh> meshes;
  std::vector<ImportedMaterial> materials;
  // Depth-first pre-order; the first is the root.
  std::vector<ImportedNode> nodes;
};

// The bytes of a model the import made.
std::string EncodeImportedModel(const ImportedModel& model);
// The bytes of an import that failed with `message` (the whole message the
// loader reports, e.g. "Couldn't import model \"a.obj\": ...").
std::string EncodeImportFailure(const std::string& message);

enum class DecodeResult { kModel, kFailure, kInvalid };
// kModel fills `model`; kFailure puts the import's message in `text`;
// kInvalid (bytes cut short, sizes that do not match, indices out of range,
// a node tree that does not close, bytes left over) says what is wrong in
// `text`.
DecodeResult DecodeImportedModel(std::string_view bytes, ImportedModel* model, std::string* text);

}  // namespace brisnel
