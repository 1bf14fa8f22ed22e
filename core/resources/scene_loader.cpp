/*
 * Reads a JSON scene file and adds its nodes as static children of a static parent. LoadScene
 * reads the whole file, records its folder, and parses it with a depth limit. It then checks every
 * node's transform and nesting before anything is added, so a file that breaks these rules adds no
 * node. LoadNode walks the nodes and reads their transforms with ReadFloat. Each model path,
 * joined to the scene's folder and kept inside the data folder, goes to LoadModelIntoNode.
 */
#include "core/resources/scene_loader.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/resources/data_path.h"
#include "core/resources/resource_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/log.h"
#include "core/utilities/regular_file.h"

namespace brisnel {
namespace {

using nlohmann::json;

constexpr const char* kTransformKeys[] = {"PositionX", "PositionY", "PositionZ",
                                          "RotationX", "RotationY", "RotationZ",
                                          "ScaleX",    "ScaleY",    "ScaleZ"};

// Object and array levels a file may open: the root object, then per node
// level its array and its object, with room to spare for ignored values.
constexpr int kMaxJsonDepth = 2 * SceneLoader::MAX_NODE_DEPTH + 8;
// A scene description far larger than this is not read into memory.
constexpr std::size_t MAX_FILE_SIZE = 64 << 20;

// A number such as 1e39 passes is_number but lies beyond float's range of about 3.4e38, so it is
// refused here rather than converted.
bool IsFloat(const json& value) {
  if (!value.is_number()) return false;
  const double number = value.get<double>();
  return std::isfinite(number) && std::fabs(number) <= std::numeric_limits<float>::max();
}

// Whether a node and its subtree can be added; otherwise why not, naming the
// node by where it sits in the file.
bool CheckNode(const json& node, const std::string& where, int depth, std::string* error) {
  if (!node.is_object()) {
    *error = where + " is not an object";
    return false;
  }
  for (const char* key : kTransformKeys) {
    const auto value = node.find(key);
    if (value == node.end()) {
      *error = where + " has no \"" + key + "\"";
      return false;
    }
    if (!IsFloat(*value)) {
      *error = where + ": \"" + key + "\" is not a number a float can hold";
      return false;
    }
  }
  const auto children = node.find("Children");
  if (children == node.end() || !children->is_array()) return true;
  // Top-level nodes are depth 0, and a node at MAX_NODE_DEPTH may hold only an empty array, so
  // LoadNode's recursion never goes deeper than MAX_NODE_DEPTH. A missing or non-array Children is
  // accepted because LoadNode skips it too.
  if (!children->empty() && depth >= SceneLoader::MAX_NODE_DEPTH) {
    *error = where + " nests children deeper than " + std::to_string(SceneLoader::MAX_NODE_DEPTH) +
             " levels";
    return false;
  }
  for (std::size_t i = 0; i < children->size(); ++i) {
    // The first failing node ends the check, and its error names its place, as in
    // SGNodes[2].Children[0].
    if (!CheckNode((*children)[i], where + ".Children[" + std::to_string(i) + "]", depth + 1,
                   error)) {
      return false;
    }
  }
  return true;
}

bool CheckScene(const json& scene, std::string* error) {
  if (!scene.is_object()) {
    *error = "its root is not a JSON object";
    return false;
  }
  const auto nodes = scene.find("SGNodes");
  // A scene without an SGNodes array passes the check and adds nothing.
  if (nodes == scene.end() || !nodes->is_array()) return true;
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    if (!CheckNode((*nodes)[i], "SGNodes[" + std::to_string(i) + "]", 0, error)) return false;
  }
  return true;
}

// at() finds the key because CheckNode required all nine, and IsFloat kept the value within
// float's range.
float ReadFloat(const json& node, const char* key) { return node.at(key).get<float>(); }

}  // namespace

