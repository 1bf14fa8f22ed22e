// A whole imported model file: its meshes, materials and textures, and a tree
// of nodes that place the meshes. The model owns all of them and the four
// allocators (one per kind) that they live in.
#pragma once

#include <utility>
#include <vector>

#include "core/math/mat44.h"

namespace brisnel {

class FreeListAllocator;
class Mesh;
class Texture;
struct Material;

class Model {
 public:
  struct alignas(16) ModelNode {
    Mat44 transform;  // local, in the parent's frame
    ModelNode* parent = nullptr;
    std::vector<ModelNode*> children;
    Mesh* mesh = nullptr;

    // The node placed in its parent's frame: own transform on the left, the
    // parent's world transform on the right (row vectors: own applies first).
    // Computed anew on every call.
    Mat44 GetWorldTransform() const;
  };

  Model();
  // Deletes nodes, textures, materials and meshes, each kind followed by its
  // allocator; a model that no loader filled releases only its arrays.
  ~Model();

  // Lets go of everything without releasing it, once another model owns it.
  void Forget();

  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void SetMeshes(std::vector<Mesh*> meshes) { meshes_ = std::move(meshes); }
  void SetMaterials(std::vector<Material*> materials) { materials_ = std::move(materials); }
  void SetTextures(std::vector<Texture*> textures) { textures_ = std::move(textures); }
  void SetRootNode(ModelNode* root) { root_node_ = root; }
  std::vector<ModelNode*>& GetNodes() { return nodes_; }
  void SetNodeAllocator(FreeListAllocator* allocator) { node_allocator_ = allocator; }
  void SetMeshAllocator(FreeListAllocator* allocator) { mesh_allocator_ = allocator; }
  void SetMaterialAllocator(FreeListAllocator* allocator) { material_allocator_ = allocator; }
  void SetTextureAllocator(FreeListAllocator* allocator) { texture_allocator_ = allocator; }

  const std::vector<Mesh*>& GetMeshArray() const { return meshes_; }
  const std::vector<Material*>& GetMaterials() const { return materials_; }
  const std::vector<Texture*>& GetTextures() const { return textures_; }
  ModelNode* GetRootNode() const { return root_node_; }

  // One (mesh, world transform) pair per node with a mesh, depth-first from
  // the root, a node before its children's subtrees.
  std::vector<std::pair<Mesh*, Mat44>> GetMeshes() const;

 private:
  std::vector<Mesh*> meshes_;
  std::vector<Material*> materials_;
  std::vector<Texture*> textures_;
  ModelNode* root_node_ = nullptr;
  std::vector<ModelNode*> nodes_;
  FreeListAllocator* node_allocator_ = nullptr;
  FreeListAllocator* mesh_allocator_ = nullptr;
  FreeListAllocator* material_allocator_ = nullptr;
  FreeListAllocator* texture_allocator_ = nullptr;
};

}  // namespace brisnel
