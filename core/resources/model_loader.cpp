#include "core/resources/model_loader.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/resources/data_path.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model_import_process.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/log.h"

namespace brisnel {
namespace {

// At most this many texture maps per material on average fit the model's
// texture allocator.
constexpr std::uint32_t kTexturesPerMaterial = 6;

// The console's pause: only a person at a terminal can answer it, so without
// one the process goes on to exit at once.
void PauseForConsole() {
  if (isatty(STDIN_FILENO) == 0) return;
  std::cout << "Press Enter to continue . . ." << std::flush;
  std::string line;
  std::getline(std::cin, line);
}

FreeListAllocator* CreateAllocator(std::uint64_t object_size, std::uint32_t count) {
  return GetMemoryManager()->CreateAllocator<FreeListAllocator>(
      FreeListAllocator::RequiredSize(object_size, count));
}

// One imported mesh as mesh data with 16-bit indices: one part when its
// vertices fit, else as many parts as it takes, each holding the triangles
// whose vertices it can still index. A mesh without a triangle has no part.
// The mesh's vertices are taken when they fit one part.
std::vector<MeshData> ConvertMesh(ImportedMesh& mesh) {
  std::vector<MeshData> parts;
  const std::size_t vertex_count = mesh.vertices.size();
  if (mesh.indices.empty()) return parts;

  if (vertex_count <= ModelLoader::MAX_MESH_VERTICES) {
    MeshData data;
    data.topology = PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    data.vertices = std::move(mesh.vertices);
    data.indices.assign(mesh.indices.begin(), mesh.indices.end());
    parts.push_back(std::move(data));
    return parts;
  }

  std::vector<std::int32_t> remap(vertex_count, -1);
  std::vector<std::uint32_t> used;
  used.reserve(ModelLoader::MAX_MESH_VERTICES);
  MeshData part;
  auto start_part = [&]() {
    part.vertices.reserve(ModelLoader::MAX_MESH_VERTICES);
    part.indices.reserve(static_cast<std::size_t>(ModelLoader::MAX_MESH_VERTICES) * 3);
  };
  auto finish_part = [&]() {
    if (part.indices.empty()) return;
    parts.push_back(std::move(part));
    part = MeshData();
    start_part();
    for (std::uint32_t index : used) remap[index] = -1;
    used.clear();
  };
  start_part();
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const std::uint32_t a = mesh.indices[t];
    const std::uint32_t b = mesh.indices[t + 1];
    const std::uint32_t c = mesh.indices[t + 2];
    const std::size_t added = (remap[a] < 0 ? 1 : 0) + (remap[b] < 0 && b != a ? 1 : 0) +
                              (remap[c] < 0 && c != a && c != b ? 1 : 0);
    if (part.vertices.size() + added > ModelLoader::MAX_MESH_VERTICES) finish_part();
    for (std::uint32_t index : {a, b, c}) {
      if (remap[index] < 0) {
        remap[index] = static_cast<std::int32_t>(part.vertices.size());
        used.push_back(index);
        part.vertices.push_back(mesh.vertices[index]);
      }
      part.indices.push_back(static_cast<std::uint16_t>(remap[index]));
    }
  }
  finish_part();
  return parts;
}

Mat44 ToMatrix(const std::array<float, 16>& m) {
  return Mat44(DirectX::XMMATRIX(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10],
                                 m[11], m[12], m[13], m[14], m[15]));
}

}  // namespace