void SceneLoader::LoadScene(const std::string& path, SGNode* parent) {
  std::string file;
  if (!ReadRegularFile(path, MAX_FILE_SIZE, &file)) {
    scene_directory_.clear();
    std::cout << "Couldn't load scene file" << std::endl;
    return;
  }
  SetScenePath(path);

  bool too_deep = false;
  // Once a value opens deeper than kMaxJsonDepth, every later event is refused too, so the parse
  // discards what follows. The flag is checked before the discarded result, so this case gets its
  // own error.
  const json::parser_callback_t limit_depth = [&too_deep](int depth, json::parse_event_t, json&) {
    if (depth > kMaxJsonDepth) too_deep = true;
    return !too_deep;
  };
  const json scene = json::parse(file, limit_depth, /*allow_exceptions=*/false);
  std::string error;
  if (too_deep) {
    error = "it nests values deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  } else if (scene.is_discarded()) {
    error = "it is not valid JSON";
  } else if (CheckScene(scene, &error)) {
    // The parent is checked only for a scene that passed its checks, so errors in the file are
    // reported first.
    if (parent == nullptr || !parent->IsStatic()) error = "scene nodes need a static parent";
  }
  if (!error.empty()) {
    Log("Couldn't load scene file \"" + path + "\": " + error + "; nothing was added");
    return;
  }

  // HasKey comes before operator[] because, on a const json, indexing a missing key is undefined
  // behaviour, not an insertion.
  if (HasKey(scene, "Name") && scene["Name"].is_string()) {
    std::cout << "Scene: " << scene["Name"].dump() << " was opened." << std::endl;
  }
  if (HasKey(scene, "SGNodes") && scene["SGNodes"].is_array()) {
    for (const json& node : scene["SGNodes"]) LoadNode(node, parent);
  }
}

void SceneLoader::SetScenePath(const std::string& path) {
  const std::size_t separator = path.rfind('/');
  // The folder keeps its trailing slash so a model path can be appended: "levels/a.json" gives
  // "levels/", and "a.json" gives an empty folder.
  scene_directory_ = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
  std::cout << "path to scene: " << scene_directory_ << std::endl;
}

void SceneLoader::LoadNode(const json& node, SGNode* parent) {
  const Vector3 position = ReadPosition(node);
  const Vector3 rotation = ReadRotation(node);
  const Vector3 scale = ReadScale(node);
  SGNode* sg_node = parent->AddChild(true, position, rotation, scale);
  // When the scene's memory runs out, this node's model and children are skipped, but each later
  // sibling tries AddChild again. Nodes already added stay.
  if (sg_node == nullptr) {
    Log("The scene's memory is full; the rest of this scene-file node is not added");
    return;
  }
  if (HasKey(node, "Model") && node["Model"].is_string()) LoadModel(node, sg_node);
  if (HasKey(node, "Children") && node["Children"].is_array()) {
    for (const json& child : node["Children"]) LoadNode(child, sg_node);
  }
}

void SceneLoader::LoadModel(const json& node, SGNode* sg_node) {
  const std::string written = node["Model"].get<std::string>();
  const std::string path = scene_directory_ + written;
  // The path comes from the file: it must name something inside the game's data folder.
  if (resources::IsAbsoluteDataPath(written) || !resources::IsInsideDataFolder(path)) {
    Log("Scene model path \"" + written + "\" leaves the game's data folder; it is ignored");
    return;
  }
  resources::LoadModelIntoNode(path, sg_node, true);
}

Vector3 SceneLoader::ReadPosition(const json& node) {
  const float z = ReadFloat(node, "PositionZ");
  const float y = ReadFloat(node, "PositionY");
  const float x = ReadFloat(node, "PositionX");
  return Vector3(x, y, z);
}

Vector3 SceneLoader::ReadRotation(const json& node) {
  const float z = ReadFloat(node, "RotationZ");
  const float y = ReadFloat(node, "RotationY");
  const float x = ReadFloat(node, "RotationX");
  return Vector3(x, y, z);
}

Vector3 SceneLoader::ReadScale(const json& node) {
  const float z = ReadFloat(node, "ScaleZ");
  const float y = ReadFloat(node, "ScaleY");
  const float x = ReadFloat(node, "ScaleX");
  return Vector3(x, y, z);
}

bool SceneLoader::HasKey(const json& object, const std::string& key) {
  return object.is_object() && object.contains(key);
}

}  // namespace brisnel
