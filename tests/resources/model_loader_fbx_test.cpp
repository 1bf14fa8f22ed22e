// FBX models through the model loader as the game loads them: valid files
// give the same meshes as the model they were exported from, and damaged
// files that bring Assimp itself down (an assertion, endless recursion, a
// stack overflow, a memory blow-up) end the importer process only: the import
// is refused with the file's name, and the game's own process never comes
// near the importer's memory limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/resources/imported_model.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/model_import_process.h"
#include "core/resources/model_loader.h"
#include "core/resources/texture.h"
#include "tests/resources/fbx_fixtures.h"
#include "tests/resources/resource_fixtures.h"

namespace {

using brisnel::FreeListAllocator;
using brisnel::Material;
using brisnel::Mesh;
using brisnel::Model;
using brisnel::ModelLoader;
using brisnel::Texture;
using brisnel::testing::CaptureOutput;
using brisnel::testing::HeadlessEngine;
using brisnel::testing::ScratchFolder;

class ModelLoaderFbxTest : public ::testing::Test {
 protected:
  // The model, or null with the loader's message in `error_`.
  Model* Read(const std::string& path) {
    output_ = CaptureOutput([&] { model_ = ModelLoader::ReadModel(path, allocator_, &error_); });
    return model_;
  }
  void Release() {
    if (model_ != nullptr) allocator_->Delete(model_);
    model_ = nullptr;
  }
  void TearDown() override {
    Release();
    engine_.get()->GetMemoryManager()->DestroyAllocator(allocator_);
  }

  HeadlessEngine engine_;
  FreeListAllocator* allocator_ =
      engine_.get()->GetMemoryManager()->CreateAllocator<FreeListAllocator>(
          FreeListAllocator::RequiredSize(sizeof(Model), 4));
  ScratchFolder folder_;
  Model* model_ = nullptr;
  std::string error_;
  std::string output_;
};

TEST_F(ModelLoaderFbxTest, DamagedFilesAreRefusedNamingTheFileWhileTheGameStaysSmall) {
  using brisnel::testing::FbxArrayBomb;
  using brisnel::testing::FbxBombedArray;
  // The bombs take whatever limit the importer has: a small one spares the
  // machine's memory, the game's own limit being no different in kind.
  brisnel::ModelImporterOptions options;
  options.memory_mib = 256;
  const std::string crashed_abort = "the importer crashed (signal 6)";
  const std::string crashed_segv = "the importer crashed (signal 11)";
  const std::string too_much =
      "the importer needed more than " + std::to_string(options.memory_mib) + " MiB";
  const struct {
    const char* name;
    std::string bytes;
    std::string why;
  } cases[] = {
      {"a record whose property list claims 2^64-1 bytes", brisnel::testing::FbxHugePropertyList(),
       crashed_abort},
      {"a model that is its own parent", brisnel::testing::FbxSelfParentedModel(), crashed_segv},
      {"two models parenting each other", brisnel::testing::FbxModelsParentingEachOther(),
       crashed_segv},
      {"30,000 nested scopes, ASCII", brisnel::testing::FbxNestedScopesAscii(), crashed_segv},
      {"30,000 nested scopes, binary", brisnel::testing::FbxNestedScopesBinary(), crashed_segv},
      {"indices that declare 2^28 elements", FbxArrayBomb(FbxBombedArray::kPolygonVertexIndex),
       too_much},
      {"coordinates that declare 2^28 elements", FbxArrayBomb(FbxBombedArray::kVertices), too_much},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Write("damaged.fbx", c.bytes);
    const std::uint64_t resident_before = brisnel::testing::ResidentKib();
    brisnel::testing::ResetPeakResident();
    brisnel::ImportedModel model;
    std::string error;
    EXPECT_FALSE(brisnel::RunModelImporter(path, options, &model, &error));
    EXPECT_EQ(error, "Couldn't import model \"" + path + "\": " + c.why);
    // The importer may take its whole limit; the game takes nothing like it.
    const std::uint64_t peak = brisnel::testing::PeakResidentKib();
    EXPECT_LT(peak - std::min(peak, resident_before), options.memory_mib * 1024 / 16) << "KiB";
  }
}

// What the loader made of one mesh: its vertices and indices as they are,
// and its material's maps as (kind, path within the model's folder).
struct LoadedMesh {
  std::vector<std::uint8_t> vertex_bytes;
  std::vector<std::uint16_t> indices;
  std::set<std::pair<int, std::string>> maps;
};

std::vector<LoadedMesh> Meshes(const Model& model, const std::string& directory) {
  std::vector<LoadedMesh> meshes;
  for (const Mesh* mesh : model.GetMeshArray()) {
    LoadedMesh loaded;
    const brisnel::MeshData& data = mesh->GetData();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.vertices.data());
    loaded.vertex_bytes.assign(bytes, bytes + data.vertices.size() * sizeof(brisnel::Vertex));
    loaded.indices = data.indices;
    if (const Material* material = mesh->GetMaterial()) {
      const Texture* maps[] = {material->ambient_map,  material->diffuse_map,
                               material->emissive_map, material->normal_map,
                               material->specular_map, material->shininess_map};
      for (int kind = 0; kind < 6; ++kind) {
        if (maps[kind] == nullptr) continue;
        const std::string& path = maps[kind]->GetPath();
        EXPECT_EQ(path.compare(0, directory.size(), directory), 0) << path;
        loaded.maps.emplace(kind, path.substr(directory.size()));
      }
    }
    meshes.push_back(std::move(loaded));
  }
  return meshes;
}

TEST_F(ModelLoaderFbxTest, TheArenaExportedAsBinaryAndAsciiFbxLoadsWithTheObjsMeshes) {
  const std::string arena_folder = "../../models/arena/";
  ASSERT_NE(Read(arena_folder + "arena.obj"), nullptr) << error_;
  const std::vector<LoadedMesh> expected = Meshes(*model_, arena_folder);
  Release();
  ASSERT_FALSE(expected.empty());

  for (const char* format : {"fbx", "fbxa"}) {
    SCOPED_TRACE(format);
    const std::string path = folder_.path() + "arena_" + format + ".fbx";
    ASSERT_EQ(brisnel::testing::ExportAsFbx(arena_folder + "arena.obj", format, path), "");
    ASSERT_NE(Read(path), nullptr) << error_;
    const std::vector<LoadedMesh> loaded = Meshes(*model_, folder_.path());
    Release();
    ASSERT_EQ(loaded.size(), expected.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      SCOPED_TRACE("mesh " + std::to_string(i));
      EXPECT_TRUE(loaded[i].vertex_bytes == expected[i].vertex_bytes);
      EXPECT_EQ(loaded[i].indices, expected[i].indices);
      EXPECT_EQ(loaded[i].maps, expected[i].maps);
    }
  }
}

}  // namespace
