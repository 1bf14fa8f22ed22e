// A model as the importer process hands it to the loader: meshes already in
// the engine's vertex layout with whole triangles, each material's texture
// paths as the file writes them, and the node tree in depth-first pre-order.
// The encoding is what crosses the pipe between the two processes; the
// decoder trusts nothing in it.
#pragma once

#include <array>
#include <cstddef>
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

// The encoding, little-endian throughout: a header of the mark
// kImportedModelMagic, kImportedModelVersion, the kind (u32: 1 a model, 2 a
// failure) and the record's total length in bytes (u64, header and end mark
// included); then the body; then kImportedModelEndMark. A failure's body is
// its message (u32 length, bytes). A model's body is the meshes (u32 count;
// each its material index, u32 vertex count and the 72-byte vertices as they
// are, u32 index count and the u32 indices), the materials (u32 count; each,
// per map kind in order, a u32 path count and the paths as u32 length and
// bytes, none empty) and the nodes (u32 count; each 16 floats, the mesh as
// i32, the u32 child count). A mesh's material index may be past the
// materials: the loader leaves such a mesh without a material, as it always
// has.
//
// The decoder holds every count against the bytes left, and charges every
// allocation it makes (a mesh, a material, a path list, a path past the
// string's own room, the vertices, the indices, the nodes: each at its size in
// memory with the heap's own overhead) against a budget before it makes it.
// A record that lies therefore costs no more than the budget, though an
// element may take several times its bytes in the record (an empty mesh 56
// bytes in memory for 12 in the record).
inline constexpr std::uint32_t kImportedModelMagic = 0x494d5242;  // "BRMI"
inline constexpr std::uint32_t kImportedModelVersion = 1;
inline constexpr std::uint32_t kImportedModelEndMark = 0x444e4542;  // "BEND"
// Assimp holds a path in at most 1024 bytes; a longer one is refused.
inline constexpr std::size_t kMaxImportedPathBytes = 4096;
// A longer failure message is cut to this many bytes by the encoder.
inline constexpr std::size_t kMaxImportFailureMessageBytes = 65536;

// The bytes of a model the import made.
std::string EncodeImportedModel(const ImportedModel& model);
// The bytes of an import that failed with `message` (the whole message the
// loader reports, e.g. "Couldn't import model \"a.obj\": ...").
std::string EncodeImportFailure(const std::string& message);

// The total length the record starting with `bytes` declares; 0 until its
// header has come (or when it is no record). Only a size to make room for:
// the decoder checks it.
std::uint64_t DeclaredRecordBytes(std::string_view bytes);

enum class DecodeResult { kModel, kFailure, kTooLarge, kInvalid };
// kModel fills `model`; kFailure puts the import's message in `text`;
// kTooLarge is a record whose decoding would take more than `memory_budget`
// bytes of heap (refused before the allocation that would pass it); kInvalid
// (bytes cut short, sizes that do not match, an empty texture path, indices
// out of range, a node tree that does not close, bytes left over) says what
// is wrong in `text`, as kTooLarge does.
DecodeResult DecodeImportedModel(std::string_view bytes, std::uint64_t memory_budget,
                                 ImportedModel* model, std::string* text);

}  // namespace brisnel
