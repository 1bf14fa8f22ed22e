/*
 * Keeps one object per path in two maps, one for models and one for textures, and makes and
 * deletes each object in its own free-list allocator. Get returns the stored object or calls Load.
 * Load destroys any object the path held, makes a new one and stores the result, null included.
 * Unload destroys the object and leaves the entry holding null. A null entry therefore reads as
 * not loaded, so the next Get loads the path again. The destructor deletes every stored object
 * before it destroys the allocators whose memory holds them.
 */
#include "core/resources/resource_manager.h"

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/resources/model.h"
#include "core/resources/model_loader.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/log.h"

namespace brisnel {
namespace {

// Returns null both for a path never loaded and for one whose entry was unloaded or failed to
// load.
template <class T>
T* FindLoaded(const std::unordered_map<std::string, T*>& map, const std::string& path) {
  const auto entry = map.find(path);
  return entry != map.end() ? entry->second : nullptr;
}

template <class T>
void DestroyEntry(std::unordered_map<std::string, T*>* map, const std::string& path,
                  FreeListAllocator* allocator) {
  const auto entry = map->find(path);
  // An entry that is already null has nothing to delete. This also covers entries stored while an
  // allocator was missing, so Delete is never reached through a null allocator.
  if (entry == map->end() || entry->second == nullptr) return;
  allocator->Delete(entry->second);
  entry->second = nullptr;
}

}  // namespace

ResourceManager::ResourceManager() {
  const std::uint64_t size = FreeListAllocator::RequiredSize(sizeof(Texture), TEXTURE_CAPACITY);
  texture_allocator_ = GetMemoryManager()->CreateAllocator<FreeListAllocator>(size);
  model_allocator_ = GetMemoryManager()->CreateAllocator<FreeListAllocator>(size);
  // Either allocator may be missing; Load then stores null for its kind rather than using it.
  if (texture_allocator_ == nullptr || model_allocator_ == nullptr) {
    Log("The resource manager could not reserve memory for its models and textures");
  }
}

ResourceManager::~ResourceManager() {
  for (auto& [path, texture] : textures_) {
    if (texture != nullptr) texture_allocator_->Delete(texture);
    texture = nullptr;
  }
  for (auto& [path, model] : models_) {
    if (model != nullptr) model_allocator_->Delete(model);
    model = nullptr;
  }
  if (texture_allocator_ != nullptr) GetMemoryManager()->DestroyAllocator(texture_allocator_);
  if (model_allocator_ != nullptr) GetMemoryManager()->DestroyAllocator(model_allocator_);
}

Model* ResourceManager::GetModel(const std::string& path) {
  Model* model = FindLoaded(models_, path);
  return model != nullptr ? model : LoadModel(path);
}

Texture* ResourceManager::GetTexture(const std::string& path) {
  Texture* texture = FindLoaded(textures_, path);
  return texture != nullptr ? texture : LoadTexture(path);
}

Model* ResourceManager::LoadModel(const std::string& path) {
  // The old object is deleted before the new one is made, so reloading a path never needs room for
  // both at once.
  DestroyEntry(&models_, path, model_allocator_);
  Model* model =
      model_allocator_ != nullptr ? ModelLoader::LoadModel(path, model_allocator_) : nullptr;
  models_[path] = model;
  return model;
}

Texture* ResourceManager::LoadTexture(const std::string& path) {
  DestroyEntry(&textures_, path, texture_allocator_);
  Texture* texture =
      texture_allocator_ != nullptr ? texture_allocator_->New<Texture>(path) : nullptr;
  textures_[path] = texture;
  return texture;
}

void ResourceManager::UnloadModel(const std::string& path) {
  DestroyEntry(&models_, path, model_allocator_);
}

void ResourceManager::UnloadTexture(const std::string& path) {
  DestroyEntry(&textures_, path, texture_allocator_);
}

bool ResourceManager::IsModelLoaded(const std::string& path) const {
  return FindLoaded(models_, path) != nullptr;
}

bool ResourceManager::IsTextureLoaded(const std::string& path) const {
  return FindLoaded(textures_, path) != nullptr;
}

namespace resources {

bool LoadModelIntoNode(const std::string& path, SGNode* node, bool is_static) { return false; }

}  // namespace resources
}  // namespace brisnel