std::string ModelLoader::GetDirectory(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

Model* ModelLoader::LoadModel(const std::string& path, Allocator* model_allocator) {
  std::string import_error;
  Model* model = ReadModel(path, model_allocator, &import_error);
  if (!import_error.empty()) {
    Log(import_error);
    PauseForConsole();
    std::exit(-1);
  }
  return model;
}

Model* ModelLoader::ReadModel(const std::string& path, Allocator* model_allocator,
                              std::string* import_error) {
  std::cout << "Loading model \"" << path << "\".." << std::endl;
  const std::string directory = GetDirectory(path);
  import_error->clear();

  // Assimp reads the file in a process of its own, so that a file that
  // crashes it, or makes it take without bound, ends that process only.
  ImportedModel imported;
  if (!RunModelImporter(path, &imported, import_error)) return nullptr;

  // Whatever has been made so far; its destructor releases it all when the
  // load cannot be finished.
  Model parts_made;
  auto give_up = [&](const std::string& what) -> Model* {
    Log("Couldn't load model \"" + path + "\": not enough memory for its " + what);
    return nullptr;
  };

  std::vector<Mesh*> meshes;
  std::vector<MeshParts> mesh_parts;
  FreeListAllocator* mesh_allocator = nullptr;
  const bool meshes_made = ProcessMeshes(imported.meshes, &mesh_allocator, &meshes, &mesh_parts);
  parts_made.SetMeshAllocator(mesh_allocator);
  parts_made.SetMeshes(meshes);
  if (!meshes_made) return give_up("meshes");

  const auto material_count = static_cast<std::uint32_t>(imported.materials.size());
  FreeListAllocator* material_allocator = CreateAllocator(sizeof(Material), material_count);
  parts_made.SetMaterialAllocator(material_allocator);
  FreeListAllocator* texture_allocator =
      CreateAllocator(sizeof(Texture), kTexturesPerMaterial * material_count);
  parts_made.SetTextureAllocator(texture_allocator);
  if (material_allocator == nullptr || texture_allocator == nullptr) {
    return give_up("materials");
  }
  std::vector<Material*> materials;
  std::vector<Texture*> textures;
  ProcessMaterials(path, directory, imported.materials, material_allocator, texture_allocator,
                   &materials, &textures);
  parts_made.SetMaterials(materials);
  parts_made.SetTextures(textures);
  if (materials.size() != material_count) return give_up("materials");

  for (std::size_t i = 0; i < imported.meshes.size(); ++i) {
    const std::uint32_t material_index = imported.meshes[i].material_index;
    if (material_index >= materials.size()) continue;
    for (std::uint32_t k = 0; k < mesh_parts[i].count; ++k) {
      meshes[mesh_parts[i].first + k]->SetMaterial(materials[material_index]);
    }
  }

  FreeListAllocator* node_allocator =
      CreateAllocator(sizeof(Model::ModelNode), CountNodes(imported.nodes, mesh_parts));
  parts_made.SetNodeAllocator(node_allocator);
  if (node_allocator == nullptr) return give_up("nodes");
  Model::ModelNode* root = nullptr;
  const bool nodes_made =
      ProcessNodes(imported.nodes, meshes, mesh_parts, node_allocator, &root, &parts_made.GetNodes());
  if (!nodes_made) return give_up("nodes");

  Model* model = model_allocator->New<Model>();
  if (model == nullptr) return give_up("model object");
  model->SetMeshes(std::move(meshes));
  model->SetMaterials(std::move(materials));
  model->SetTextures(std::move(textures));
  model->SetRootNode(root);
  model->GetNodes() = std::move(parts_made.GetNodes());
  model->SetNodeAllocator(node_allocator);
  model->SetTextureAllocator(texture_allocator);
  model->SetMeshAllocator(mesh_allocator);
  model->SetMaterialAllocator(material_allocator);
  parts_made.Forget();
  return model;
}

bool ModelLoader::ProcessMeshes(std::vector<ImportedMesh>& meshes,
                                FreeListAllocator** mesh_allocator, std::vector<Mesh*>* mesh_array,
                                std::vector<MeshParts>* parts) {
  std::vector<MeshData> converted;
  parts->assign(meshes.size(), MeshParts());
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    std::vector<MeshData> mesh_parts = ConvertMesh(meshes[i]);
    (*parts)[i].first = static_cast<std::uint32_t>(converted.size());
    (*parts)[i].count = static_cast<std::uint32_t>(mesh_parts.size());
    for (MeshData& part : mesh_parts) converted.push_back(std::move(part));
  }

  *mesh_allocator = CreateAllocator(sizeof(Mesh), static_cast<std::uint32_t>(converted.size()));
  if (*mesh_allocator == nullptr) return false;
  mesh_array->reserve(converted.size());
  for (MeshData& data : converted) {
    Mesh* mesh = (*mesh_allocator)->New<Mesh>(std::move(data));
    if (mesh == nullptr) return false;
    mesh_array->push_back(mesh);
  }
  return true;
}

