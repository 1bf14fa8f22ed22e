#include "core/resources/model_import.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <utility>

#include "core/resources/face_splitter.h"
#include "core/resources/model_file_system.h"

namespace brisnel {
namespace {

constexpr unsigned int kImportFlags =
    aiProcess_CalcTangentSpace | aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_FlipUVs;
static_assert(kImportFlags == 0x800029);

// The loader's vertex for each of the mesh's vertices: what the file has, and
// zeros (an opaque black colour) for the rest.
std::vector<Vertex> ConvertVertices(const aiMesh& mesh) {
  const bool has_normals = mesh.HasNormals();
  const bool has_tangents = mesh.HasTangentsAndBitangents();
  const bool has_uvs = mesh.HasTextureCoords(0);
  const bool has_colors = mesh.HasVertexColors(0);
  std::vector<Vertex> vertices(mesh.mNumVertices);
  for (unsigned int j = 0; j < mesh.mNumVertices; ++j) {
    Vertex& vertex = vertices[j];
    const aiVector3D& p = mesh.mVertices[j];
    vertex.position = {p.x, p.y, p.z};
    vertex.normal = {0.0f, 0.0f, 0.0f};
    if (has_normals) {
      const aiVector3D& n = mesh.mNormals[j];
      vertex.normal = {n.x, n.y, n.z};
    }
    vertex.tangent = {0.0f, 0.0f, 0.0f};
    vertex.bitangent = {0.0f, 0.0f, 0.0f};
    if (has_tangents) {
      const aiVector3D& t = mesh.mTangents[j];
      const aiVector3D& b = mesh.mBitangents[j];
      vertex.tangent = {t.x, t.y, t.z};
      vertex.bitangent = {b.x, b.y, b.z};
    }
    vertex.uv = {0.0f, 0.0f};
    if (has_uvs) {
      const aiVector3D& uv = mesh.mTextureCoords[0][j];
      vertex.uv = {uv.x, uv.y};
    }
    vertex.color = {0.0f, 0.0f, 0.0f, 1.0f};
    if (has_colors) {
      const aiColor4D& c = mesh.mColors[0][j];
      vertex.color = {c.r, c.g, c.b, c.a};
    }
  }
  return vertices;
}

// Faces that are not triangles (points and lines survive triangulation) are
// left out.
ImportedMesh ConvertMesh(const aiMesh& mesh) {
  ImportedMesh imported;
  imported.material_index = mesh.mMaterialIndex;
  imported.vertices = ConvertVertices(mesh);
  imported.indices.reserve(static_cast<std::size_t>(mesh.mNumFaces) * 3);
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices != 3) continue;
    imported.indices.insert(imported.indices.end(), face.mIndices, face.mIndices + 3);
  }
  return imported;
}

ImportedMaterial ConvertMaterial(const aiMaterial* material) {
  static constexpr aiTextureType kKinds[MAP_KIND_COUNT] = {
      aiTextureType_AMBIENT, aiTextureType_DIFFUSE,  aiTextureType_EMISSIVE,
      aiTextureType_NORMALS, aiTextureType_SPECULAR, aiTextureType_SHININESS,
  };
  ImportedMaterial imported;
  for (std::uint32_t kind = 0; kind < MAP_KIND_COUNT; ++kind) {
    const unsigned int count = aiGetMaterialTextureCount(material, kKinds[kind]);
    for (unsigned int t = 0; t < count; ++t) {
      aiString written;
      if (aiGetMaterialTexture(material, kKinds[kind], t, &written) != aiReturn_SUCCESS ||
          written.length == 0) {
        continue;
      }
      imported.maps[kind].emplace_back(written.C_Str(), written.length);
    }
  }
  return imported;
}

// Depth-first pre-order without recursion: a deep tree from a file must not
// run the stack out.
std::vector<ImportedNode> ConvertNodes(const aiNode* root) {
  std::vector<ImportedNode> nodes;
  std::vector<const aiNode*> pending{root};
  while (!pending.empty()) {
    const aiNode* node = pending.back();
    pending.pop_back();
    ImportedNode imported;
    const aiMatrix4x4& m = node->mTransformation;
    imported.transform = {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2,
                          m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
    imported.mesh = node->mNumMeshes > 0 ? static_cast<std::int32_t>(node->mMeshes[0]) : -1;
    imported.children = node->mNumChildren;
    nodes.push_back(imported);
    for (unsigned int i = node->mNumChildren; i-- > 0;) pending.push_back(node->mChildren[i]);
  }
  return nodes;
}

}  // namespace

bool ImportModelFile(const std::string& path, ImportedModel* model, std::string* error) {
  return ImportModelFile(path, BeforeImportReads(), model, error);
}

bool ImportModelFile(const std::string& path, const BeforeImportReads& before_reads,
                     ImportedModel* model, std::string* error) {
  error->clear();
  Assimp::Importer importer;
  // The importer owns and destroys its file system.
  auto* files = new ModelFileSystem(&importer);
  importer.SetIOHandler(files);
  const std::vector<std::string> read = files->LookThrough(path);
  if (before_reads && !before_reads(read, error)) return false;
  // Read first and post-process after, so that the faces of many corners are
  // split by the triangulation, not by Assimp. The result is the same as that
  // of reading with the flags.
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!files->ModelRefusal().empty()) {
    *error = "Couldn't import model \"" + path + "\": " + files->ModelRefusal();
    return false;
  }
  if (!files->RefusedMaterial().empty()) {
    *error = "Couldn't import model \"" + path + "\": its material file \"" +
             files->RefusedMaterial() + "\" " + files->RefusalReason();
    return false;
  }
  auto importer_error = [&]() {
    *error = importer.GetErrorString();
    // An empty message would read as success.
    if (error->empty()) *error = "Couldn't import model \"" + path + "\"";
    return false;
  };
  if (scene == nullptr || scene->mRootNode == nullptr) return importer_error();
  // The importer's scene is its own to change, as its post-processing steps
  // change it.
  SplitLargeFaces(const_cast<aiScene*>(scene), path);
  scene = importer.ApplyPostProcessing(kImportFlags);
  if (scene == nullptr || scene->mRootNode == nullptr) return importer_error();

  *model = ImportedModel();
  model->meshes.reserve(scene->mNumMeshes);
  for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
    model->meshes.push_back(ConvertMesh(*scene->mMeshes[i]));
  }
  model->materials.reserve(scene->mNumMaterials);
  for (unsigned int i = 0; i < scene->mNumMaterials; ++i) {
    model->materials.push_back(ConvertMaterial(scene->mMaterials[i]));
  }
  model->nodes = ConvertNodes(scene->mRootNode);
  return true;
}

}  // namespace brisnel
