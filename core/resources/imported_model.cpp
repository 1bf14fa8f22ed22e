/*
 * Turns an imported model (meshes, materials and a pre-order node tree) or an import failure's
 * message into one binary record, and reads such a record back with every count and index checked.
 * A record is a header (magic, version, kind, total length), a body and an end mark. Encoding
 * sizes the body first, writes the header through StartRecord, appends the body and lets
 * FinishRecord patch in the total. Decoding checks header, length and end mark, then walks the
 * body with a Reader whose memory budget is charged before each allocation, reading meshes,
 * materials and nodes in that order, since nodes are checked against the mesh count.
 */
#include "core/resources/imported_model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace brisnel {
namespace {

// Values cross the pipe as the machine holds them; the engine runs on
// little-endian machines only, which the encoding's description promises.
static_assert(std::endian::native == std::endian::little);
// Vertices cross as raw bytes, so their layout must be a plain 72-byte block on both sides.
static_assert(std::is_trivially_copyable_v<Vertex> && sizeof(Vertex) == 72);

constexpr std::uint32_t kKindModel = 1;
constexpr std::uint32_t kKindFailure = 2;
// Magic, version, kind and total length.
constexpr std::size_t kHeaderBytes = 4 + 4 + 4 + 8;
// The end mark's four bytes, which close every record.
constexpr std::size_t kEndBytes = 4;
// The smallest mesh (material, vertex count, index count), material (one
// path count per kind) and node (transform, mesh, children).
constexpr std::size_t kMinMeshBytes = 12;
// A material with no texture paths still carries one path count per map kind.
constexpr std::size_t kMinMaterialBytes = 4 * MAP_KIND_COUNT;
// A 64-byte transform, then the mesh and the child count.
constexpr std::size_t kNodeBytes = 16 * 4 + 4 + 4;

// What an allocation of `bytes` takes from the heap: glibc's chunk, the bytes
// and a word of header rounded up to 16, at least 32; a large one is mapped
// apart in whole pages.
constexpr std::uint64_t HeapBytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMappedBytes = 128 * 1024;
  constexpr std::uint64_t kPageBytes = 4096;
  if (bytes == 0) return 0;
  // A mapped block adds a small header and rounds up to whole pages: 200000 bytes become 200704.
  if (bytes >= kMappedBytes) return (bytes + 16 + kPageBytes - 1) & ~(kPageBytes - 1);
  // For example, 20 bytes round up to 32, and 30 bytes to 48.
  return std::max<std::uint64_t>(32, (bytes + 8 + 15) & ~std::uint64_t{15});
}

template <class T>
constexpr std::uint64_t ArrayBytes(std::uint64_t count) {
  // Counts are 32-bit and element sizes small, so the product cannot wrap in 64 bits.
  return HeapBytes(count * sizeof(T));
}

// What a string of `size` bytes takes beyond the string itself: nothing
// while it fits in its own room.
std::uint64_t StringBytes(std::size_t size) {
  // The room a default string has without allocating; a longer one allocates its size plus one
  // byte for the terminator.
  static const std::size_t kInPlace = std::string().capacity();
  return size <= kInPlace ? 0 : HeapBytes(std::uint64_t{size} + 1);
}

void Put32(std::string* out, std::uint32_t value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof(value));
}

void Put64(std::string* out, std::uint64_t value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof(value));
}

void PutString(std::string* out, std::string_view text) {
  Put32(out, static_cast<std::uint32_t>(text.size()));
  out->append(text);
}

// Header (with the total length still zero) for a body of `body_bytes`.
std::string StartRecord(std::uint32_t kind, std::size_t body_bytes) {
  std::string out;
  // Reserving the whole record up front keeps the appends from reallocating.
  out.reserve(kHeaderBytes + body_bytes + kEndBytes);
  Put32(&out, kImportedModelMagic);
  Put32(&out, kImportedModelVersion);
  Put32(&out, kind);
  // Placeholder for the total length, which is known only once the record is complete.
  Put64(&out, 0);
  return out;
}

