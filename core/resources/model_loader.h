// Turns a model file into a Model through the Assimp importer, which runs in
// a process of its own (model_import_process.h): 72-byte vertices and 16-bit
// indices, one material per imported material with its texture maps, and the
// node tree with its transforms. Everything the model holds lives in four
// allocators sized for exactly this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/resources/imported_model.h"
#include "core/resources/model.h"

namespace brisnel {

class Allocator;
class FreeListAllocator;
class Mesh;
class Texture;
struct Material;

class ModelLoader {
 public:
  // 16-bit indices reach this many vertices; a larger imported mesh is split.
  static constexpr std::uint32_t MAX_MESH_VERTICES = 65535;

  // The new model in `model_allocator`, or null (after a log line) when the
  // memory for it cannot be had. A file that cannot be imported ends the
  // process with exit code -1.
  static Model* LoadModel(const std::string& path, Allocator* model_allocator);
  // The same without ending the process: a file that cannot be imported
  // (or whose import crashed or passed its limits) gives null with the
  // message in `import_error`, which is otherwise left empty.
  static Model* ReadModel(const std::string& path, Allocator* model_allocator,
                          std::string* import_error);

  // The folder part of a model path, final '/' or '\\' included; empty when
  // there is none.
  static std::string GetDirectory(const std::string& path);

 private:
  // Where the parts of one imported mesh sit in the model's mesh array.
  struct MeshParts {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  // Takes the meshes' vertices.
  static bool ProcessMeshes(std::vector<ImportedMesh>& meshes,
                            FreeListAllocator** mesh_allocator, std::vector<Mesh*>* mesh_array,
                            std::vector<MeshParts>* parts);
  // One texture per image file that the maps name, in `texture_array` once
  // each; `path` (the model's) names it in the warning when the view heap
  // has no room for its maps.
  static void ProcessMaterials(const std::string& path, const std::string& directory,
                               const std::vector<ImportedMaterial>& materials,
                               FreeListAllocator* material_allocator,
                               FreeListAllocator* texture_allocator,
                               std::vector<Material*>* material_array,
                               std::vector<Texture*>* texture_array);
  // The model's nodes: one per imported node and one more per extra part of
  // a split mesh.
  static std::uint32_t CountNodes(const std::vector<ImportedNode>& nodes,
                                  const std::vector<MeshParts>& parts);
  // The node tree in the imported nodes' depth-first pre-order, each split
  // mesh's further parts right below its node.
  static bool ProcessNodes(const std::vector<ImportedNode>& nodes,
                           const std::vector<Mesh*>& mesh_array,
                           const std::vector<MeshParts>& parts, FreeListAllocator* node_allocator,
                           Model::ModelNode** root, std::vector<Model::ModelNode*>* node_array);
};

}  // namespace brisnel