namespace {

// Slots left in the view heap for textures; without a device nothing is
// uploaded, and nothing limits them.
std::uint32_t FreeViews() {
  if (GetGameManager() == nullptr || GetRenderer() == nullptr ||
      GetGraphicsDevice()->GetDevice() == nullptr) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return GetCbvSrvUavHeap()->GetFreeCount();
}

}  // namespace

void ModelLoader::ProcessMaterials(const std::string& path, const std::string& directory,
                                   const std::vector<ImportedMaterial>& materials,
                                   FreeListAllocator* material_allocator,
                                   FreeListAllocator* texture_allocator,
                                   std::vector<Material*>* material_array,
                                   std::vector<Texture*>* texture_array) {
  // An absolute path is handed on alone, so that the texture refuses it and
  // names it in its warning.
  auto path_of = [&](const std::string& written) {
    return resources::IsAbsoluteDataPath(written) ? written : directory + written;
  };
  // The image files in the order their textures are made. Two at a time are
  // decoded on workers, the next one starting as a texture is made from the
  // one before it: decoding (nearly all of a model's load) runs on two cores,
  // and no more than two files' texels are held at once.
  std::vector<std::string> files;
  {
    std::unordered_set<std::string> listed;
    for (const ImportedMaterial& imported : materials) {
      for (const auto& maps : imported.maps) {
        for (const std::string& written : maps) {
          if (written.empty()) continue;
          std::string file = path_of(written);
          if (listed.insert(file).second) files.push_back(std::move(file));
        }
      }
    }
  }
  constexpr std::size_t kDecodesAtOnce = 2;
  auto decode = [](std::string file) { return std::make_unique<TextureFile>(file, true); };
  // The decodes of files[next_file] and those after it, in order.
  std::size_t next_file = 0;
  std::deque<std::future<std::unique_ptr<TextureFile>>> decoding;
  auto decoded = [&](const std::string& texture_path) {
    while (next_file < files.size() && files[next_file] != texture_path) {
      if (!decoding.empty()) decoding.pop_front();
      ++next_file;
    }
    if (next_file == files.size()) return decode(texture_path);
    while (decoding.size() < kDecodesAtOnce && next_file + decoding.size() < files.size()) {
      decoding.push_back(
          std::async(std::launch::async, decode, files[next_file + decoding.size()]));
    }
    std::unique_ptr<TextureFile> file = decoding.front().get();
    decoding.pop_front();
    ++next_file;
    return file;
  };

  // Every file once, however many maps name it; the files that find no room
  // in the view heap share one replacement.
  std::unordered_map<std::string, Texture*> textures;
  Texture* replacement = nullptr;
  std::uint32_t files_without_room = 0;
  auto texture_for = [&](const std::string& texture_path) -> Texture* {
    const auto found = textures.find(texture_path);
    if (found != textures.end()) return found->second;
    Texture* texture = nullptr;
    if (FreeViews() > Renderer::INTERFACE_VIEW_RESERVE) {
      const std::unique_ptr<TextureFile> file = decoded(texture_path);
      texture = texture_allocator->New<Texture>(texture_path, *file);
      if (texture != nullptr) texture_array->push_back(texture);
    } else {
      // It takes the place of a file that went without a texture, so six
      // textures a material still suffice.
      if (replacement == nullptr) {
        replacement = texture_allocator->New<Texture>(ReplacementTextureData());
        if (replacement != nullptr) {
          replacement->Create();
          texture_array->push_back(replacement);
        }
      }
      texture = replacement;
      if (texture != nullptr) ++files_without_room;
    }
    if (texture == nullptr) {
      Log("Couldn't load texture \"" + texture_path +
          "\": the model's texture memory is full; its material goes without it");
      return nullptr;
    }
    textures.emplace(texture_path, texture);
    return texture;
  };

  for (const ImportedMaterial& imported : materials) {
    Material* material = material_allocator->New<Material>();
    if (material == nullptr) break;
    const struct {
      ImportedMapKind kind;
      bool* use;
      Texture** map;
    } kinds[] = {
        {MAP_AMBIENT, &material->use_ambient_map, &material->ambient_map},
        {MAP_DIFFUSE, &material->use_diffuse_map, &material->diffuse_map},
        {MAP_EMISSIVE, &material->use_emissive_map, &material->emissive_map},
        {MAP_NORMALS, &material->use_normal_map, &material->normal_map},
        {MAP_SPECULAR, &material->use_specular_map, &material->specular_map},
        {MAP_SHININESS, &material->use_shininess_map, &material->shininess_map},
    };
    for (const auto& kind : kinds) {
      for (const std::string& written : imported.maps[kind.kind]) {
        if (written.empty()) continue;
        Texture* texture = texture_for(path_of(written));
        if (texture == nullptr) continue;
        *kind.map = texture;
        *kind.use = true;
      }
    }
    material_array->push_back(material);
  }

  if (files_without_room > 0) {
    Log("Warning: The view heap is full: " + std::to_string(files_without_room) +
        " texture files of model \"" + path +
        "\" are not loaded. Their maps use a default replacement texture instead.");
  }
}

