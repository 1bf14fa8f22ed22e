/*
 * Gives a Model its node tree queries and its teardown. A node's world transform is its local
 * transform multiplied by each ancestor's in turn, and GetMeshes walks the tree from the root,
 * pairing each mesh with that transform. The destructor hands each kind of object back to its own
 * allocator, while Forget drops the pointers so that the destructor frees nothing.
 */
#include "core/resources/model.h"

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {
namespace {

void CollectMeshes(const Model::ModelNode* node, std::vector<std::pair<Mesh*, Mat44>>* out) {
  // The node goes before its children, so the list follows depth-first pre-order.
  if (node->mesh != nullptr) out->emplace_back(node->mesh, node->GetWorldTransform());
  for (const Model::ModelNode* child : node->children) CollectMeshes(child, out);
}

// Deletes every object of the array through the allocator, then returns the
// allocator to the memory root.
template <class T>
void Release(std::vector<T*>* objects, FreeListAllocator** allocator) {
  for (T*& object : *objects) {
    // Without an allocator the pointer is only cleared and the object is not deleted.
    if (object != nullptr && *allocator != nullptr) (*allocator)->Delete(object);
    object = nullptr;
  }
  if (*allocator != nullptr) GetMemoryManager()->DestroyAllocator(*allocator);
  *allocator = nullptr;
}

}  // namespace

Mat44 Model::ModelNode::GetWorldTransform() const {
  Mat44 world = transform;
  for (const ModelNode* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
    // With row vectors, node N under P under root R gives N * P * R, one product per ancestor on
    // every call.
    world = world * ancestor->transform;
  }
  return world;
}

Model::Model() = default;

Model::~Model() {
  // A kind without an allocator was never filled by a loader: only its array goes.
  Release(&nodes_, &node_allocator_);
  root_node_ = nullptr;
  Release(&textures_, &texture_allocator_);
  Release(&materials_, &material_allocator_);
  Release(&meshes_, &mesh_allocator_);
}

void Model::Forget() {
  meshes_.clear();
  materials_.clear();
  textures_.clear();
  nodes_.clear();
  root_node_ = nullptr;
  node_allocator_ = nullptr;
  mesh_allocator_ = nullptr;
  material_allocator_ = nullptr;
  texture_allocator_ = nullptr;
}

std::vector<std::pair<Mesh*, Mat44>> Model::GetMeshes() const {
  std::vector<std::pair<Mesh*, Mat44>> meshes;
  if (root_node_ != nullptr) CollectMeshes(root_node_, &meshes);
  return meshes;
}

}  // namespace brisnel