std::string FinishRecord(std::string out) {
  Put32(&out, kImportedModelEndMark);
  const std::uint64_t total = out.size();
  // Offset 12 follows magic, version and kind; the total counts the header and the end mark too.
  std::memcpy(out.data() + 12, &total, sizeof(total));
  return out;
}

// Reads the body of a record front to back; every read checks the bytes left
// first, and every count is held against them before anything is sized by it.
class Reader {
 public:
  Reader(std::string_view bytes, std::uint64_t memory_budget)
      : bytes_(bytes), memory_left_(memory_budget) {}

  std::size_t left() const { return bytes_.size(); }
  const std::string& problem() const { return problem_; }
  bool too_large() const { return too_large_; }

  // Takes `bytes` of heap for `what` from the budget, before they are
  // allocated.
  bool Charge(std::uint64_t bytes, const char* what) {
    if (bytes > memory_left_) {
      // Marked too large only when this is the first problem, so the flag always matches the
      // message that problem() keeps.
      too_large_ = problem_.empty();
      return Fail(std::string("its ") + what + " would take " + std::to_string(bytes) +
                  " bytes of memory with only " + std::to_string(memory_left_) +
                  " left in the budget");
    }
    memory_left_ -= bytes;
    return true;
  }

  // Keeps only the first problem and always returns false, so a failing read can return its result
  // directly.
  bool Fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
    return false;
  }

  bool Take(void* to, std::size_t size, const char* what) {
    if (size > bytes_.size()) {
      return Fail(std::string("cut short in ") + what + ": " + std::to_string(size) +
                  " bytes needed, " + std::to_string(bytes_.size()) + " left");
    }
    // A zero size skips the copy, so the data pointer of an empty vector never reaches memcpy.
    if (size > 0) std::memcpy(to, bytes_.data(), size);
    bytes_.remove_prefix(size);
    return true;
  }

  bool U32(std::uint32_t* value, const char* what) { return Take(value, sizeof(*value), what); }

  // A count of things of at least `each` bytes, which the bytes left must be
  // able to hold.
  bool Count(std::uint32_t* count, std::size_t each, const char* what) {
    if (!U32(count, what)) return false;
    // The product is taken in 64 bits; for example, 1000 meshes of at least 12 bytes need 12000
    // bytes left, or the count is refused before anything is sized by it.
    const std::uint64_t needed = static_cast<std::uint64_t>(*count) * each;
    if (needed > bytes_.size()) {
      return Fail("claims " + std::to_string(*count) + " " + what + " (at least " +
                  std::to_string(needed) + " bytes) with only " + std::to_string(bytes_.size()) +
                  " bytes left");
    }
    return true;
  }

  // A string of 1 to `bound` bytes; `empty` says what an empty one is.
  bool String(std::string* text, std::size_t bound, const char* what, const char* empty) {
    std::uint32_t size = 0;
    if (!U32(&size, what)) return false;
    if (size == 0) return Fail(empty);
    if (size > bound) {
      return Fail(std::string(what) + " of " + std::to_string(size) + " bytes is longer than the " +
                  std::to_string(bound) + " allowed");
    }
    if (size > bytes_.size()) {
      return Fail(std::string(what) + " of " + std::to_string(size) + " bytes with only " +
                  std::to_string(bytes_.size()) + " bytes left");
    }
    if (!Charge(StringBytes(size), "text")) return false;
    // Made at its size: assigning to an empty string would double the
    // room it has in place.
    *text = std::string(bytes_.data(), size);
    bytes_.remove_prefix(size);
    return true;
  }

 private:
  std::string_view bytes_;
  std::uint64_t memory_left_;
  std::string problem_;
  bool too_large_ = false;
};

