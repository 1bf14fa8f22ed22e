// Reads a scene description (JSON) and adds its nodes, all static, with their
// transforms and model paths, below a static node of the scene graph. A file
// is checked whole before anything is added, so a malformed one adds nothing.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "core/math/vector3.h"

namespace brisnel {

class SGNode;

class SceneLoader {
 public:
  // Levels of nested "Children" a scene file may hold below its top-level nodes.
  static constexpr int MAX_NODE_DEPTH = 32;

  SceneLoader() = default;

  void LoadScene(const std::string& path, SGNode* parent);
  // The directory is the path up to and including its last '/'.
  void SetScenePath(const std::string& path);
  const std::string& GetSceneDirectory() const { return scene_directory_; }

 private:
  void LoadNode(const nlohmann::json& node, SGNode* parent);
  void LoadModel(const nlohmann::json& node, SGNode* sg_node);
  static Vector3 ReadPosition(const nlohmann::json& node);
  static Vector3 ReadRotation(const nlohmann::json& node);
  static Vector3 ReadScale(const nlohmann::json& node);
  static bool HasKey(const nlohmann::json& object, const std::string& key);

  std::string scene_directory_;
};

}  // namespace brisnel