std::uint32_t ModelLoader::CountNodes(const std::vector<ImportedNode>& nodes,
                                      const std::vector<MeshParts>& parts) {
  std::uint32_t count = 0;
  for (const ImportedNode& node : nodes) {
    ++count;
    if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < parts.size() &&
        parts[node.mesh].count > 1) {
      count += parts[node.mesh].count - 1;
    }
  }
  return count;
}

bool ModelLoader::ProcessNodes(const std::vector<ImportedNode>& nodes,
                               const std::vector<Mesh*>& mesh_array,
                               const std::vector<MeshParts>& parts,
                               FreeListAllocator* node_allocator, Model::ModelNode** root,
                               std::vector<Model::ModelNode*>* node_array) {
  // The nodes still waiting for children, each with how many it waits for.
  std::vector<std::pair<Model::ModelNode*, std::uint32_t>> open;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ImportedNode& node = nodes[i];
    while (!open.empty() && open.back().second == 0) open.pop_back();
    // Only the root has no parent; anything after a closed tree is not read.
    if (open.empty() && i > 0) break;
    Model::ModelNode* parent = open.empty() ? nullptr : open.back().first;
    if (parent != nullptr) --open.back().second;

    Model::ModelNode* model_node = node_allocator->New<Model::ModelNode>();
    if (model_node == nullptr) return false;
    MeshParts mesh_parts;
    if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < parts.size()) {
      mesh_parts = parts[node.mesh];
    }
    if (mesh_parts.count > 0) model_node->mesh = mesh_array[mesh_parts.first];
    model_node->transform = ToMatrix(node.transform);
    model_node->parent = parent;
    if (parent != nullptr) parent->children.push_back(model_node);
    if (i == 0) *root = model_node;
    node_array->push_back(model_node);

    // The further parts of a split mesh hang below the node in its own frame.
    for (std::uint32_t k = 1; k < mesh_parts.count; ++k) {
      Model::ModelNode* part_node = node_allocator->New<Model::ModelNode>();
      if (part_node == nullptr) return false;
      part_node->transform = Mat44(DirectX::XMMatrixIdentity());
      part_node->mesh = mesh_array[mesh_parts.first + k];
      part_node->parent = model_node;
      model_node->children.push_back(part_node);
      node_array->push_back(part_node);
    }
    if (node.children > 0) open.emplace_back(model_node, node.children);
  }
  return true;
}

}  // namespace brisnel
