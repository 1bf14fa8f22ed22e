#include "core/resources/model_loader.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/resources/data_path.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model_file_system.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/log.h"

namespace brisnel {
namespace {

constexpr unsigned int kImportFlags =
    aiProcess_CalcTangentSpace | aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_FlipUVs;
static_assert(kImportFlags == 0x800029);

// Assimp splits a face of n corners into triangles by ear clipping, which
// takes up to the order of n^3 steps: the worst shapes found (a thin spiral
// strip, a flattened circle) take about 0.2 s at the corner limit, 1.5 s at
// twice it and minutes at tens of thousands of corners. The faces of one file
// together may cost as much as this many faces at the limit (the worst shape
// then takes about 6 s; a face of 512 corners costs about an eighth of one).
constexpr std::uint64_t kFacesAtTheLimit = 32;

// Why the imported scene's faces would take too long to split into
// triangles; empty when they would not.
std::string PolygonProblem(const aiScene* scene) {
  constexpr std::uint64_t limit = ModelLoader::MAX_FACE_CORNERS;
  std::uint64_t work = 0;
  for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
      const std::uint64_t corners = mesh->mFaces[f].mNumIndices;
      if (corners > limit) {
        return "a face of " + std::to_string(corners) + " corners is more than the " +
               std::to_string(limit) + " a face may have";
      }
      work += corners * corners * corners;
      if (work > kFacesAtTheLimit * limit * limit * limit) {
        return "its faces of many corners together would take too long to split into "
               "triangles";
      }
    }
  }
  return std::string();
}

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

struct VertexSource {
  explicit VertexSource(const aiMesh* mesh)
      : mesh(mesh),
        has_normals(mesh->HasNormals()),
        has_tangents(mesh->HasTangentsAndBitangents()),
        has_uvs(mesh->HasTextureCoords(0)),
        has_colors(mesh->HasVertexColors(0)) {}

  Vertex Get(unsigned int j) const {
    Vertex vertex;
    const aiVector3D& p = mesh->mVertices[j];
    vertex.position = {p.x, p.y, p.z};
    vertex.normal = {0.0f, 0.0f, 0.0f};
    if (has_normals) {
      const aiVector3D& n = mesh->mNormals[j];
      vertex.normal = {n.x, n.y, n.z};
    }
    vertex.tangent = {0.0f, 0.0f, 0.0f};
    vertex.bitangent = {0.0f, 0.0f, 0.0f};
    if (has_tangents) {
      const aiVector3D& t = mesh->mTangents[j];
      const aiVector3D& b = mesh->mBitangents[j];
      vertex.tangent = {t.x, t.y, t.z};
      vertex.bitangent = {b.x, b.y, b.z};
    }
    vertex.uv = {0.0f, 0.0f};
    if (has_uvs) {
      const aiVector3D& uv = mesh->mTextureCoords[0][j];
      vertex.uv = {uv.x, uv.y};
    }
    vertex.color = {0.0f, 0.0f, 0.0f, 1.0f};
    if (has_colors) {
      const aiColor4D& c = mesh->mColors[0][j];
      vertex.color = {c.r, c.g, c.b, c.a};
    }
    return vertex;
  }

  const aiMesh* mesh;
  bool has_normals;
  bool has_tangents;
  bool has_uvs;
  bool has_colors;
};

