#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/rendering/descriptor_heap.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/resource_manager.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/resources/resource_fixtures.h"

namespace {

using brisnel::Texture;
using brisnel::TextureData;
using brisnel::testing::CaptureOutput;
using brisnel::testing::CountOccurrences;
using brisnel::testing::ScratchFolder;

const std::vector<std::uint8_t> kMagenta = {255, 0, 255, 255};

std::vector<std::uint8_t> Texels(const std::vector<std::vector<std::uint8_t>>& texels) {
  std::vector<std::uint8_t> bytes;
  for (const auto& t : texels) bytes.insert(bytes.end(), t.begin(), t.end());
  return bytes;
}

class TextureGpuTest : public ::testing::Test {
 protected:
  gpu_test::GpuEngine engine_;
  ScratchFolder folder_;
};

TEST_F(TextureGpuTest, AFileTextureIsUploadedAtOnceWithItsView) {
  const std::string path = folder_.WritePng("rgb.png", 5, 3, 3, {10, 20, 30});
  const std::uint32_t views_before = brisnel::GetCbvSrvUavHeap()->GetAllocationCount();
  Texture texture(path);
  ASSERT_TRUE(texture.IsLoaded());
  ASSERT_NE(texture.GetResource(), nullptr);
  EXPECT_EQ(texture.GetDescriptorIndex(), static_cast<std::int32_t>(views_before));
  EXPECT_EQ(brisnel::GetCbvSrvUavHeap()->GetAllocationCount(), views_before + 1);
  const D3D12_RESOURCE_DESC desc = texture.GetResource()->GetDesc();
  EXPECT_EQ(desc.Width, 5u);
  EXPECT_EQ(desc.Height, 3u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(desc.MipLevels, 1);
  EXPECT_EQ(gpu_test::ReadTexture(texture.GetResource(), 4),
            Texels(std::vector<std::vector<std::uint8_t>>(15, {10, 20, 30, 255})));
}

TEST_F(TextureGpuTest, AMissingFileIsALoadedMagentaTexelWithOneWarning) {
  const std::string missing = folder_.path() + "missing.png";
  std::string output;
  Texture* texture = nullptr;
  output = CaptureOutput([&] { texture = new Texture(missing); });
  ASSERT_TRUE(texture->IsLoaded());
  EXPECT_EQ(CountOccurrences(output, "Warning: Tried to load a texture (" + missing + ")"), 1);
  EXPECT_EQ(CountOccurrences(output, "Warning"), 1);
  EXPECT_EQ(gpu_test::ReadTexture(texture->GetResource(), 4), kMagenta);
  delete texture;
}

TEST_F(TextureGpuTest, RecordTexturesUploadOnlyWhenAskedAndOnlyWhenValid) {
  std::vector<std::uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  TextureData record;
  record.pixels = texels.data();
  record.size = 3;
  record.row_pitch = 12;
  record.width = 3;
  record.height = 1;
  record.valid = true;
  Texture texture(record);
  EXPECT_FALSE(texture.IsLoaded());
  EXPECT_EQ(texture.GetResource(), nullptr);
  texture.Create();
  ASSERT_TRUE(texture.IsLoaded());
  EXPECT_EQ(gpu_test::ReadTexture(texture.GetResource(), 4), texels);

  TextureData invalid = record;
  invalid.valid = false;
  Texture never(invalid);
  never.Create();
  EXPECT_FALSE(never.IsLoaded());
  EXPECT_EQ(never.GetResource(), nullptr);
}

TEST_F(TextureGpuTest, ARecordTooLargeForTheDeviceBecomesMagenta) {
  const int width = brisnel::MAX_TEXTURE_DIMENSION + 1;
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(width) * 4, 7);
  TextureData record;
  record.pixels = texels.data();
  record.size = static_cast<std::uint32_t>(width);
  record.row_pitch = static_cast<std::uint32_t>(width) * 4;
  record.width = width;
  record.height = 1;
  record.valid = true;
  Texture texture(record);
  const std::string output = CaptureOutput([&] { texture.Create(); });
  ASSERT_TRUE(texture.IsLoaded());
  EXPECT_EQ(CountOccurrences(output, "cannot be made on the device"), 1) << output;
  EXPECT_EQ(gpu_test::ReadTexture(texture.GetResource(), 4), kMagenta);
}

}  // namespace

namespace {

// The resource manager is destroyed after the renderer: its textures and the
// arena's meshes still release their GPU objects cleanly.
TEST(ResourceManagerGpuTest, GpuObjectsOutliveTheRendererAtShutdown) {
  brisnel::GameManager* engine = brisnel::GameManager::Create(300'000'000);
  ASSERT_NE(engine, nullptr);
  brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
  options.renderer = true;
  options.command_manager = true;
  options.command_context_manager = true;
  options.resources = true;
  CaptureOutput([&] { engine->Initialize("resources", 640, 480, options); });
  ScratchFolder folder;
  const std::string image = folder.WritePng("a.png", 3, 3, 4, {9, 9, 9, 255});
  Texture* texture = brisnel::GetResourceManager()->GetTexture(image);
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->IsLoaded());
  brisnel::Model* arena = nullptr;
  CaptureOutput(
      [&] { arena = brisnel::GetResourceManager()->GetModel("../../models/arena/arena.obj"); });
  ASSERT_NE(arena, nullptr);
  for (const Texture* map : arena->GetTextures()) EXPECT_TRUE(map->IsLoaded());
  for (const auto& [mesh, transform] : arena->GetMeshes()) mesh->Create();
  EXPECT_TRUE(arena->GetMeshes().front().first->IsCreated());
  engine->Shutdown();
  engine->Destroy();
}

}  // namespace
