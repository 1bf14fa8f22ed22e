#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <assimp/scene.h>

#include <assimp/Importer.hpp>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/resources/face_splitter.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/model_file_system.h"
#include "core/resources/model_loader.h"
#include "core/resources/obj_material_file.h"
#include "core/resources/texture.h"
#include "tests/resources/resource_fixtures.h"
#include "tests/support/fuzz_inputs.h"
#include "tests/support/named_pipe.h"

namespace {

using brisnel::FreeListAllocator;
using brisnel::Material;
using brisnel::Mesh;
using brisnel::Model;
using brisnel::ModelFileSystem;
using brisnel::ModelLoader;
using brisnel::Vertex;
using brisnel::testing::CaptureOutput;
using brisnel::testing::CountOccurrences;
using brisnel::testing::HeadlessEngine;
using brisnel::testing::ScratchFolder;

std::string Base64(const void* bytes, std::size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* data = static_cast<const unsigned char*>(bytes);
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned int chunk =
        (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

// A glTF scene whose four meshes are one triangle each, told apart by their
// first vertex's x (0, 10, 20, 30). Node A (the root, no mesh, at (1, 0, 0))
// has children B and D; B (at (0, 2, 0), turned 90 degrees about y, mesh 0
// with two primitives: meshes 0 and 1) has child C (at (0, 0, 3), mesh 2);
// D (scaled by 2) has mesh 3.
std::string HierarchyGltf() {
  std::vector<float> positions;
  for (int m = 0; m < 4; ++m) {
    const float x = 10.0f * m;
    positions.insert(positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
  }
  std::string accessors;
  for (int m = 0; m < 4; ++m) {
    if (m > 0) accessors += ",";
    const std::string x = std::to_string(10 * m);
    const std::string x1 = std::to_string(10 * m + 1);
    accessors += R"({"bufferView":0,"byteOffset":)" + std::to_string(36 * m) +
                 R"(,"componentType":5126,"count":3,"type":"VEC3","min":[)" + x +
                 ",0,0],\"max\":[" + x1 + ",1,0]}";
  }
  const std::string uri = "data:application/octet-stream;base64," +
                          Base64(positions.data(), positions.size() * sizeof(float));
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"name":"A","translation":[1,0,0],"children":[1,3]},
 {"name":"B","translation":[0,2,0],"rotation":[0,0.70710678,0,0.70710678],"mesh":0,"children":[2]},
 {"name":"C","translation":[0,0,3],"mesh":1},
 {"name":"D","scale":[2,2,2],"mesh":2}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}},{"attributes":{"POSITION":1}}]},
 {"primitives":[{"attributes":{"POSITION":2}}]},{"primitives":[{"attributes":{"POSITION":3}}]}],
"buffers":[{"byteLength":144,"uri":")" +
         uri + R"("}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":144}],
"accessors":[)" +
         accessors + "]}";
}

class ModelLoaderTest : public ::testing::Test {
 protected:
  Model* Load(const std::string& path) {
    output_ = CaptureOutput([&] { model_ = ModelLoader::LoadModel(path, allocator_); });
    return model_;
  }
  void TearDown() override {
    if (model_ != nullptr) allocator_->Delete(model_);
    engine_.get()->GetMemoryManager()->DestroyAllocator(allocator_);
  }

  HeadlessEngine engine_;
  FreeListAllocator* allocator_ =
      engine_.get()->GetMemoryManager()->CreateAllocator<FreeListAllocator>(
          FreeListAllocator::RequiredSize(sizeof(Model), 8));
  ScratchFolder folder_;
  Model* model_ = nullptr;
  std::string output_;
};

TEST(ModelLoaderDirectoryTest, KeepsThePathUpToItsLastSeparator) {
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"../../models/arena.obj", "../../models/"},
      {"..\\..\\models\\arena.obj", "..\\..\\models\\"},
      {"a/b\\c.obj", "a/b\\"},
      {"a\\b/c.obj", "a\\b/"},
      {"arena.obj", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelLoader::GetDirectory(c.path), c.directory) << c.path;
}

TEST_F(ModelLoaderTest, NodeTreeTransformsAndMeshOrder) {
  const std::string path = folder_.Write("tree.gltf", HierarchyGltf());
  ASSERT_NE(Load(path), nullptr);
  EXPECT_EQ(CountOccurrences(output_, "Loading model \"" + path + "\"..\n"), 1);

  // Nodes in depth-first pre-order: A, B, C, D.
  const std::vector<Model::ModelNode*>& nodes = model_->GetNodes();
  ASSERT_EQ(nodes.size(), 4u);
  Model::ModelNode* a = nodes[0];
  EXPECT_EQ(model_->GetRootNode(), a);
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(a->children, (std::vector<Model::ModelNode*>{nodes[1], nodes[3]}));
  EXPECT_EQ(nodes[1]->children, (std::vector<Model::ModelNode*>{nodes[2]}));
  EXPECT_EQ(nodes[2]->parent, nodes[1]);
  EXPECT_EQ(a->mesh, nullptr);

  // Each mesh is told apart by its first vertex; B's second primitive (x 10)
  // is not attached to any node.
  auto first_x = [](const Mesh* mesh) { return mesh->GetData().vertices[0].position.x; };
  ASSERT_EQ(model_->GetMeshArray().size(), 4u);
  ASSERT_NE(nodes[1]->mesh, nullptr);
  ASSERT_NE(nodes[2]->mesh, nullptr);
  ASSERT_NE(nodes[3]->mesh, nullptr);
  EXPECT_FLOAT_EQ(first_x(nodes[1]->mesh), 0.0f);
  EXPECT_FLOAT_EQ(first_x(nodes[2]->mesh), 20.0f);
  EXPECT_FLOAT_EQ(first_x(nodes[3]->mesh), 30.0f);

  // A child is placed in its parent's frame: C's origin goes (0, 0, 3), then
  // B's turn to (3, 0, 0) and B's move to (3, 2, 0), then A's move.
  const auto pairs = model_->GetMeshes();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, nodes[1]->mesh);
  EXPECT_EQ(pairs[1].first, nodes[2]->mesh);
  EXPECT_EQ(pairs[2].first, nodes[3]->mesh);
  const struct {
    std::size_t pair;
    brisnel::Vector3 point;
    brisnel::Vector3 world;
  } placements[] = {
      {0, {0, 0, 0}, {1, 2, 0}},                              // B's origin
      {0, {0, 0, 1}, {2, 2, 0}},                              // B turned: its z is the world's x
      {1, {0, 0, 0}, {4, 2, 0}},                              // C's origin
      {1, {1, 0, 0}, {4, 2, -1}}, {2, {1, 0, 0}, {3, 0, 0}},  // D scaled by 2, then A's move
  };
  for (const auto& p : placements) {
    const brisnel::Vector3 world = pairs[p.pair].second * p.point;
    EXPECT_NEAR(world.GetX().ToFloat(), p.world.GetX().ToFloat(), 1e-5) << p.pair;
    EXPECT_NEAR(world.GetY().ToFloat(), p.world.GetY().ToFloat(), 1e-5) << p.pair;
    EXPECT_NEAR(world.GetZ().ToFloat(), p.world.GetZ().ToFloat(), 1e-5) << p.pair;
  }
}

TEST_F(ModelLoaderTest, VerticesTakeWhatTheFileHasAndDefaultsForTheRest) {
  const std::string path = folder_.Write("plain.obj",
                                         "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\n"
                                         "f 1 2 3\n");
  ASSERT_NE(Load(path), nullptr);
  ASSERT_EQ(model_->GetMeshArray().size(), 1u);
  const brisnel::MeshData& data = model_->GetMeshArray()[0]->GetData();
  ASSERT_EQ(data.vertices.size(), 3u);
  EXPECT_EQ(data.indices, (std::vector<std::uint16_t>{0, 1, 2}));
  EXPECT_EQ(data.topology, 4);
  const float colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int j = 0; j < 3; ++j) {
    const Vertex& v = data.vertices[j];
    // Normals are generated on import; this file has no texture coordinates,
    // so no tangents either.
    EXPECT_FLOAT_EQ(v.normal.z, 1.0f);
    EXPECT_EQ(std::vector<float>({v.tangent.x, v.tangent.y, v.tangent.z, v.bitangent.x,
                                  v.bitangent.y, v.bitangent.z, v.uv.x, v.uv.y}),
              std::vector<float>(8, 0.0f));
    EXPECT_EQ(std::vector<float>({v.color.x, v.color.y, v.color.z, v.color.w}),
              std::vector<float>({colors[j][0], colors[j][1], colors[j][2], 1.0f}));
  }

  const std::string bare = folder_.Write("bare.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  allocator_->Delete(model_);
  ASSERT_NE(Load(bare), nullptr);
  const Vertex& v = model_->GetMeshArray()[0]->GetData().vertices[1];
  EXPECT_EQ(std::vector<float>({v.color.x, v.color.y, v.color.z, v.color.w}),
            std::vector<float>({0, 0, 0, 1}));
}