// For each mesh: material index, vertex count and vertices, index count and indices; each array is
// charged to the budget before it is resized, and indices are checked only once all of them are
// read.
bool ReadMeshes(Reader* in, std::vector<ImportedMesh>* meshes) {
  std::uint32_t mesh_count = 0;
  if (!in->Count(&mesh_count, kMinMeshBytes, "meshes") ||
      !in->Charge(ArrayBytes<ImportedMesh>(mesh_count), "meshes")) {
    return false;
  }
  // The meshes are made empty here; their vertex and index arrays are charged one mesh at a time.
  meshes->resize(mesh_count);
  for (std::uint32_t m = 0; m < mesh_count; ++m) {
    ImportedMesh& mesh = (*meshes)[m];
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    if (!in->U32(&mesh.material_index, "a mesh's material") ||
        !in->Count(&vertex_count, sizeof(Vertex), "vertices") ||
        !in->Charge(ArrayBytes<Vertex>(vertex_count), "vertices")) {
      return false;
    }
    mesh.vertices.resize(vertex_count);
    // The count has already been held against the bytes left, so this read fits.
    if (!in->Take(mesh.vertices.data(), vertex_count * sizeof(Vertex), "vertices") ||
        !in->Count(&index_count, sizeof(std::uint32_t), "indices")) {
      return false;
    }
    // Indices must form whole triangles: 7 indices are refused, 6 are two triangles.
    if (index_count % 3 != 0) {
      return in->Fail("mesh " + std::to_string(m) + " has " + std::to_string(index_count) +
                      " indices, not whole triangles");
    }
    if (!in->Charge(ArrayBytes<std::uint32_t>(index_count), "indices")) return false;
    mesh.indices.resize(index_count);
    if (!in->Take(mesh.indices.data(), index_count * sizeof(std::uint32_t), "indices")) {
      return false;
    }
    // Every index must name one of this mesh's vertices, so a mesh with no vertices can have no
    // indices.
    for (std::uint32_t i = 0; i < index_count; ++i) {
      if (mesh.indices[i] >= vertex_count) {
        return in->Fail("mesh " + std::to_string(m) + " has index " +
                        std::to_string(mesh.indices[i]) + " with only " +
                        std::to_string(vertex_count) + " vertices");
      }
    }
  }
  return true;
}

bool ReadMaterials(Reader* in, std::vector<ImportedMaterial>* materials) {
  std::uint32_t material_count = 0;
  if (!in->Count(&material_count, kMinMaterialBytes, "materials") ||
      !in->Charge(ArrayBytes<ImportedMaterial>(material_count), "materials")) {
    return false;
  }
  materials->resize(material_count);
  for (ImportedMaterial& material : *materials) {
    // One path list per map kind, each with its own count, matching how the encoder writes them.
    for (std::vector<std::string>& paths : material.maps) {
      std::uint32_t path_count = 0;
      if (!in->Count(&path_count, sizeof(std::uint32_t), "texture paths") ||
          !in->Charge(ArrayBytes<std::string>(path_count), "texture paths")) {
        return false;
      }
      paths.resize(path_count);
      for (std::string& path : paths) {
        if (!in->String(&path, kMaxImportedPathBytes, "a texture path", "an empty texture path"))
          return false;
      }
    }
  }
  return true;
}

