// The import itself, in this process, where libFuzzer sees its coverage and
// the sanitizer its faults: an OBJ model and the material file it names go
// through the look before Assimp reads them, Assimp's import, the face
// splitter and the conversion the importer process hands the game. The input
// is the OBJ text, then a line "#mtl" and the material text, the OBJ naming
// "model.mtl" (as the model target's). A model that imports must encode and
// decode back to itself, with every index in range.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/resources/imported_model.h"
#include "core/resources/model_import.h"
#include "core/resources/model_import_process.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace brisnel;

void CheckIndices(const ImportedModel& model) {
  for (const ImportedMesh& mesh : model.meshes) {
    if (mesh.indices.size() % 3 != 0) fuzz::Fail("a mesh that is not whole triangles");
    for (const std::uint32_t index : mesh.indices) {
      if (index >= mesh.vertices.size()) fuzz::Fail("an index past the vertices");
    }
  }
  // The tree in pre-order: each node's children follow it, so the count
  // of nodes still to come under open parents never runs out before them.
  std::uint64_t open = 1;
  for (const ImportedNode& node : model.nodes) {
    if (open == 0) fuzz::Fail("a node past the tree");
    --open;
    open += node.children;
    if (node.mesh < -1 || node.mesh >= static_cast<std::int64_t>(model.meshes.size())) {
      fuzz::Fail("a node's mesh past the meshes");
    }
  }
  if (model.nodes.empty() || open != 0) fuzz::Fail("a node tree that does not close");
}

// Floats by their bits, so that a NaN that crossed intact matches.
bool Same(const ImportedModel& a, const ImportedModel& b) {
  if (a.meshes.size() != b.meshes.size() || a.materials.size() != b.materials.size() ||
      a.nodes.size() != b.nodes.size()) {
    return false;
  }
  for (std::size_t m = 0; m < a.meshes.size(); ++m) {
    const ImportedMesh& x = a.meshes[m];
    const ImportedMesh& y = b.meshes[m];
    if (x.material_index != y.material_index || x.indices != y.indices ||
        x.vertices.size() != y.vertices.size() ||
        (!x.vertices.empty() &&
         std::memcmp(x.vertices.data(), y.vertices.data(), x.vertices.size() * sizeof(Vertex)) != 0)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.materials.size(); ++i) {
    if (a.materials[i].maps != b.materials[i].maps) return false;
  }
  for (std::size_t n = 0; n < a.nodes.size(); ++n) {
    const ImportedNode& x = a.nodes[n];
    const ImportedNode& y = b.nodes[n];
    if (std::memcmp(x.transform.data(), y.transform.data(), sizeof(x.transform)) != 0 ||
        x.mesh != y.mesh || x.children != y.children) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSeparator = "\n#mtl\n";
  const std::size_t split = input.find(kSeparator);
  const std::string_view obj = input.substr(0, split);
  const std::string_view mtl =
      split == std::string_view::npos ? std::string_view() : input.substr(split + kSeparator.size());
  fuzz::WriteInput("model.mtl", reinterpret_cast<const std::uint8_t*>(mtl.data()), mtl.size());
  const std::string path =
      fuzz::WriteInput("model.obj", reinterpret_cast<const std::uint8_t*>(obj.data()), obj.size());

  ImportedModel model;
  std::string error;
  if (!ImportModelFile(path, &model, &error)) {
    if (error.empty()) fuzz::Fail("a refusal without a message");
    return 0;
  }
  CheckIndices(model);
  ImportedModel decoded;
  std::string text;
  // Within the budget the game gives it.
  if (DecodeImportedModel(EncodeImportedModel(model), kImporterMemoryMiB << 20, &decoded, &text) !=
      DecodeResult::kModel) {
    fuzz::Fail("the encoded model does not decode: " + text);
  }
  if (!Same(decoded, model)) fuzz::Fail("the decoded model differs from the one encoded");
  return 0;
}
