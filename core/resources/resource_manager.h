// The one owner of the models and textures asked for by file path: each path
// is loaded once and kept until the manager is destroyed (or the path is
// reloaded or unloaded). Paths are keys exactly as written, so two spellings
// of one file's path load it twice.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace brisnel {

class FreeListAllocator;
class Model;
class SGNode;
class Shader;
class Texture;

class ResourceManager {
 public:
  // Room for 1,000 texture objects and as many bytes for model objects.
  static constexpr std::uint32_t TEXTURE_CAPACITY = 1000;

  ResourceManager();
  ~ResourceManager();

  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // The loaded object of the path, loading it first when there is none.
  Model* GetModel(const std::string& path);
  Texture* GetTexture(const std::string& path);

  // Load the path anew (destroying what it held) and store the result; null
  // (stored as such) when the manager's memory for the objects is full.
  Model* LoadModel(const std::string& path);
  Texture* LoadTexture(const std::string& path);

  // Destroy the path's object and keep its entry empty. Holders of the object
  // must not use it after this.
  void UnloadModel(const std::string& path);
  void UnloadTexture(const std::string& path);

  bool IsModelLoaded(const std::string& path) const;
  bool IsTextureLoaded(const std::string& path) const;

 private:
  FreeListAllocator* texture_allocator_ = nullptr;
  std::unordered_map<std::string, Texture*> textures_;
  FreeListAllocator* model_allocator_ = nullptr;
  std::unordered_map<std::string, Model*> models_;
  std::unordered_map<std::string, Shader*> shaders_;  // nothing adds to it
};

namespace resources {

// Putting a model on a scene node is not done this way: it returns false and
// leaves the node alone.
bool LoadModelIntoNode(const std::string& path, SGNode* node, bool is_static);

}  // namespace resources
}  // namespace brisnel