TEST_F(ModelLoaderTest, MaterialsTakeTheirMapsInOrderAndKeepTheirDefaults) {
  for (const char* name : {"d.png", "n.png", "s.png", "e.png", "a.png", "d2.png"}) {
    folder_.WritePng(std::string("maps/") + name, 3, 2, 4, {1, 2, 3, 255});
  }
  folder_.Write("m.mtl",
                "newmtl full\nmap_Kd maps/d.png\nnorm maps/n.png\nmap_Ks maps/s.png\n"
                "map_Ka maps/a.png\n"
                "newmtl glow\nmap_Ke maps/e.png\n"
                "newmtl plain\nKd 1 0 0\n");
  const std::string path =
      folder_.Write("m.obj",
                    "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                    "o first\nusemtl glow\nf 1/1 2/2 3/3\no second\nusemtl full\nf 1/1 3/3 2/2\n"
                    "o third\nusemtl plain\nf 2/2 1/1 3/3\n");
  ASSERT_NE(Load(path), nullptr);
  EXPECT_EQ(CountOccurrences(output_, "Warning"), 0) << output_;

  const std::vector<Mesh*>& meshes = model_->GetMeshArray();
  ASSERT_EQ(meshes.size(), 3u);
  const Material* glow = meshes[0]->GetMaterial();
  const Material* full = meshes[1]->GetMaterial();
  const Material* plain = meshes[2]->GetMaterial();
  ASSERT_NE(glow, nullptr);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(plain, nullptr);
  std::set<const Material*> all(model_->GetMaterials().begin(), model_->GetMaterials().end());
  EXPECT_TRUE(all.count(glow) && all.count(full) && all.count(plain));

  EXPECT_TRUE(glow->use_emissive_map);
  ASSERT_NE(glow->emissive_map, nullptr);
  EXPECT_EQ(glow->emissive_map->GetPath(), folder_.path() + "maps/e.png");
  EXPECT_FALSE(glow->use_diffuse_map);
  EXPECT_EQ(glow->diffuse_map, nullptr);

  EXPECT_TRUE(full->use_diffuse_map && full->use_normal_map && full->use_specular_map &&
              full->use_ambient_map);
  EXPECT_FALSE(full->use_emissive_map || full->use_shininess_map);
  EXPECT_EQ(full->diffuse_map->GetPath(), folder_.path() + "maps/d.png");
  EXPECT_EQ(full->normal_map->GetPath(), folder_.path() + "maps/n.png");
  EXPECT_EQ(full->specular_map->GetPath(), folder_.path() + "maps/s.png");
  EXPECT_EQ(full->diffuse_map->GetData().width, 3);

  // Textures are made kind by kind: ambient, diffuse, emissive, normal,
  // specular, shininess; the material colours never come from the file.
  std::vector<std::string> texture_paths;
  for (const brisnel::Texture* texture : model_->GetTextures()) {
    texture_paths.push_back(texture->GetPath().substr(folder_.path().size()));
  }
  std::vector<std::string> full_paths;
  for (const std::string& p : texture_paths) {
    if (p != "maps/e.png") full_paths.push_back(p);
  }
  EXPECT_EQ(full_paths,
            (std::vector<std::string>{"maps/a.png", "maps/d.png", "maps/n.png", "maps/s.png"}));
  for (const Material* m : {glow, full, plain}) {
    EXPECT_FLOAT_EQ(m->diffuse_color.x, 0.2f);
    EXPECT_FLOAT_EQ(m->emissive_color.y, 0.2f);
    EXPECT_FLOAT_EQ(m->shininess, 200.0f);
  }
}

TEST_F(ModelLoaderTest, MapsNamingOneFileShareOneTexture) {
  folder_.WritePng("maps/a.png", 3, 2, 4, {1, 2, 3, 255});
  folder_.WritePng("maps/b.png", 2, 2, 4, {4, 5, 6, 255});
  folder_.Write("m.mtl",
                "newmtl first\nmap_Kd maps/a.png\nmap_Ks maps/a.png\nnorm maps/b.png\n"
                "newmtl second\nmap_Kd maps/a.png\nmap_Ka maps/b.png\nmap_Ke maps/missing.png\n"
                "newmtl third\nmap_Kd maps/missing.png\nmap_Ks maps/../maps/a.png\n"
                "map_Ka maps/gone.png\n");
  const std::string path = folder_.Write("m.obj",
                                         "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                         "o a\nusemtl first\nf 1 2 3\no b\nusemtl second\nf 1 3 2\n"
                                         "o c\nusemtl third\nf 2 1 3\n");
  ASSERT_NE(Load(path), nullptr);
  const std::vector<Mesh*>& meshes = model_->GetMeshArray();
  ASSERT_EQ(meshes.size(), 3u);
  const Material* first = meshes[0]->GetMaterial();
  const Material* second = meshes[1]->GetMaterial();
  const Material* third = meshes[2]->GetMaterial();
  ASSERT_TRUE(first != nullptr && second != nullptr && third != nullptr);

  // One texture for a file named by several maps of one material and of
  // several materials, the missing file included (one warning for it); a
  // path written another way is a file of its own, as in the resource
  // manager.
  const brisnel::Texture* a = first->diffuse_map;
  const brisnel::Texture* b = first->normal_map;
  const brisnel::Texture* missing = second->emissive_map;
  ASSERT_TRUE(a != nullptr && b != nullptr && missing != nullptr);
  EXPECT_EQ(a->GetPath(), folder_.path() + "maps/a.png");
  EXPECT_EQ(first->specular_map, a);
  EXPECT_EQ(second->diffuse_map, a);
  EXPECT_EQ(second->ambient_map, b);
  EXPECT_EQ(third->diffuse_map, missing);
  EXPECT_TRUE(third->use_diffuse_map);
  EXPECT_EQ(missing->GetData().width, 1);
  // One warning a missing file, in the order their textures are made (the
  // files are decoded ahead, on other threads).
  EXPECT_EQ(CountOccurrences(output_, "Warning"), 2) << output_;
  EXPECT_EQ(CountOccurrences(output_, "(" + folder_.path() + "maps/missing.png)"), 1);
  EXPECT_EQ(CountOccurrences(output_, "(" + folder_.path() + "maps/gone.png)"), 1);
  EXPECT_LT(output_.find("maps/missing.png"), output_.find("maps/gone.png")) << output_;
  ASSERT_NE(third->specular_map, nullptr);
  EXPECT_NE(third->specular_map, a);
  EXPECT_EQ(third->specular_map->GetData().width, 3);

  // The model holds each texture once, in the order the maps first named
  // them, and its destruction destroys each once.
  std::vector<std::string> paths;
  for (const brisnel::Texture* texture : model_->GetTextures()) {
    paths.push_back(texture->GetPath().substr(folder_.path().size()));
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"maps/a.png", "maps/b.png", "maps/missing.png",
                                             "maps/gone.png", "maps/../maps/a.png"}));
}

TEST_F(ModelLoaderTest, TexturePathsFromTheFileStayInsideTheDataFolder) {
  folder_.WritePng("maps/good.png", 3, 2, 4, {1, 2, 3, 255});
  const std::string absolute = std::filesystem::absolute(folder_.path() + "maps/good.png");
  std::string escaping;
  for (std::filesystem::path p = std::filesystem::current_path(); p != p.root_path();
       p = p.parent_path()) {
    escaping += "../";
  }
  escaping += std::filesystem::absolute(folder_.path() + "maps/good.png").relative_path().string();
  const struct {
    std::string written;
    bool loads;
  } cases[] = {
      {"maps/good.png", true}, {"maps\\good.png", true}, {"maps/../maps/good.png", true},
      {absolute, false},       {escaping, false},        {"maps/missing.png", false},
  };
  std::string mtl;
  std::string obj = "mtllib t.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    mtl += "newmtl m" + std::to_string(i) + "\nmap_Kd " + cases[i].written + "\n";
    obj += "o o" + std::to_string(i) + "\nusemtl m" + std::to_string(i) + "\nf 1 2 3\n";
  }
  folder_.Write("t.mtl", mtl);
  ASSERT_NE(Load(folder_.Write("t.obj", obj)), nullptr);
  ASSERT_EQ(model_->GetMeshArray().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].written);
    const Material* material = model_->GetMeshArray()[i]->GetMaterial();
    ASSERT_NE(material, nullptr);
    ASSERT_TRUE(material->use_diffuse_map);
    EXPECT_EQ(material->diffuse_map->GetData().width, cases[i].loads ? 3 : 1);
    EXPECT_EQ(CountOccurrences(output_, "Warning: Tried to load a texture (" +
                                            material->diffuse_map->GetPath() + ")"),
              cases[i].loads ? 0 : 1);
  }
}