// One imported mesh as mesh data with 16-bit indices: one part when its
// vertices fit, else as many parts as it takes, each holding the triangles
// whose vertices it can still index. Faces that are not triangles (points and
// lines survive triangulation) are skipped; a mesh without a triangle has no
// part.
std::vector<MeshData> ConvertMesh(const aiMesh* mesh) {
  std::vector<MeshData> parts;
  const VertexSource source(mesh);
  const unsigned int vertex_count = mesh->mNumVertices;

  if (vertex_count <= ModelLoader::MAX_MESH_VERTICES) {
    MeshData data;
    data.topology = PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    data.vertices.reserve(vertex_count);
    for (unsigned int j = 0; j < vertex_count; ++j) data.vertices.push_back(source.Get(j));
    data.indices.reserve(static_cast<std::size_t>(mesh->mNumFaces) * 3);
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      for (unsigned int k = 0; k < 3; ++k) {
        data.indices.push_back(static_cast<std::uint16_t>(face.mIndices[k]));
      }
    }
    if (!data.indices.empty()) parts.push_back(std::move(data));
    return parts;
  }

  std::vector<std::int32_t> remap(vertex_count, -1);
  std::vector<unsigned int> used;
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
    for (unsigned int index : used) remap[index] = -1;
    used.clear();
  };
  start_part();
  for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
    const aiFace& face = mesh->mFaces[f];
    if (face.mNumIndices != 3) continue;
    const unsigned int a = face.mIndices[0];
    const unsigned int b = face.mIndices[1];
    const unsigned int c = face.mIndices[2];
    const std::size_t added = (remap[a] < 0 ? 1 : 0) + (remap[b] < 0 && b != a ? 1 : 0) +
                              (remap[c] < 0 && c != a && c != b ? 1 : 0);
    if (part.vertices.size() + added > ModelLoader::MAX_MESH_VERTICES) finish_part();
    for (unsigned int index : {a, b, c}) {
      if (remap[index] < 0) {
        remap[index] = static_cast<std::int32_t>(part.vertices.size());
        used.push_back(index);
        part.vertices.push_back(source.Get(index));
      }
      part.indices.push_back(static_cast<std::uint16_t>(remap[index]));
    }
  }
  finish_part();
  return parts;
}

Mat44 ToRowVectorMatrix(const aiMatrix4x4& m) {
  return Mat44(DirectX::XMMATRIX(m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3,
                                 m.d3, m.a4, m.b4, m.c4, m.d4));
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

  Assimp::Importer importer;
  // The importer owns and destroys its file system.
  auto* files = new ModelFileSystem(&importer);
  importer.SetIOHandler(files);
  // Read first and post-process after, so that faces too large to split into
  // triangles in time are refused before the splitting starts. The result is
  // the same as that of reading with the flags.
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!files->ModelRefusal().empty()) {
    *import_error = "Couldn't import model \"" + path + "\": " + files->ModelRefusal();
    return nullptr;
  }
  if (!files->RefusedMaterial().empty()) {
    *import_error = "Couldn't import model \"" + path + "\": its material file \"" +
                    files->RefusedMaterial() + "\" " + files->RefusalReason();
    return nullptr;
  }
  auto importer_error = [&]() -> Model* {
    *import_error = importer.GetErrorString();
    // An empty message would read as success.
    if (import_error->empty()) *import_error = "Couldn't import model \"" + path + "\"";
    return nullptr;
  };
  if (scene == nullptr || scene->mRootNode == nullptr) return importer_error();
  const std::string polygon_problem = PolygonProblem(scene);
  if (!polygon_problem.empty()) {
    *import_error = "Couldn't import model \"" + path + "\": " + polygon_problem;
    return nullptr;
  }
  scene = importer.ApplyPostProcessing(kImportFlags);
  if (scene == nullptr || scene->mRootNode == nullptr) return importer_error();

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
  const bool meshes_made =
      ProcessMeshes(scene->mMeshes, scene->mNumMeshes, &mesh_allocator, &meshes, &mesh_parts);
  parts_made.SetMeshAllocator(mesh_allocator);
  parts_made.SetMeshes(meshes);
  if (!meshes_made) return give_up("meshes");

  FreeListAllocator* material_allocator = CreateAllocator(sizeof(Material), scene->mNumMaterials);
  parts_made.SetMaterialAllocator(material_allocator);
  FreeListAllocator* texture_allocator =
      CreateAllocator(sizeof(Texture), kTexturesPerMaterial * scene->mNumMaterials);
  parts_made.SetTextureAllocator(texture_allocator);
  if (material_allocator == nullptr || texture_allocator == nullptr) {
    return give_up("materials");
  }
  std::vector<Material*> materials;
  std::vector<Texture*> textures;
  ProcessMaterials(path, directory, scene->mMaterials, scene->mNumMaterials, material_allocator,
                   texture_allocator, &materials, &textures);
  parts_made.SetMaterials(materials);
  parts_made.SetTextures(textures);
  if (materials.size() != scene->mNumMaterials) return give_up("materials");

  for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
    const unsigned int material_index = scene->mMeshes[i]->mMaterialIndex;
    if (material_index >= materials.size()) continue;
    for (std::uint32_t k = 0; k < mesh_parts[i].count; ++k) {
      meshes[mesh_parts[i].first + k]->SetMaterial(materials[material_index]);
    }
  }

  FreeListAllocator* node_allocator =
      CreateAllocator(sizeof(Model::ModelNode), CountNodes(scene->mRootNode, 0, mesh_parts));
  parts_made.SetNodeAllocator(node_allocator);
  if (node_allocator == nullptr) return give_up("nodes");
  Model::ModelNode* root = nullptr;
  const bool nodes_made = ProcessNode(scene->mRootNode, nullptr, meshes, mesh_parts, node_allocator,
                                      &root, &parts_made.GetNodes());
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

