// Turns a model file into a Model through the Assimp importer: 72-byte
// vertices and 16-bit indices, one material per imported material with its
// texture maps, and the node tree with its transforms. Everything the model
// holds lives in four allocators sized for exactly this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/resources/model.h"

struct aiMaterial;
struct aiMesh;
struct aiNode;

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
  // A file with a face of more corners than this is refused: splitting it
  // into triangles could take without bound. Real models stay far below.
  static constexpr std::uint32_t MAX_FACE_CORNERS = 1000;

  // The new model in `model_allocator`, or null (after a log line) when the
  // memory for it cannot be had. A file that cannot be imported ends the
  // process with exit code -1.
  static Model* LoadModel(const std::string& path, Allocator* model_allocator);
  // The same without ending the process: a file that cannot be imported gives
  // null with the importer's message in `import_error`, which is otherwise
  // left empty.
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

  static bool ProcessMeshes(aiMesh** meshes, std::uint32_t mesh_count,
                            FreeListAllocator** mesh_allocator, std::vector<Mesh*>* mesh_array,
                            std::vector<MeshParts>* parts);
  // One texture per image file that the maps name, in `texture_array` once
  // each; `path` (the model's) names it in the warning when the view heap
  // has no room for its maps.
  static void ProcessMaterials(const std::string& path, const std::string& directory,
                               aiMaterial** materials, std::uint32_t material_count,
                               FreeListAllocator* material_allocator,
                               FreeListAllocator* texture_allocator,
                               std::vector<Material*>* material_array,
                               std::vector<Texture*>* texture_array);
  // Nodes of the subtree (with one more per extra part of a split mesh),
  // added to `count`.
  static std::uint32_t CountNodes(const aiNode* node, std::uint32_t count,
                                  const std::vector<MeshParts>& parts);
  static bool ProcessNode(const aiNode* node, Model::ModelNode* parent,
                          const std::vector<Mesh*>& mesh_array, const std::vector<MeshParts>& parts,
                          FreeListAllocator* node_allocator, Model::ModelNode** root,
                          std::vector<Model::ModelNode*>* node_array);
};

}  // namespace brisnel
