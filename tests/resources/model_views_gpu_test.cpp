// The views that a model's texture maps take in the renderer's CBV/SRV/UAV
// heap, on lavapipe: one per image file, however many maps name it, and a
// shared replacement for the files that find no room.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/renderer.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/model_loader.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/resources/resource_fixtures.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::Material;
using brisnel::Model;
using brisnel::ModelLoader;
using brisnel::Texture;
using brisnel::testing::CaptureOutput;
using brisnel::testing::CountOccurrences;
using brisnel::testing::ScratchFolder;

const char* const kKinds[] = {"map_Ka", "map_Kd", "map_Ke", "norm", "map_Ks", "map_Ns"};

// The six maps of a material, in the order the loader takes them.
std::vector<Texture*> Maps(const Material& m) {
  return {m.ambient_map, m.diffuse_map, m.emissive_map, m.normal_map, m.specular_map,
          m.shininess_map};
}

class ModelViewsGpuTest : public ::testing::Test {
 protected:
  // Writes `materials` materials whose six maps are named by `file_of`
  // (material, kind), and a model of one triangle per listed material.
  std::string WriteModel(int materials, const std::function<std::string(int, int)>& file_of,
                         const std::vector<int>& drawn) {
    std::string mtl;
    for (int m = 0; m < materials; ++m) {
      mtl += "newmtl m" + std::to_string(m) + "\n";
      for (int k = 0; k < 6; ++k) mtl += std::string(kKinds[k]) + " " + file_of(m, k) + "\n";
    }
    folder_.Write("many.mtl", mtl);
    std::string obj = "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int m : drawn) {
      obj += "o o" + std::to_string(m) + "\nusemtl m" + std::to_string(m) + "\nf 1 2 3\n";
    }
    return folder_.Write("many.obj", obj);
  }

  Model* Load(const std::string& path) {
    output_ = CaptureOutput([&] { model_ = ModelLoader::LoadModel(path, allocator_); });
    return model_;
  }

  void TearDown() override {
    // Every texture once: a texture named by several maps is not destroyed twice.
    if (model_ != nullptr) allocator_->Delete(model_);
    brisnel::GetMemoryManager()->DestroyAllocator(allocator_);
  }

  // Every texture of the model has a view inside the heap.
  void ExpectViewsInsideTheHeap() const {
    const std::uint32_t handed_out = brisnel::GetCbvSrvUavHeap()->GetAllocationCount();
    for (const Texture* texture : model_->GetTextures()) {
      ASSERT_TRUE(texture->IsLoaded()) << texture->GetPath();
      EXPECT_GE(texture->GetDescriptorIndex(), 0);
      EXPECT_LT(static_cast<std::uint32_t>(texture->GetDescriptorIndex()), handed_out);
    }
  }

  gpu_test::GpuEngine engine_;
  brisnel::FreeListAllocator* allocator_ =
      brisnel::GetMemoryManager()->CreateAllocator<brisnel::FreeListAllocator>(
          brisnel::FreeListAllocator::RequiredSize(sizeof(Model), 2));
  ScratchFolder folder_;
  Model* model_ = nullptr;
  std::string output_;
};