bool ReadNodes(Reader* in, std::uint32_t mesh_count, std::vector<ImportedNode>* nodes) {
  std::uint32_t node_count = 0;
  // Each node takes a fixed number of bytes, so the count alone bounds the bytes it needs.
  if (!in->Count(&node_count, kNodeBytes, "nodes")) return false;
  if (node_count == 0) return in->Fail("has no root node");
  if (!in->Charge(ArrayBytes<ImportedNode>(node_count), "nodes")) return false;
  nodes->resize(node_count);
  // In pre-order each node fills one place its parent (or, for the root, the
  // tree) left open and opens one per child: the counts make exactly one tree
  // when a place is open before every node and none is left after the last.
  std::uint64_t open = 1;
  for (std::uint32_t n = 0; n < node_count; ++n) {
    ImportedNode& node = (*nodes)[n];
    std::uint32_t mesh = 0;
    if (!in->Take(node.transform.data(), sizeof(node.transform), "a node's transform") ||
        !in->U32(&mesh, "a node's mesh") || !in->U32(&node.children, "a node's children")) {
      return false;
    }
    // All-ones on the wire reads back as -1, a node with no mesh; any other value at or above 2^31
    // comes out negative and is refused below.
    node.mesh = static_cast<std::int32_t>(mesh);
    if (node.mesh != -1 && (node.mesh < 0 || mesh >= mesh_count)) {
      return in->Fail("node " + std::to_string(n) + " names mesh " + std::to_string(node.mesh) +
                      " of " + std::to_string(mesh_count));
    }
    // An earlier node closed the last open place, so this node would stand outside the tree.
    if (open == 0) {
      return in->Fail("node " + std::to_string(n) + " is outside the tree, which closed before it");
    }
    open += node.children;
    --open;
    // The places still open must fit in the nodes still to come; for 3 nodes whose root has 2 leaf
    // children, open runs 2, 1, 0. Because the bound is 0 at the last node, the loop can end only
    // with no place open.
    if (open > node_count - n - 1) {
      return in->Fail("node " + std::to_string(n) + " has children past the last of the " +
                      std::to_string(node_count) + " nodes");
    }
  }
  return true;
}

}  // namespace

// Gives the total length a record announces from its header alone, or 0 when fewer than a header's
// bytes are given or the magic differs.
std::uint64_t DeclaredRecordBytes(std::string_view bytes) {
  std::uint32_t magic = 0;
  std::uint64_t total = 0;
  if (bytes.size() < kHeaderBytes) return 0;
  std::memcpy(&magic, bytes.data(), sizeof(magic));
  std::memcpy(&total, bytes.data() + 12, sizeof(total));
  return magic == kImportedModelMagic ? total : 0;
}

std::string EncodeImportedModel(const ImportedModel& model) {
  // The three section counts: meshes, materials and nodes.
  std::size_t body = 4 + 4 + 4;
  for (const ImportedMesh& mesh : model.meshes) {
    body += kMinMeshBytes + mesh.vertices.size() * sizeof(Vertex) +
            mesh.indices.size() * sizeof(std::uint32_t);
  }
  for (const ImportedMaterial& material : model.materials) {
    body += kMinMaterialBytes;
    for (const std::vector<std::string>& paths : material.maps) {
      for (const std::string& path : paths) body += 4 + path.size();
    }
  }
  body += model.nodes.size() * kNodeBytes;

  std::string out = StartRecord(kKindModel, body);
  Put32(&out, static_cast<std::uint32_t>(model.meshes.size()));
  for (const ImportedMesh& mesh : model.meshes) {
    Put32(&out, mesh.material_index);
    Put32(&out, static_cast<std::uint32_t>(mesh.vertices.size()));
    out.append(reinterpret_cast<const char*>(mesh.vertices.data()),
               mesh.vertices.size() * sizeof(Vertex));
    Put32(&out, static_cast<std::uint32_t>(mesh.indices.size()));
    out.append(reinterpret_cast<const char*>(mesh.indices.data()),
               mesh.indices.size() * sizeof(std::uint32_t));
  }
  Put32(&out, static_cast<std::uint32_t>(model.materials.size()));
  for (const ImportedMaterial& material : model.materials) {
    for (const std::vector<std::string>& paths : material.maps) {
      Put32(&out, static_cast<std::uint32_t>(paths.size()));
      for (const std::string& path : paths) PutString(&out, path);
    }
  }
  Put32(&out, static_cast<std::uint32_t>(model.nodes.size()));
  for (const ImportedNode& node : model.nodes) {
    out.append(reinterpret_cast<const char*>(node.transform.data()), sizeof(node.transform));
    // A node without a mesh, -1, is written as all-ones, which ReadNodes reads back as -1.
    Put32(&out, static_cast<std::uint32_t>(node.mesh));
    Put32(&out, node.children);
  }
  return FinishRecord(std::move(out));
}

