#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/model_file_system.h"
#include "core/resources/model_loader.h"
#include "core/resources/texture.h"
#include "tests/resources/resource_fixtures.h"
#include "tests/support/fuzz_inputs.h"
#include "tests/support/named_pipe.h"

namespace {

using brisnel::FreeListAllocator;
using brisnel::Material;
using brisnel::Mesh;
using brisnel::Model;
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
                "newmtl third\nmap_Kd maps/missing.png\nmap_Ks maps/../maps/a.png\n");
  const std::string path =
      folder_.Write("m.obj",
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
  EXPECT_EQ(CountOccurrences(output_, "Warning"), 1) << output_;
  EXPECT_EQ(CountOccurrences(output_, "(" + folder_.path() + "maps/missing.png)"), 1);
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
                                             "maps/../maps/a.png"}));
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