// Six maps each for 3,000 materials are 18,000 maps, more than the heap's
// 16,384 views; they name five files, which take five views.
TEST_F(ModelViewsGpuTest, ThousandsOfMaterialsNamingAFewFilesTakeAViewPerFile) {
  const std::vector<std::vector<std::uint8_t>> colours = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}, {1, 2, 3, 4}};
  for (std::size_t f = 0; f < colours.size(); ++f) {
    folder_.WritePng("maps/" + std::to_string(f) + ".png", 2, 2, 4, colours[f]);
  }
  constexpr int kMaterials = 3000;
  const std::string path = WriteModel(
      kMaterials, [](int m, int k) { return "maps/" + std::to_string((m + k) % 5) + ".png"; },
      {0, 1, kMaterials - 1});
  brisnel::DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap();
  const std::uint32_t views_before = heap->GetAllocationCount();
  brisnel::testing::AssertCapture assertions;
  ASSERT_NE(Load(path), nullptr);
  EXPECT_TRUE(assertions.assertions().empty());
  EXPECT_EQ(CountOccurrences(output_, "Warning"), 0) << output_;

  EXPECT_EQ(heap->GetAllocationCount(), views_before + 5);
  ASSERT_EQ(model_->GetTextures().size(), 5u);
  ExpectViewsInsideTheHeap();
  // Every map is the texture of its file (the importer adds a default
  // material without maps).
  const std::set<Texture*> textures(model_->GetTextures().begin(), model_->GetTextures().end());
  int with_six_maps = 0;
  for (const Material* material : model_->GetMaterials()) {
    int maps = 0;
    for (Texture* map : Maps(*material)) {
      if (map == nullptr) continue;
      ++maps;
      ASSERT_EQ(textures.count(map), 1u);
    }
    with_six_maps += maps == 6 ? 1 : 0;
  }
  EXPECT_EQ(with_six_maps, kMaterials);
  const std::vector<brisnel::Mesh*>& meshes = model_->GetMeshArray();
  ASSERT_EQ(meshes.size(), 3u);
  const int drawn[] = {0, 1, kMaterials - 1};
  for (int i = 0; i < 3; ++i) {
    const std::vector<Texture*> maps = Maps(*meshes[i]->GetMaterial());
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(maps[k]->GetPath(),
                folder_.path() + "maps/" + std::to_string((drawn[i] + k) % 5) + ".png")
          << drawn[i] << ", " << k;
    }
  }
  // Material 0's diffuse map is file 1, green.
  EXPECT_EQ(gpu_test::ReadTexture(meshes[0]->GetMaterial()->diffuse_map->GetResource(), 4),
            std::vector<std::uint8_t>({0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                                       0, 255}));
}

// A heap left with room for two more files above what is kept for the
// interface: the model's first two files are made, the other three share one
// magenta texture, and one warning names the model.
TEST_F(ModelViewsGpuTest, FilesThatFindNoRoomShareOneReplacementWithOneWarning) {
  for (int f = 0; f < 5; ++f) {
    folder_.WritePng("maps/" + std::to_string(f) + ".png", 2, 2, 4,
                     {static_cast<std::uint8_t>(10 * f), 20, 30, 255});
  }
  // Material m names file m for its diffuse map and file 0 for the rest.
  const std::string path = WriteModel(
      5, [](int m, int k) { return "maps/" + std::to_string(k == 1 ? m : 0) + ".png"; },
      {0, 1, 2, 3, 4});
  const std::uint32_t reserve = brisnel::Renderer::INTERFACE_VIEW_RESERVE;
  gpu_test::FillViewHeap(reserve + 2);
  brisnel::testing::AssertCapture assertions;
  ASSERT_NE(Load(path), nullptr);
  EXPECT_TRUE(assertions.assertions().empty());

  EXPECT_EQ(CountOccurrences(output_, "Warning"), 1) << output_;
  EXPECT_EQ(CountOccurrences(output_, "Warning: The view heap is full: 3 texture files of model \"" +
                                          path + "\" are not loaded."),
            1)
      << output_;
  // Two files and the replacement: the replacement took one slot of the
  // reserve, the rest is left for what comes after the model.
  ASSERT_EQ(model_->GetTextures().size(), 3u);
  EXPECT_EQ(brisnel::GetCbvSrvUavHeap()->GetFreeCount(), reserve - 1);
  ExpectViewsInsideTheHeap();

  std::vector<Material*> materials;
  for (brisnel::Mesh* mesh : model_->GetMeshArray()) materials.push_back(mesh->GetMaterial());
  ASSERT_EQ(materials.size(), 5u);
  Texture* file0 = materials[0]->diffuse_map;
  Texture* file1 = materials[1]->diffuse_map;
  Texture* replacement = materials[2]->diffuse_map;
  EXPECT_EQ(file0->GetPath(), folder_.path() + "maps/0.png");
  EXPECT_EQ(file1->GetPath(), folder_.path() + "maps/1.png");
  EXPECT_EQ(std::set<Texture*>(model_->GetTextures().begin(), model_->GetTextures().end()),
            (std::set<Texture*>{file0, file1, replacement}));
  for (int m = 2; m < 5; ++m) {
    EXPECT_EQ(materials[m]->diffuse_map, replacement) << m;
    EXPECT_TRUE(materials[m]->use_diffuse_map) << m;
  }
  for (const Material* material : materials) {
    for (int k : {0, 2, 3, 4, 5}) EXPECT_EQ(Maps(*material)[k], file0);
  }
  EXPECT_EQ(replacement->GetData().width, 1);
  EXPECT_EQ(gpu_test::ReadTexture(replacement->GetResource(), 4),
            std::vector<std::uint8_t>({255, 0, 255, 255}));
}

}  // namespace