bool ModelLoader::ProcessMeshes(aiMesh** meshes, std::uint32_t mesh_count,
                                FreeListAllocator** mesh_allocator, std::vector<Mesh*>* mesh_array,
                                std::vector<MeshParts>* parts) {
  std::vector<MeshData> converted;
  parts->assign(mesh_count, MeshParts());
  for (std::uint32_t i = 0; i < mesh_count; ++i) {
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
                                   aiMaterial** materials, std::uint32_t material_count,
                                   FreeListAllocator* material_allocator,
                                   FreeListAllocator* texture_allocator,
                                   std::vector<Material*>* material_array,
                                   std::vector<Texture*>* texture_array) {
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
      texture = texture_allocator->New<Texture>(texture_path);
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

  for (std::uint32_t i = 0; i < material_count; ++i) {
    Material* material = material_allocator->New<Material>();
    if (material == nullptr) break;
    const struct {
      aiTextureType type;
      bool* use;
      Texture** map;
    } kinds[] = {
        {aiTextureType_AMBIENT, &material->use_ambient_map, &material->ambient_map},
        {aiTextureType_DIFFUSE, &material->use_diffuse_map, &material->diffuse_map},
        {aiTextureType_EMISSIVE, &material->use_emissive_map, &material->emissive_map},
        {aiTextureType_NORMALS, &material->use_normal_map, &material->normal_map},
        {aiTextureType_SPECULAR, &material->use_specular_map, &material->specular_map},
        {aiTextureType_SHININESS, &material->use_shininess_map, &material->shininess_map},
    };
    for (const auto& kind : kinds) {
      const unsigned int count = aiGetMaterialTextureCount(materials[i], kind.type);
      for (unsigned int t = 0; t < count; ++t) {
        aiString written;
        if (aiGetMaterialTexture(materials[i], kind.type, t, &written) != aiReturn_SUCCESS ||
            written.length == 0) {
          continue;
        }
        // An absolute path is handed on alone, so that the texture refuses it
        // and names it in its warning.
        const std::string texture_path = resources::IsAbsoluteDataPath(written.C_Str())
                                             ? std::string(written.C_Str())
                                             : directory + written.C_Str();
        Texture* texture = texture_for(texture_path);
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

std::uint32_t ModelLoader::CountNodes(const aiNode* node, std::uint32_t count,
                                      const std::vector<MeshParts>& parts) {
  for (unsigned int i = 0; i < node->mNumChildren; ++i) {
    count = CountNodes(node->mChildren[i], count, parts);
  }
  if (node->mNumMeshes > 0 && node->mMeshes[0] < parts.size() &&
      parts[node->mMeshes[0]].count > 1) {
    count += parts[node->mMeshes[0]].count - 1;
  }
  return count + 1;
}

bool ModelLoader::ProcessNode(const aiNode* node, Model::ModelNode* parent,
                              const std::vector<Mesh*>& mesh_array,
                              const std::vector<MeshParts>& parts,
                              FreeListAllocator* node_allocator, Model::ModelNode** root,
                              std::vector<Model::ModelNode*>* node_array) {
  Model::ModelNode* model_node = node_allocator->New<Model::ModelNode>();
  if (model_node == nullptr) return false;
  MeshParts mesh_parts;
  if (node->mNumMeshes > 0 && node->mMeshes[0] < parts.size()) mesh_parts = parts[node->mMeshes[0]];
  if (mesh_parts.count > 0) model_node->mesh = mesh_array[mesh_parts.first];
  model_node->transform = ToRowVectorMatrix(node->mTransformation);
  model_node->parent = parent;
  if (parent != nullptr) parent->children.push_back(model_node);
  if (root != nullptr) *root = model_node;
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

  for (unsigned int i = 0; i < node->mNumChildren; ++i) {
    if (!ProcessNode(node->mChildren[i], model_node, mesh_array, parts, node_allocator, nullptr,
                     node_array)) {
      return false;
    }
  }
  return true;
}

}  // namespace brisnel