TEST_F(ModelLoaderTest, LargeMeshesAreSplitSoIndicesNeverWrap) {
  // 30,000 separate triangles: 90,000 vertices, more than 16-bit indices reach.
  std::string obj;
  constexpr int kTriangles = 30000;
  for (int t = 0; t < kTriangles; ++t) {
    const std::string x = std::to_string(t);
    obj += "v " + x + " 0 0\nv " + x + " 1 0\nv " + x + " 0 1\n";
  }
  for (int t = 0; t < kTriangles; ++t) {
    obj += "f " + std::to_string(3 * t + 1) + " " + std::to_string(3 * t + 2) + " " +
           std::to_string(3 * t + 3) + "\n";
  }
  ASSERT_NE(Load(folder_.Write("big.obj", obj)), nullptr);
  const std::vector<Mesh*>& meshes = model_->GetMeshArray();
  ASSERT_EQ(meshes.size(), 2u);
  std::size_t triangles = 0;
  std::set<float> xs;
  for (const Mesh* mesh : meshes) {
    const brisnel::MeshData& data = mesh->GetData();
    EXPECT_LE(data.vertices.size(), 65535u);
    EXPECT_EQ(mesh->GetMaterial(), meshes[0]->GetMaterial());
    triangles += data.indices.size() / 3;
    for (std::size_t i = 0; i < data.indices.size(); i += 3) {
      ASSERT_LT(data.indices[i + 2], data.vertices.size());
      const Vertex& a = data.vertices[data.indices[i]];
      const Vertex& b = data.vertices[data.indices[i + 1]];
      const Vertex& c = data.vertices[data.indices[i + 2]];
      // Each triangle keeps its own three corners.
      EXPECT_EQ(a.position.x, b.position.x);
      EXPECT_EQ(a.position.x, c.position.x);
      ASSERT_EQ(std::vector<float>({a.position.y, b.position.y, c.position.z}),
                std::vector<float>({0, 1, 1}));
      xs.insert(a.position.x);
    }
  }
  EXPECT_EQ(triangles, static_cast<std::size_t>(kTriangles));
  EXPECT_EQ(xs.size(), static_cast<std::size_t>(kTriangles));
  // Both parts are drawn, in the frame of the node that held the mesh.
  const auto pairs = model_->GetMeshes();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, meshes[0]);
  EXPECT_EQ(pairs[1].first, meshes[1]);
}

TEST_F(ModelLoaderTest, FacesThatAreNotTrianglesAreSkipped) {
  ASSERT_NE(
      Load(folder_.Write("mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nl 1 4\np 2\nf 1 2 3\n")),
      nullptr);
  std::size_t indices = 0;
  for (const Mesh* mesh : model_->GetMeshArray()) {
    indices += mesh->GetData().indices.size();
    EXPECT_EQ(mesh->GetData().indices.size() % 3, 0u);
  }
  EXPECT_EQ(indices, 3u);
}