std::string EncodeImportFailure(const std::string& message) {
  // Cut to the bound the decoder accepts, so an overlong message still makes a record that can be
  // read back.
  const std::string_view kept = std::string_view(message).substr(0, kMaxImportFailureMessageBytes);
  std::string out = StartRecord(kKindFailure, 4 + kept.size());
  PutString(&out, kept);
  return FinishRecord(std::move(out));
}

// Returns kModel with the model and an empty text, kFailure with the failure's message, or
// kInvalid or kTooLarge with the first problem found; the model is written only on kModel.
DecodeResult DecodeImportedModel(std::string_view bytes, std::uint64_t memory_budget,
                                 ImportedModel* model, std::string* text) {
  auto invalid = [&](const std::string& problem) {
    *text = problem;
    return DecodeResult::kInvalid;
  };
  if (bytes.size() < kHeaderBytes) {
    return invalid("cut short: " + std::to_string(bytes.size()) + " bytes, less than a header");
  }
  std::uint32_t magic = 0;
  std::uint32_t version = 0;
  std::uint32_t kind = 0;
  std::uint64_t total = 0;
  std::memcpy(&magic, bytes.data(), 4);
  std::memcpy(&version, bytes.data() + 4, 4);
  std::memcpy(&kind, bytes.data() + 8, 4);
  std::memcpy(&total, bytes.data() + 12, 8);
  if (magic != kImportedModelMagic) return invalid("not an importer result (wrong mark)");
  if (version != kImportedModelVersion) {
    return invalid("an importer result of version " + std::to_string(version) + ", not " +
                   std::to_string(kImportedModelVersion));
  }
  // Even a record with an empty body needs a header and an end mark.
  if (total < kHeaderBytes + kEndBytes) {
    return invalid("announces " + std::to_string(total) + " bytes, too few for a result");
  }
  if (total > bytes.size()) {
    return invalid("cut short: " + std::to_string(bytes.size()) + " of the " +
                   std::to_string(total) + " bytes it announces");
  }
  // The total must match the given bytes exactly, neither more nor fewer.
  if (total < bytes.size()) {
    return invalid(std::to_string(bytes.size() - total) + " bytes left over after the " +
                   std::to_string(total) + " it announces");
  }
  std::uint32_t end = 0;
  std::memcpy(&end, bytes.data() + bytes.size() - kEndBytes, kEndBytes);
  if (end != kImportedModelEndMark) return invalid("does not end with the end mark");

  // The Reader sees only the body, between the header and the end mark.
  Reader in(bytes.substr(kHeaderBytes, bytes.size() - kHeaderBytes - kEndBytes), memory_budget);
  auto refused = [&]() {
    *text = in.problem();
    // The budget is reported as too large only when it was the first problem; any other first
    // problem makes the record invalid.
    return in.too_large() ? DecodeResult::kTooLarge : DecodeResult::kInvalid;
  };
  if (kind == kKindFailure) {
    std::string message;
    if (!in.String(&message, kMaxImportFailureMessageBytes, "the failure's message",
                   "a failure without a message"))
      return refused();
    if (in.left() != 0) {
      return invalid(std::to_string(in.left()) + " bytes left over after the failure's message");
    }
    *text = std::move(message);
    return DecodeResult::kFailure;
  }
  if (kind != kKindModel) return invalid("of unknown kind " + std::to_string(kind));

  // Decoded apart so that a refused record leaves the caller's model untouched.
  ImportedModel decoded;
  if (!ReadMeshes(&in, &decoded.meshes) || !ReadMaterials(&in, &decoded.materials) ||
      !ReadNodes(&in, static_cast<std::uint32_t>(decoded.meshes.size()), &decoded.nodes)) {
    return refused();
  }
  if (in.left() != 0) {
    return invalid(std::to_string(in.left()) + " bytes left over after the nodes");
  }
  *model = std::move(decoded);
  text->clear();
  return DecodeResult::kModel;
}

}  // namespace brisnel