TEST_F(ModelLoaderTest, AFullModelAllocatorIsALoggedFailureThatGivesEverythingBack) {
  const std::string path = folder_.Write("one.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  alignas(16) static unsigned char tiny[64];
  FreeListAllocator full(sizeof(tiny), tiny);
  const std::uint64_t before = engine_.RootUsedMemory();
  Model* model = nullptr;
  const std::string output = CaptureOutput([&] { model = ModelLoader::LoadModel(path, &full); });
  EXPECT_EQ(model, nullptr);
  EXPECT_NE(output.find("Couldn't load model \"" + path + "\""), std::string::npos) << output;
  EXPECT_EQ(engine_.RootUsedMemory(), before);
}

TEST_F(ModelLoaderTest, AFileThatCannotBeImportedEndsTheProcess) {
  const std::string path = folder_.path() + "missing.obj";
  EXPECT_EXIT(
      {
        std::fclose(stdin);  // no terminal: the pause must not wait
        ModelLoader::LoadModel(path, allocator_);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(ModelLoaderTest, SavedFuzzInputsAreRefusedWithAMessage) {
  const std::vector<std::string> inputs = brisnel::testing::SavedFuzzInputs("model");
  ASSERT_FALSE(inputs.empty());
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const auto [obj, mtl] = brisnel::testing::SplitModelInput(brisnel::testing::ReadInput(input));
    folder_.Write("model.mtl", mtl);
    const std::string path = folder_.Write("model.obj", obj);
    std::string error;
    const std::uint64_t before = engine_.RootUsedMemory();
    CaptureOutput([&] { EXPECT_EQ(ModelLoader::ReadModel(path, allocator_, &error), nullptr); });
    EXPECT_NE(error.find("model.mtl"), std::string::npos) << error;
    EXPECT_EQ(engine_.RootUsedMemory(), before);
  }
}

TEST_F(ModelLoaderTest, ReadingAFileThatCannotBeImportedGivesTheImportersMessage) {
  const std::string missing = folder_.path() + "missing.obj";
  const std::string garbage = folder_.Write("garbage.obj", "f 1 2 3\nthis is no model\n");
  for (const std::string& path : {missing, garbage}) {
    std::string error = "stale";
    const std::uint64_t before = engine_.RootUsedMemory();
    EXPECT_EQ(ModelLoader::ReadModel(path, allocator_, &error), nullptr) << path;
    EXPECT_FALSE(error.empty()) << path;
    EXPECT_NE(error, "stale") << path;
    EXPECT_EQ(engine_.RootUsedMemory(), before) << path;
  }
  // A file that imports leaves the message empty.
  const std::string good = folder_.Write("good.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  std::string error = "stale";
  Model* model = ModelLoader::ReadModel(good, allocator_, &error);
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(error.empty()) << error;
  allocator_->Delete(model);
}

// Death tests here fork a process that runs the CPU driver's threads; the
// child starts afresh instead.
class ScopedThreadsafeDeathTests {
 public:
  ScopedThreadsafeDeathTests() : previous_(GTEST_FLAG_GET(death_test_style)) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~ScopedThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, previous_); }

 private:
  std::string previous_;
};

TEST(MaterialFileCheckTest, OnlyBlankAndCommentLinesMayComeBeforeTheFirstMaterial) {
  const struct {
    const char* text;
    bool safe;
  } cases[] = {
      {"", true},
      {"# made by hand\n\n   \n\tnewmtl red\nmap_Kd red.png\n", true},
      {"newmtl red\r\nKd 1 0 0\r\n", true},
      {"# only comments\n", true},
      {"map_Kd red.png\nnewmtl red\n", false},
      {"Kd 1 0 0\nmap_Kd red.png\n", false},
      {"  bump n.png\nnewmtl red\n", false},
      {"\r\rd 0.5\nnewmtl red\n", false},
      {"newmtlx red\n", false},
      {"\vnewmtl red\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(brisnel::MaterialFileIsSafe(c.text), c.safe) << c.text;
}

// A string literal with the NULs inside it.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// How the material reader of the installed Assimp splits lines: one UTF-8
// byte-order mark dropped; a line ends at '\n', '\r', '\f' or '\0'; blanks
// that start a line are skipped, except on the first line, which is passed
// over whole when it starts with one. Each text is checked against Assimp
// itself below.
const struct {
  const char* name;
  std::string text;
  bool safe;
} kMaterialLineCases[] = {
    {"byte-order mark", "\xEF\xBB\xBFnewmtl red\nmap_Kd red.png\n", true},
    {"mark, comment, blank lines", "\xEF\xBB\xBF# from Windows\r\n\r\n \t\r\nnewmtl red\r\n", true},
    {"indented newmtl after the first line", "\n\tnewmtl red\nmap_Kd red.png\n", true},
    {"indented comment first", "\t# made by hand\nnewmtl red\nmap_Kd red.png\n", true},
    {"nothing but a mark", "\xEF\xBB\xBF", true},
    {"statement after the mark", "\xEF\xBB\xBFmap_Kd red.png\nnewmtl red\n", false},
    {"second mark", "\xEF\xBB\xBF\xEF\xBB\xBFnewmtl red\nmap_Kd red.png\n", false},
    {"indented newmtl on the first line", "\tnewmtl red\nmap_Kd red.png\n", false},
    {"indented newmtl after the mark", "\xEF\xBB\xBF newmtl red\nmap_Kd red.png\n", false},
    {"comment ended by CR", "# made by hand\rmap_Kd red.png\nnewmtl red\n", false},
    {"comment ended by form feed", "# made by hand\fmap_Kd red.png\nnewmtl red\n", false},
    {"comment ended by NUL", Bytes("# made by hand\0map_Kd red.png\nnewmtl red\n"), false},
    {"UTF-16", Bytes("\xFF\xFEn\0e\0w\0m\0t\0l\0 \0r\0e\0d\0\n\0"), false},
};

TEST(MaterialFileCheckTest, LinesAreSplitAsAssimpSplitsThem) {
  for (const auto& c : kMaterialLineCases) {
    EXPECT_EQ(brisnel::MaterialFileIsSafe(c.text), c.safe) << c.name;
  }
}

TEST_F(ModelLoaderTest, AMaterialFileTheImporterCannotReadSafelyEndsTheProcess) {
  ScopedThreadsafeDeathTests threadsafe;
  const struct {
    const char* name;
    const char* material;
  } cases[] = {
      {"map first", "map_Kd red.png\nnewmtl red\n"},
      {"no newmtl", "Kd 1 0 0\nmap_Kd red.png\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Write("bad.mtl", c.material);
    const std::string path = folder_.Write(
        "bad.obj", "mtllib bad.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    EXPECT_EXIT(
        {
          std::fclose(stdin);  // no terminal: the pause must not wait
          dup2(2, 1);          // the log line, where the death test reads
          ModelLoader::LoadModel(path, allocator_);
        },
        ::testing::ExitedWithCode(255),
        "Couldn't import model \".*bad.obj\": its material file \".*bad.mtl\" has statements "
        "before its first newmtl");
  }
}

TEST_F(ModelLoaderTest, AModelThatNamesItselfAsItsMaterialFileEndsTheProcess) {
  ScopedThreadsafeDeathTests threadsafe;
  // A statement the model's reader skips, and the material reader would set
  // on no material.
  const std::string path = folder_.Write(
      "self.obj", "mtllib self.obj\nmap_Kd red.png\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EXIT(
      {
        std::fclose(stdin);
        dup2(2, 1);
        ModelLoader::LoadModel(path, allocator_);
      },
      ::testing::ExitedWithCode(255), "its material file \".*self.obj\"");
}

TEST_F(ModelLoaderTest, ANamedPipeOrFolderInPlaceOfTheModelEndsTheProcessAtOnce) {
  ScopedThreadsafeDeathTests threadsafe;
  const std::string pipe = folder_.path() + "pipe.obj";
  ASSERT_TRUE(brisnel::testing::MakeNamedPipe(pipe));
  const std::string folder = folder_.path() + "folder.obj";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {pipe, folder}) {
    SCOPED_TRACE(path);
    EXPECT_EXIT(
        {
          alarm(120);  // a hang ends as a failure, not as a stuck suite
          std::fclose(stdin);
          ModelLoader::LoadModel(path, allocator_);
        },
        ::testing::ExitedWithCode(255), "");
  }
}

TEST_F(ModelLoaderTest, ANamedPipeInPlaceOfTheMaterialFileIsSkipped) {
  const std::string pipe = folder_.path() + "piped.mtl";
  ASSERT_TRUE(brisnel::testing::MakeNamedPipe(pipe));
  const std::string path = folder_.Write(
      "piped.obj", "mtllib piped.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
  EXPECT_TRUE(brisnel::testing::EndsWithoutWaitingOn(pipe, [&] { Load(path); }));
  ASSERT_NE(model_, nullptr) << output_;
  EXPECT_EQ(model_->GetMeshArray().size(), 1u);
}

TEST(MaterialFileCheckTest, WhatTheCheckLetsThroughAssimpReadsWithoutCrashing) {
  ScopedThreadsafeDeathTests threadsafe;
  ScratchFolder folder;
  const std::string path =
      folder.Write("raw.obj", "mtllib raw.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
  for (const auto& c : kMaterialLineCases) {
    if (!c.safe) continue;
    SCOPED_TRACE(c.name);
    folder.Write("raw.mtl", c.text);
    // Assimp's own file access, with no check in between; whether it makes a
    // scene of it does not matter here, nor what it leaks on the way (an
    // empty material file leaves a stream behind).
    EXPECT_EXIT(
        {
          Assimp::Importer importer;
          importer.ReadFile(path, 0);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(ModelLoaderTest, MaterialFilesWithAMarkCommentsOrBlankLinesFirstLoadTheirMaterials) {
  folder_.WritePng("red.png", 3, 2, 4, {255, 0, 0, 255});
  const struct {
    const char* name;
    const char* material;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBFnewmtl red\nmap_Kd red.png\n"},
      {"mark and CR LF", "\xEF\xBB\xBFnewmtl red\r\nmap_Kd red.png\r\n"},
      {"comments and blank lines", "# made by hand\n\n  \t\n# red\n\tnewmtl red\nmap_Kd red.png\n"},
      {"mark, comments and blank lines",
       "\xEF\xBB\xBF# made by hand\r\n\r\nnewmtl red\r\n"
       "map_Kd red.png\r\n"},
  };
  const std::string path = folder_.Write(
      "marked.obj", "mtllib marked.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Write("marked.mtl", c.material);
    if (model_ != nullptr) allocator_->Delete(model_);
    std::string error;
    CaptureOutput([&] { model_ = ModelLoader::ReadModel(path, allocator_, &error); });
    ASSERT_NE(model_, nullptr) << error;
    ASSERT_EQ(model_->GetMeshArray().size(), 1u);
    const Material* material = model_->GetMeshArray()[0]->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->use_diffuse_map);
    ASSERT_NE(material->diffuse_map, nullptr);
    EXPECT_EQ(material->diffuse_map->GetPath(), folder_.path() + "red.png");
    EXPECT_EQ(material->diffuse_map->GetData().width, 3);
  }
}

TEST_F(ModelLoaderTest, AMaterialFileThatCannotBeCheckedIsRefusedForWhatIsWrongWithIt) {
  const std::string path = folder_.Write(
      "checked.obj", "mtllib checked.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
  const std::string material = folder_.path() + "checked.mtl";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"statements first",
       [&] { folder_.Write("checked.mtl", "\xEF\xBB\xBFmap_Kd red.png\nnewmtl red\n"); },
       "has statements before its first newmtl"},
      // A regular file whose every read fails.
      {"unreadable", [&] { std::filesystem::create_symlink("/proc/self/mem", material); },
       "cannot be read"},
      {"too large",
       [&] {
         folder_.Write("checked.mtl", "newmtl red\n");
         std::filesystem::resize_file(material, (64u << 20) + 1);
       },
       "is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(material);
    c.make();
    std::string error;
    const std::uint64_t before = engine_.RootUsedMemory();
    CaptureOutput([&] { EXPECT_EQ(ModelLoader::ReadModel(path, allocator_, &error), nullptr); });
    EXPECT_EQ(error, "Couldn't import model \"" + path + "\": its material file \"" + material +
                         "\" " + c.reason);
    EXPECT_EQ(engine_.RootUsedMemory(), before);
  }
}

TEST_F(ModelLoaderTest, AMaterialFileThatIsMissingOrNotARegularFileIsSkippedWithOneWarning) {
  const std::string pipe = folder_.path() + "fifo.mtl";
  ASSERT_TRUE(brisnel::testing::MakeNamedPipe(pipe));
  std::filesystem::create_symlink("/dev/zero", folder_.path() + "zero.mtl");
  std::filesystem::create_directory(folder_.path() + "folder.mtl");
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"missing.mtl", "it is missing"},
      {"zero.mtl", "it is not a regular file"},
      {"fifo.mtl", "it is not a regular file"},
      {"folder.mtl", "it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path =
        folder_.Write("skips.obj", std::string("mtllib ") + c.file +
                                       "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    if (model_ != nullptr) allocator_->Delete(model_);
    model_ = nullptr;
    EXPECT_TRUE(brisnel::testing::EndsWithoutWaitingOn(pipe, [&] { Load(path); }));
    ASSERT_NE(model_, nullptr) << output_;
    EXPECT_EQ(model_->GetMeshArray().size(), 1u);
    // One warning, for the file named, and none for the model's own name
    // with "mtl" that the importer tries next.
    EXPECT_EQ(CountOccurrences(output_, "DEBUG LOG: "), 1) << output_;
    EXPECT_EQ(CountOccurrences(output_, "DEBUG LOG: Couldn't open the material file \"" +
                                            folder_.path() + c.file + "\" of model \"" + path +
                                            "\": " + c.why + "; the model goes without it"),
              1)
        << output_;
  }
}

// Corners of one face in the plane z = 0.
using Outline = std::vector<std::array<double, 2>>;

constexpr double kPi = 3.14159265358979323846;

// `corners` points round a circle of radius 1, counter-clockwise.
Outline Circle(int corners) {
  Outline outline;
  for (int i = 0; i < corners; ++i) {
    const double angle = 2 * kPi * i / corners;
    outline.push_back({std::cos(angle), std::sin(angle)});
  }
  return outline;
}

// A star of `corners` corners, its points at radius 1.3 and its notches at 1,
// going `turns` times round its centre: with one turn it is a simple polygon
// (a gear), with more it crosses itself at every turn.
Outline Star(int corners, int turns) {
  Outline outline;
  for (int i = 0; i < corners; ++i) {
    const double angle = 2 * kPi * i * turns / corners;
    const double radius = i % 2 == 0 ? 1.0 : 1.3;
    outline.push_back({radius * std::cos(angle), radius * std::sin(angle)});
  }
  return outline;
}

// Both walls of a thin spiral strip: every corner on the outer wall looks like
// an ear, yet its triangle holds a corner of the inner wall, which makes ear
// clipping take the order of corners^3 steps.
Outline SpiralStrip(int corners) {
  const int half = corners / 2;
  const double step = 6 * kPi / (half - 1);
  const double width = step * step / 2;
  Outline outline;
  auto corner = [&](int i, double inset) {
    const double angle = i * step;
    const double radius = 2 + angle / (2 * kPi) - inset;
    outline.push_back({radius * std::cos(angle), radius * std::sin(angle)});
  };
  for (int i = 0; i < half; ++i) corner(i, 0);
  for (int i = half - 1; i >= 0; --i) corner(i, width);
  return outline;
}

// A zig-zag of long edges between two far sides, closed along the far side:
// inserted round the outline, each corner's search for its place would cross
// the whole face.
Outline Zigzag(int corners) {
  Outline outline;
  const int teeth = corners / 3;
  for (int i = 0; i < teeth; ++i) outline.insert(outline.end(), {{0, 1.0 * i}, {1000, i + 0.5}});
  for (int i = teeth - 1; i >= 0; --i) outline.push_back({1000.5, i + 0.25});
  // Counter-clockwise, as the other outlines go.
  std::reverse(outline.begin(), outline.end());
  return outline;
}

// A square of side 2 with `per_side` corners along each side.
Outline SquareWithCornersOnItsSides(int per_side) {
  Outline outline;
  const double from[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int side = 0; side < 4; ++side) {
    const double* a = from[side];
    const double* b = from[(side + 1) % 4];
    for (int i = 0; i < per_side; ++i) {
      const double t = static_cast<double>(i) / per_side;
      outline.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
    }
  }
  return outline;
}

// A circle of radius 1 with a square hole of side 1, the hole's outline
// joined to the circle's by a bridge gone along both ways: how tools write a
// face with a hole as one outline.
Outline CircleWithABridgedHole(int corners) {
  Outline outline = Circle(corners);
  outline.push_back(outline.front());
  const Outline hole = {{0.5, -0.5}, {-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}};
  outline.insert(outline.end(), hole.begin(), hole.end());
  return outline;
}

// A slanted saw-tooth of 2 x `teeth` + 2 corners: the k-th tooth rises from
// (k, 0) to (k + teeth / 2, 1), and the face is closed over the top. Every
// long edge passes by half the teeth, so an edge of a triangulation over the
// corners alone crosses many triangles.
Outline SawTooth(int teeth) {
  Outline outline;
  for (int k = 0; k < teeth; ++k) outline.insert(outline.end(), {{1.0 * k, 0}, {k + teeth / 2.0, 1}});
  const double right = teeth - 1 + teeth / 2.0;
  outline.insert(outline.end(), {{right, 2}, {0, 2}});
  return outline;
}

// A rectangle of 4 x 2 with a hole of 2 x 1 bridged into it, the hole's
// lower side lying along the rectangle's (without corners of the rectangle
// there): the outline goes along that stretch both ways, so the hole opens
// out as a notch.
Outline RectangleWithANotchBridgedIn() {
  Outline outline = {{0, 0}, {4, 0}, {4, 2}};
  for (int i = 1; i <= 70; ++i) outline.push_back({4 - 4.0 * i / 70, 2});
  const Outline bridge_and_hole = {{0, 0}, {1, 0}, {1, 1}, {3, 1}, {3, 0}, {1, 0}};
  outline.insert(outline.end(), bridge_and_hole.begin(), bridge_and_hole.end());
  return outline;
}

// `corners` corners along one line.
Outline Line(int corners) {
  Outline outline;
  for (int i = 0; i < corners; ++i) outline.push_back({1.0 * i, 2.0 * i});
  return outline;
}

// The outline with every corner written twice in a row.
Outline Doubled(const Outline& outline) {
  Outline doubled;
  for (const auto& corner : outline) doubled.insert(doubled.end(), {corner, corner});
  return doubled;
}

// The area the outline encloses (positive counter-clockwise).
double Area(const Outline& outline) {
  double twice = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const auto& a = outline[i];
    const auto& b = outline[(i + 1) % outline.size()];
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return twice / 2;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

// An OBJ model of `faces` faces that each go round the outline's corners.
// Coordinates are written as given, so "nan" and "inf" can be among them.
std::string OutlineFaces(const Outline& outline, int faces = 1) {
  std::string obj;
  for (const auto& corner : outline) obj += "v " + Number(corner[0]) + " " + Number(corner[1]) + " 0\n";
  for (int f = 0; f < faces; ++f) {
    obj += "f";
    for (std::size_t i = 1; i <= outline.size(); ++i) obj += " " + std::to_string(i);
    obj += "\n";
  }
  return obj;
}

// A model's triangles: their count and their signed area in the plane z = 0,
// after checking that every index is within its mesh.
struct Triangles {
  std::size_t count = 0;
  double area = 0;
  // Triangles wound clockwise (against the outlines').
  std::size_t clockwise = 0;
};

Triangles TrianglesOf(const Model& model) {
  Triangles triangles;
  for (const Mesh* mesh : model.GetMeshArray()) {
    const brisnel::MeshData& data = mesh->GetData();
    EXPECT_EQ(data.indices.size() % 3, 0u);
    for (std::size_t t = 0; t + 2 < data.indices.size(); t += 3) {
      const Vertex* corner[3];
      for (int k = 0; k < 3; ++k) {
        EXPECT_LT(data.indices[t + k], data.vertices.size());
        if (data.indices[t + k] >= data.vertices.size()) return triangles;
        corner[k] = &data.vertices[data.indices[t + k]];
      }
      const double area = ((corner[1]->position.x - corner[0]->position.x) *
                               (corner[2]->position.y - corner[0]->position.y) -
                           (corner[2]->position.x - corner[0]->position.x) *
                               (corner[1]->position.y - corner[0]->position.y)) /
                          2;
      ++triangles.count;
      triangles.area += area;
      if (area < 0) ++triangles.clockwise;
    }
  }
  return triangles;
}

TEST_F(ModelLoaderTest, FacesOfManyCornersAreSplitIntoTrianglesThatCoverThem) {
  const double kNan = std::nan("");
  const double kInfinity = std::numeric_limits<double>::infinity();
  Outline with_nan = Circle(3000);
  for (std::size_t i = 0; i < with_nan.size(); i += 10) with_nan[i][0] = kNan;
  Outline with_infinity = Circle(3000);
  with_infinity[1500][1] = kInfinity;
  Outline small_with_nan = Circle(10);
  small_with_nan[3][1] = kNan;
  const std::string left_out =
      "cannot be split into triangles (they cross themselves, have no area or have corners that "
      "are not numbers); they are left out.";
  const struct {
    const char* name;
    Outline outline;
    int faces;
    // The faces left out; the others are split and must cover their area.
    int faces_left_out;
  } cases[] = {
      {"a convex face of 2,048 corners", Circle(2048), 1, 0},
      {"48 convex faces of 1,000 corners", Circle(1000), 48, 0},
      {"a star outline of 60,000 corners", Star(60000, 1), 1, 0},
      {"a thin spiral strip of 20,000 corners", SpiralStrip(20000), 1, 0},
      {"a zig-zag of 60,000 corners", Zigzag(60000), 1, 0},
      {"a face of as many corners as Assimp splits", Circle(brisnel::MAX_ASSIMP_FACE_CORNERS), 1, 0},
      {"a face of one corner more", Star(brisnel::MAX_ASSIMP_FACE_CORNERS + 2, 1), 1, 0},
      {"runs of corners along its sides", SquareWithCornersOnItsSides(100), 1, 0},
      {"every corner repeated", Doubled(Circle(500)), 1, 0},
      {"a hole bridged into the outline", CircleWithABridgedHole(400), 1, 0},
      {"a hole bridged in along a stretch of the outline", RectangleWithANotchBridgedIn(), 1, 0},
      {"a slanted saw-tooth of 64,002 corners", SawTooth(32000), 1, 0},
      {"a star crossing itself thousands of times", Star(3000, 1001), 1, 1},
      {"two such stars", Star(3000, 1001), 2, 2},
      {"corners all on one line", Line(200), 1, 1},
      {"corners all at one point", Outline(200, {0.5, 0.5}), 1, 1},
      {"every tenth corner not a number", with_nan, 1, 1},
      {"an infinite corner", with_infinity, 1, 1},
      {"a small face with a corner that is not a number", small_with_nan, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Write("polygon.obj", OutlineFaces(c.outline, c.faces));
    std::string error;
    Model* model = nullptr;
    const std::string output =
        CaptureOutput([&] { model = ModelLoader::ReadModel(path, allocator_, &error); });
    ASSERT_NE(model, nullptr) << error;
    const Triangles triangles = TrianglesOf(*model);
    allocator_->Delete(model);
    EXPECT_EQ(CountOccurrences(output, left_out), c.faces_left_out > 0 ? 1 : 0) << output;
    if (c.faces_left_out > 0) {
      EXPECT_EQ(CountOccurrences(output, "Warning: " + std::to_string(c.faces_left_out) +
                                             " faces of model \"" + path + "\" " + left_out),
                1)
          << output;
      EXPECT_EQ(triangles.count, 0u);
      continue;
    }
    if (std::isnan(Area(c.outline))) continue;  // Assimp's own split of a small face
    EXPECT_EQ(triangles.clockwise, 0u);
    EXPECT_NEAR(triangles.area, c.faces * Area(c.outline), 1e-6 * c.faces);
    if (std::string(c.name).find("hole") == std::string::npos &&
        std::string(c.name).find("repeated") == std::string::npos) {
      EXPECT_EQ(triangles.count, c.faces * (c.outline.size() - 2));
    }
  }
}

// Two lobes meeting at one corner, each side cut into 10 (80 corners): 16
// by 10 counter-clockwise, then 16 by `height` below and left of the shared
// corner, wound the same way or the opposite one.
Outline FigureEight(bool opposite, double height = 10) {
  const Outline first = {{0, 0}, {16, 0}, {16, 10}, {0, 10}};
  const Outline second = opposite ? Outline{{0, 0}, {0, -height}, {-16, -height}, {-16, 0}}
                                  : Outline{{0, 0}, {-16, 0}, {-16, -height}, {0, -height}};
  Outline outline;
  for (const Outline* lobe : {&first, &second}) {
    for (std::size_t i = 0; i < lobe->size(); ++i) {
      const auto& a = (*lobe)[i];
      const auto& b = (*lobe)[(i + 1) % lobe->size()];
      for (int k = 0; k < 10; ++k) {
        outline.push_back({a[0] + (b[0] - a[0]) * k / 10, a[1] + (b[1] - a[1]) * k / 10});
      }
    }
  }
  return outline;
}

// Whether a face's lobes wound opposite ways cancel depends on nothing but
// the face: where they do it is left out, whatever plane it lies in and
// however rounding its corners to floats tips the balance; where they do not
// the larger lobe's winding is the face's.
TEST_F(ModelLoaderTest, AFaceWhoseLobesCancelIsLeftOutInEveryPlaneAndOthersTakeTheLargerLobes) {
  using Vector = std::array<double, 3>;
  const struct {
    const char* name;
    Vector origin, across, up;
  } planes[] = {
      {"x y", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {"y z", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"z x", {0, 0, 5}, {0, 0, 1}, {1, 0, 0}},
      {"tilted", {100, -50, 30}, {1.0 / 3, 2.0 / 3, 2.0 / 3}, {2.0 / 3, 1.0 / 3, -2.0 / 3}},
      {"tilted far out", {-7.25, 3.5, 1000}, {0.6, 0.48, 0.64}, {0.8, -0.36, -0.48}},
  };
  const struct {
    const char* name;
    Outline outline;
    // The area covered, wound as the first lobe; 0 for a face left out.
    double area;
  } faces[] = {
      {"equal lobes wound opposite ways", FigureEight(true), 0},
      {"equal lobes wound the same way", FigureEight(false), 320},
      {"a larger lobe wound against a smaller one", FigureEight(true, 5), 240},
  };
  for (const auto& plane : planes) {
    const Vector normal = {plane.across[1] * plane.up[2] - plane.across[2] * plane.up[1],
                           plane.across[2] * plane.up[0] - plane.across[0] * plane.up[2],
                           plane.across[0] * plane.up[1] - plane.across[1] * plane.up[0]};
    for (const auto& face : faces) {
      SCOPED_TRACE(std::string(face.name) + " in " + plane.name);
      std::string obj;
      for (const auto& corner : face.outline) {
        obj += "v";
        for (int k = 0; k < 3; ++k) {
          obj += " " + Number(plane.origin[k] + corner[0] * plane.across[k] +
                              corner[1] * plane.up[k]);
        }
        obj += "\n";
      }
      obj += "f";
      for (std::size_t i = 1; i <= face.outline.size(); ++i) obj += " " + std::to_string(i);
      const std::string path = folder_.Write("lobes.obj", obj + "\n");
      ASSERT_NE(Load(path), nullptr) << output_;
      double area = 0;
      int against = 0;
      for (const Mesh* mesh : model_->GetMeshArray()) {
        const brisnel::MeshData& data = mesh->GetData();
        for (std::size_t t = 0; t + 2 < data.indices.size(); t += 3) {
          const auto& a = data.vertices[data.indices[t]].position;
          const auto& b = data.vertices[data.indices[t + 1]].position;
          const auto& c = data.vertices[data.indices[t + 2]].position;
          const Vector ab = {b.x - a.x, b.y - a.y, b.z - a.z};
          const Vector ac = {c.x - a.x, c.y - a.y, c.z - a.z};
          const double twice = (ab[1] * ac[2] - ab[2] * ac[1]) * normal[0] +
                               (ab[2] * ac[0] - ab[0] * ac[2]) * normal[1] +
                               (ab[0] * ac[1] - ab[1] * ac[0]) * normal[2];
          area += twice / 2;
          against += twice < 0;
        }
      }
      allocator_->Delete(model_);
      model_ = nullptr;
      EXPECT_NEAR(area, face.area, 1e-3);
      EXPECT_EQ(against, 0);
      EXPECT_EQ(CountOccurrences(output_, "Warning: 1 faces of model"), face.area == 0 ? 1 : 0)
          << output_;
    }
  }
}

TEST_F(ModelLoaderTest, TheTrianglesOfAFaceOfManyCornersKeepItsWindingNormalsCoordinatesAndMaterial) {
  // A clockwise circle of 100 corners, each with a texture coordinate of its
  // own and one written normal, in a material of its own.
  const int corners = 100;
  std::string obj = "mtllib round.mtl\n";
  for (int i = 0; i < corners; ++i) {
    const double angle = -2 * kPi * i / corners;
    obj += "v " + Number(std::cos(angle)) + " 0 " + Number(std::sin(angle)) + "\n";
    obj += "vt " + Number(i / 100.0) + " " + Number(1 - i / 200.0) + "\n";
  }
  obj += "vn 0 1 0\nusemtl round\nf";
  for (int i = 1; i <= corners; ++i) obj += " " + std::to_string(i) + "/" + std::to_string(i) + "/1";
  folder_.Write("round.mtl", "newmtl round\nmap_Kd round.png\n");
  folder_.WritePng("round.png", 2, 2, 4, {10, 20, 30, 255});
  const std::string path = folder_.Write("round.obj", obj + "\n");
  ASSERT_NE(Load(path), nullptr) << output_;
  ASSERT_EQ(model_->GetMeshArray().size(), 1u);
  const Mesh* mesh = model_->GetMeshArray()[0];
  ASSERT_NE(mesh->GetMaterial(), nullptr);
  EXPECT_TRUE(mesh->GetMaterial()->use_diffuse_map);
  const brisnel::MeshData& data = mesh->GetData();
  EXPECT_EQ(data.indices.size(), 3u * (corners - 2));
  for (std::size_t t = 0; t + 2 < data.indices.size(); t += 3) {
    const Vertex& a = data.vertices[data.indices[t]];
    const Vertex& b = data.vertices[data.indices[t + 1]];
    const Vertex& c = data.vertices[data.indices[t + 2]];
    // Seen from above (+y), clockwise in x, z is counter-clockwise: the
    // triangle's normal points up, as the face's does.
    const double up = (b.position.z - a.position.z) * (c.position.x - a.position.x) -
                      (b.position.x - a.position.x) * (c.position.z - a.position.z);
    EXPECT_GT(up, 0) << "triangle " << t / 3;
  }
  for (const Vertex& vertex : data.vertices) {
    EXPECT_FLOAT_EQ(vertex.normal.y, 1.0f);
    // Each corner's own coordinates, flipped in v on import.
    const double angle = std::atan2(-vertex.position.z, vertex.position.x);
    const int corner = static_cast<int>(std::lround((angle < -1e-6 ? angle + 2 * kPi : angle) /
                                                    (2 * kPi) * corners)) %
                       corners;
    EXPECT_NEAR(vertex.uv.x, corner / 100.0, 1e-5);
    EXPECT_NEAR(vertex.uv.y, corner / 200.0, 1e-5);
  }
}

// A 64-bit FNV-1a hash of the bytes, for comparing large meshes in one line.
std::uint64_t Hash(const void* bytes, std::size_t size, std::uint64_t hash = 14695981039346656037u) {
  const auto* data = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211u;
  return hash;
}

// The loader reads, splits faces of many corners and post-processes in steps;
// for models whose faces Assimp splits itself, that gives exactly what Assimp's
// one-step import with the same flags gives: every vertex, index and node.
TEST_F(ModelLoaderTest, ModelsOfSmallFacesComeOutAsAssimpsOneStepImportMakesThem) {
  std::string polygons = "mtllib shapes.mtl\nusemtl a\n";
  for (int corners = 3; corners <= static_cast<int>(brisnel::MAX_ASSIMP_FACE_CORNERS); ++corners) {
    const Outline star = Star(corners % 2 == 0 ? corners : corners + 1, 1);
    for (int i = 0; i < corners; ++i) {
      polygons += "v " + Number(star[i][0] + 3 * corners) + " " + Number(star[i][1]) + " " +
                  Number(0.01 * i) + "\nvt " + Number(star[i][0]) + " " + Number(star[i][1]) + "\n";
    }
    polygons += corners == 40 ? "usemtl b\nf" : "f";
    for (int i = corners; i >= 1; --i) polygons += " -" + std::to_string(i) + "/-" + std::to_string(i);
    polygons += "\n";
  }
  folder_.Write("shapes.mtl", "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n");
  const std::string shapes = folder_.Write("shapes.obj", polygons);
  for (const std::string& path : {std::string("../../models/arena/arena.obj"), shapes}) {
    SCOPED_TRACE(path);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0x800029);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::uint64_t expected = Hash(nullptr, 0);
    for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
      const aiMesh* mesh = scene->mMeshes[m];
      for (unsigned int j = 0; j < mesh->mNumVertices; ++j) {
        Vertex vertex{};
        vertex.position = {mesh->mVertices[j].x, mesh->mVertices[j].y, mesh->mVertices[j].z};
        vertex.normal = {mesh->mNormals[j].x, mesh->mNormals[j].y, mesh->mNormals[j].z};
        if (mesh->HasTangentsAndBitangents()) {
          vertex.tangent = {mesh->mTangents[j].x, mesh->mTangents[j].y, mesh->mTangents[j].z};
          vertex.bitangent = {mesh->mBitangents[j].x, mesh->mBitangents[j].y,
                              mesh->mBitangents[j].z};
        }
        vertex.uv = {mesh->mTextureCoords[0][j].x, mesh->mTextureCoords[0][j].y};
        vertex.color = {0, 0, 0, 1};
        expected = Hash(&vertex, sizeof(vertex), expected);
      }
      for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
        for (int k = 0; k < 3; ++k) {
          const auto index = static_cast<std::uint16_t>(mesh->mFaces[f].mIndices[k]);
          expected = Hash(&index, sizeof(index), expected);
        }
      }
      const std::uint32_t material = mesh->mMaterialIndex;
      expected = Hash(&material, sizeof(material), expected);
    }

    ASSERT_NE(Load(path), nullptr) << output_;
    ASSERT_EQ(model_->GetMeshArray().size(), scene->mNumMeshes);
    ASSERT_EQ(model_->GetMaterials().size(), scene->mNumMaterials);
    std::uint64_t loaded = Hash(nullptr, 0);
    for (const Mesh* mesh : model_->GetMeshArray()) {
      const brisnel::MeshData& data = mesh->GetData();
      loaded = Hash(data.vertices.data(), data.vertices.size() * sizeof(Vertex), loaded);
      loaded = Hash(data.indices.data(), data.indices.size() * sizeof(std::uint16_t), loaded);
      const auto material = static_cast<std::uint32_t>(
          std::find(model_->GetMaterials().begin(), model_->GetMaterials().end(),
                    mesh->GetMaterial()) -
          model_->GetMaterials().begin());
      loaded = Hash(&material, sizeof(material), loaded);
    }
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(model_->GetNodes().size(), 1 + scene->mRootNode->mNumChildren);
    allocator_->Delete(model_);
    model_ = nullptr;
  }
}

// A triangle, then `count` statements "<keyword> <name>", each name `width`
// characters wide and one of `different` names, the lines ended by `end`.
std::string NamedStatements(const char* keyword, int count, int different, std::size_t width,
                            const char* end = "\n") {
  std::string obj =
      std::string("v 0 0 0") + end + "v 1 0 0" + end + "v 0 1 0" + end + "f 1 2 3" + end;
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string(i % different);
    name.insert(0, width > name.size() ? width - name.size() : 0, 'n');
    obj += std::string(keyword) + " " + name + end;
  }
  return obj;
}

TEST_F(ModelLoaderTest, ModelsWhoseNamesWouldTakeTooLongToReadAreRefusedBeforeTheyAreRead) {
  const std::string objects = "it has too many object names to be read in time";
  const std::string materials = "it has too many material names to be read in time";
  // Object statements cost statements x different names x (1 + line / 128).
  const struct {
    const char* name;
    std::string obj;
    std::string refusal;  // empty: the model loads
  } cases[] = {
      // A large scene's objects.
      {"20,000 object names", NamedStatements("o", 20000, 20000, 8), ""},
      {"46,341 object names", NamedStatements("o", 46341, 46341, 8), objects},
      {"one name in 46,341 statements", NamedStatements("o", 46341, 1, 8), ""},
      {"4,096 object lines of 1,000 bytes", NamedStatements("o", 4096, 4096, 998), ""},
      {"16,385 object lines of 1,000 bytes", NamedStatements("o", 16385, 16385, 998), objects},
      {"lines ended by CR", NamedStatements("o", 46341, 46341, 8, "\r"), objects},
      // A large export with a material per object.
      {"2,700 material names", NamedStatements("usemtl", 2700, 2700, 8), ""},
      {"16,385 material names", NamedStatements("usemtl", 16385, 16385, 8), materials},
      {"two material names in 20,000 statements", NamedStatements("usemtl", 20000, 2, 8), ""},
      // A line end taken after a backslash leaves the line empty.
      {"an empty line joined by a backslash", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n\\\n\ng\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Write("names.obj", c.obj);
    std::string error;
    Model* model = nullptr;
    CaptureOutput([&] { model = ModelLoader::ReadModel(path, allocator_, &error); });
    if (c.refusal.empty()) {
      EXPECT_NE(model, nullptr) << error;
    } else {
      EXPECT_EQ(model, nullptr);
      EXPECT_EQ(error, "Couldn't import model \"" + path + "\": " + c.refusal);
    }
    if (model != nullptr) allocator_->Delete(model);
  }
}

TEST_F(ModelLoaderTest, MaterialFilesThatWouldTakeTooLongToReadAreRefused) {
  auto materials = [](int count) {
    std::string mtl;
    for (int i = 0; i < count; ++i) mtl += "newmtl m" + std::to_string(i) + "\n";
    return mtl;
  };
  const std::string big = folder_.path() + "big.mtl";
  const struct {
    const char* name;
    std::string obj;
    std::string refused;  // the material file refused; empty: the model loads
    const char* reason;
  } cases[] = {
      {"2,700 materials", "mtllib many.mtl\n", "", ""},
      {"16,385 materials", "mtllib more.mtl\n", folder_.path() + "more.mtl",
       "makes the model's materials too many to be read in time"},
      // A material named again is the one made before.
      {"8,193 materials read twice", "mtllib half.mtl\nmtllib half.mtl\n", "", ""},
      // Every line of the file is empty.
      {"a file of 33 MiB", "mtllib big.mtl\n", "", ""},
      {"a file of 33 MiB read twice", "mtllib big.mtl\nmtllib big.mtl\n", big,
       "makes the material files read for the model larger than 64 MiB together"},
  };
  folder_.Write("many.mtl", materials(2700));
  folder_.Write("half.mtl", materials(8193));
  folder_.Write("more.mtl", materials(16385));
  folder_.Write("big.mtl", "");
  std::filesystem::resize_file(big, 33u << 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        folder_.Write("lib.obj", c.obj + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    std::string error;
    Model* model = nullptr;
    CaptureOutput([&] { model = ModelLoader::ReadModel(path, allocator_, &error); });
    if (c.refused.empty()) {
      EXPECT_NE(model, nullptr) << error;
    } else {
      EXPECT_EQ(model, nullptr);
      EXPECT_EQ(error, "Couldn't import model \"" + path + "\": its material file \"" + c.refused +
                           "\" " + c.reason);
    }
    if (model != nullptr) allocator_->Delete(model);
  }
}

TEST_F(ModelLoaderTest, JoinedPartsNamingOneMaterialFileMakeItsMaterialsOnce) {
  constexpr int kMaterials = 6000;
  std::string mtl;
  for (int i = 0; i < kMaterials; ++i) mtl += "newmtl m" + std::to_string(i) + "\n";
  folder_.Write("shared.mtl", mtl);
  std::string obj;
  for (int part = 0; part < 3; ++part) {
    obj += "mtllib shared.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m" + std::to_string(part * 1000) +
           "\nf -3 -2 -1\n";
  }
  const std::string path = folder_.Write("joined.obj", obj);
  std::string error;
  CaptureOutput([&] { model_ = ModelLoader::ReadModel(path, allocator_, &error); });
  ASSERT_NE(model_, nullptr) << error;
  // And the default material every OBJ model has.
  EXPECT_EQ(model_->GetMaterials().size(), kMaterials + 1u);
  EXPECT_EQ(model_->GetMeshArray().size(), 3u);
}

// Material names that each take a length of their own in turn, from 4 to 40
// bytes, as a real export's do.
std::string ExportName(int i) {
  std::string name = "m" + std::to_string(i);
  name.resize(std::max<std::size_t>(name.size(), 4 + i % 37), 'x');
  return name;
}

// Models whose material searches cost Assimp about as much as each other per
// statement: `materials` short names of one length ("m" and five digits),
// defined by a material file (`library`) or by material statements of their
// own before anything else, then `statements` statements that look the last
// or the next to last up: switches between them, or group statements of
// another name each while the last is current.
struct MaterialStorm {
  enum Kind { kSwitches, kGroups } kind;
  bool library;
  int materials;

  static std::string Name(int i) {
    const std::string digits = std::to_string(100000 + i);
    return "m" + digits.substr(1);
  }
  // Writes the model (and its material file) into the folder; its path.
  std::string Write(const brisnel::testing::ScratchFolder& folder, std::uint64_t statements) const {
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string names;
    for (int i = 0; i < materials; ++i) names += Name(i) + "\n";
    if (library) {
      std::string mtl;
      for (int i = 0; i < materials; ++i) mtl += "newmtl " + Name(i) + "\n";
      folder.Write("storm.mtl", mtl);
      obj += "mtllib storm.mtl\n";
    } else {
      for (int i = 0; i < materials; ++i) obj += "usemtl " + Name(i) + "\n";
    }
    // The last material made is the current one.
    for (std::uint64_t k = 0; k < statements; ++k) {
      obj += kind == kGroups ? (k % 2 == 0 ? "g a\n" : "g b\n")
             : k % 2 == 0    ? "usemtl " + Name(materials - 2) + "\n"
                             : "usemtl " + Name(materials - 1) + "\n";
    }
    return folder.Write("storm.obj", obj);
  }
  // What the searches cost before the statements, and each statement's.
  std::uint64_t Search(int i) const {
    // After the default material, whose name is longer.
    return brisnel::obj::MaterialSearchCost(i + 1, i, 6, materials);
  }
  std::uint64_t Before() const {
    std::uint64_t cost = 0;
    for (int i = 0; !library && i < materials; ++i) {
      cost += 2 * brisnel::obj::MaterialSearchCost(i + 1, i, 6, i + 1);
    }
    return cost;
  }
  std::uint64_t Statement(std::uint64_t k) const {
    if (kind == kGroups) return Search(materials - 1);
    return 2 * Search(k % 2 == 0 ? materials - 2 : materials - 1);
  }
  // The most statements whose searches stay within the bound.
  std::uint64_t AtTheBound() const {
    std::uint64_t cost = Before();
    std::uint64_t k = 0;
    while (cost + Statement(k) <= brisnel::obj::MAX_MATERIAL_SEARCH_COST) cost += Statement(k++);
    return k;
  }
};

TEST(MaterialSearchBoundTest, ModelsAreLookedThroughUpToTheBoundAndRefusedPastIt) {
  ScratchFolder folder;
  const struct {
    const char* name;
    MaterialStorm storm;
  } cases[] = {
      {"switches among the materials of a file", {MaterialStorm::kSwitches, true, 16000}},
      {"switches among materials no file defines", {MaterialStorm::kSwitches, false, 16000}},
      {"group statements", {MaterialStorm::kGroups, true, 16000}},
  };
  for (const auto& c : cases) {
    const std::uint64_t at_the_bound = c.storm.AtTheBound();
    for (const std::uint64_t statements : {at_the_bound, at_the_bound + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(statements) + " statements");
      const std::string path = c.storm.Write(folder, statements);
      // The look before the import, as the OBJ importer's first opening of the
      // model makes it.
      Assimp::Importer importer;
      importer.SetPropertyInteger("importerIndex",
                                  static_cast<int>(importer.GetImporterIndex("obj")));
      ModelFileSystem files(&importer);
      Assimp::IOStream* stream = files.Open(path.c_str());
      EXPECT_EQ(files.RefusedMaterial(), "");
      if (statements == at_the_bound) {
        EXPECT_EQ(files.ModelRefusal(), "");
        EXPECT_NE(stream, nullptr);
      } else {
        EXPECT_EQ(files.ModelRefusal(), "it looks its materials up too often to be read in time");
        EXPECT_EQ(stream, nullptr);
      }
      files.Close(stream);
    }
  }
}

TEST_F(ModelLoaderTest, ModelsWhoseMaterialSearchesWouldTakeTooLongAreRefusedBeforeTheyAreRead) {
  const std::string refusal = "it looks its materials up too often to be read in time";
  // A real export: thousands of materials and hundreds of thousands of
  // switches among them, in no order.
  auto export_like = [](int materials, int statements, bool library, bool groups) {
    std::string mtl;
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (int i = 0; i < materials; ++i) {
      (library ? mtl : obj) += (library ? "newmtl " : "usemtl ") + ExportName(i) + "\n";
    }
    if (library) obj.insert(0, "mtllib export.mtl\n");
    for (int k = 0; k < statements; ++k) {
      obj += groups ? "g part" + std::to_string(k % 2) + "\n"
                    : "usemtl " + ExportName(static_cast<int>((k * 7919ull) % materials)) + "\n";
    }
    return std::make_pair(mtl, obj);
  };
  const struct {
    const char* name;
    std::pair<std::string, std::string> files;  // material file, model
    std::size_t materials;                      // the default one among them
  } cases[] = {
      {"2,000 materials, 200,000 switches", export_like(2000, 200000, true, false), 2001},
      {"2,000 materials no file defines, 100,000 switches", export_like(3000, 100000, false, false),
       3001},
      {"2,000 materials, 20,000 group statements", export_like(2000, 20000, true, true), 2001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Write("export.mtl", c.files.first);
    const std::string path = folder_.Write("export.obj", c.files.second);
    std::string error;
    Model* model = nullptr;
    CaptureOutput([&] { model = ModelLoader::ReadModel(path, allocator_, &error); });
    ASSERT_NE(model, nullptr) << error;
    EXPECT_EQ(model->GetMaterials().size(), c.materials);
    allocator_->Delete(model);
  }
  // Past the bound, each kind is refused before Assimp reads the model.
  for (const MaterialStorm storm : {MaterialStorm{MaterialStorm::kSwitches, true, 16000},
                                    MaterialStorm{MaterialStorm::kSwitches, false, 16000},
                                    MaterialStorm{MaterialStorm::kGroups, true, 16000}}) {
    SCOPED_TRACE(std::to_string(storm.kind) + (storm.library ? " from a file" : " of its own"));
    const std::string path = storm.Write(folder_, storm.AtTheBound() + 1);
    std::string error;
    const std::uint64_t before = engine_.RootUsedMemory();
    CaptureOutput([&] { EXPECT_EQ(ModelLoader::ReadModel(path, allocator_, &error), nullptr); });
    EXPECT_EQ(error, "Couldn't import model \"" + path + "\": " + refusal);
    EXPECT_EQ(engine_.RootUsedMemory(), before);
  }
}

}  // namespace

namespace {

TEST_F(ModelLoaderTest, AFileWithoutMeshesGivesAnEmptyModel) {
  const std::string path = folder_.Write(
      "empty.gltf",
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"lone"}]})");
  ASSERT_NE(Load(path), nullptr) << output_;
  EXPECT_TRUE(model_->GetMeshArray().empty());
  EXPECT_TRUE(model_->GetMeshes().empty());
  EXPECT_EQ(model_->GetNodes().size(), 1u);
}

}  // namespace
