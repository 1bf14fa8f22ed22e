/*
 * Tests Texture against a GPU engine: a file texture is uploaded as soon as it is built and takes
 * a slot in the CBV/SRV/UAV heap, while a texture from a TextureData record uploads only when
 * Create is called. Unreadable or oversize inputs become a loaded one-texel magenta texture; a
 * full view heap leaves textures unloaded with one warning each. Results are read back through the
 * gpu_test helpers and compared byte for byte. The last test brings up a full GameManager so that
 * textures and model meshes from the resource manager exist when Shutdown and Destroy run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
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
#include "tests/support/assert_capture.h"

namespace {

using brisnel::Texture;
using brisnel::TextureData;
using brisnel::testing::CaptureOutput;
using brisnel::testing::CountOccurrences;
using brisnel::testing::ScratchFolder;

// The single RGBA texel read back from the replacement texture.
const std::vector<std::uint8_t> kMagenta = {255, 0, 255, 255};

// Joins per-texel byte vectors into one buffer in order, e.g. 15 copies of {10, 20, 30, 255}
// become 60 bytes.
std::vector<std::uint8_t> Texels(const std::vector<std::vector<std::uint8_t>>& texels) {
  std::vector<std::uint8_t> bytes;
  for (const auto& t : texels) bytes.insert(bytes.end(), t.begin(), t.end());
  return bytes;
}

// Members are built in order, so the engine exists before the folder and is destroyed after it.
class TextureGpuTest : public ::testing::Test {
 protected:
  gpu_test::GpuEngine engine_;
  ScratchFolder folder_;
};

// A 5x3 image of three channels is uploaded as RGBA: all 15 texels read back with alpha 255.
TEST_F(TextureGpuTest, AFileTextureIsUploadedAtOnceWithItsView) {
  const std::string path = folder_.WritePng("rgb.png", 5, 3, 3, {10, 20, 30});
  const std::uint32_t views_before = brisnel::GetCbvSrvUavHeap()->GetAllocationCount();
  Texture texture(path);
  ASSERT_TRUE(texture.IsLoaded());
  ASSERT_NE(texture.GetResource(), nullptr);
  // The new view takes the slot at the allocation count before loading, and the count rises by
  // exactly one.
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

// The texture is created with new because it is made inside the capture lambda but must live after
// it; exactly one warning is printed, and it names the path.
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

// size counts texels (3) and row_pitch counts bytes per row (3 x 4 = 12); nothing is uploaded
// until Create, and an invalid record never uploads.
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

// One texel wider than the device takes: Create warns once and uploads the magenta texel, so the
// texture still counts as loaded.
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

// With no slot left in the view heap a texture is not made: it stays
// unloaded, without a resource or an index, and says so once.
TEST_F(TextureGpuTest, AFullViewHeapLeavesTexturesUnloadedWithOneWarningEach) {
  const std::string path = folder_.WritePng("late.png", 2, 2, 4, {1, 2, 3, 255});
  std::uint8_t texel[4] = {4, 5, 6, 255};
  TextureData record;
  record.pixels = texel;
  record.size = 1;
  record.row_pitch = 4;
  record.width = 1;
  record.height = 1;
  record.valid = true;
  Texture from_record(record);
  // Leaves no free slot in the view heap, as the last check confirms.
  gpu_test::FillViewHeap(0);
  brisnel::testing::AssertCapture assertions;
  std::unique_ptr<Texture> from_file;
  const std::string output = CaptureOutput([&] {
    // Create runs twice on the record, yet only one warning line follows, so a refused texture
    // warns once.
    from_record.Create();
    from_record.Create();
    // The file texture tries to upload in its constructor, so it is built inside the capture too.
    from_file = std::make_unique<Texture>(path);
    from_file->Create();
  });
  EXPECT_TRUE(assertions.assertions().empty());
  for (const Texture* texture : {&from_record, from_file.get()}) {
    EXPECT_FALSE(texture->IsLoaded());
    EXPECT_EQ(texture->GetDescriptorIndex(), -1);
    EXPECT_EQ(texture->GetResource(), nullptr);
  }
  // Two lines in all: one warning per texture, the record's with empty parentheses since it has no
  // path.
  EXPECT_EQ(CountOccurrences(output, "\n"), 2) << output;
  EXPECT_EQ(CountOccurrences(output, "Warning: A texture of 1x1 texels () is not made: the view "
                                     "heap is full."),
            1);
  EXPECT_EQ(CountOccurrences(output, "Warning: A texture of 2x2 texels (" + path +
                                         ") is not made: the view heap is full."),
            1);
  EXPECT_EQ(brisnel::GetCbvSrvUavHeap()->GetFreeCount(), 0u);
}

// Texels of one colour with other colours at a few places, and where they are.
struct MarkedImage {
  // A texel position and the RGBA bytes written there.
  struct Mark {
    std::uint32_t x;
    std::uint32_t y;
    std::vector<std::uint8_t> rgba;
  };
  // Every byte starts at 40, alpha included; marks go at the four corners and at ((width / 2 + 3)
  // % width, height / 3).
  MarkedImage(std::uint32_t width, std::uint32_t height)
      : width(width), height(height), texels(std::size_t{width} * height * 4, 40) {
    marks = {{0, 0, {255, 0, 0, 255}},
             {width - 1, 0, {0, 255, 0, 255}},
             {0, height - 1, {0, 0, 255, 255}},
             {width - 1, height - 1, {255, 255, 0, 128}},
             {(width / 2 + 3) % width, height / 3, {1, 2, 3, 4}}};
    // On a thin image corners coincide: the last mark at a place stays.
    std::vector<Mark> kept;
    // Walking from the last mark keeps the later one at a shared place: for a 1x16384 image the
    // kept marks are the interior one, the yellow corner at (0, 16383) and the green one at (0,
    // 0).
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
      if (std::none_of(kept.begin(), kept.end(),
                       [&](const Mark& k) { return k.x == it->x && k.y == it->y; })) {
        kept.push_back(*it);
      }
    }
    marks = kept;
    for (const Mark& mark : marks) {
      // A mark's bytes start at (y x width + x) x 4, computed in size_t.
      std::copy(mark.rgba.begin(), mark.rgba.end(),
                texels.begin() + (std::size_t{mark.y} * width + mark.x) * 4);
    }
  }
  // Every mark, and the plain colour beside the first, read back from the
  // texture.
  void ExpectIn(ID3D12Resource* texture) const {
    for (const Mark& mark : marks) {
      EXPECT_EQ(gpu_test::ReadTextureRegion(texture, 4, mark.x, mark.y, 1, 1), mark.rgba)
          << mark.x << ", " << mark.y;
    }
    // Texel (1, 0) still holds the plain 40 in every channel, alpha too, which shows the rows were
    // not shifted.
    if (width > 1) {
      EXPECT_EQ(gpu_test::ReadTextureRegion(texture, 4, 1, 0, 1, 1),
                (std::vector<std::uint8_t>{40, 40, 40, 40}));
    }
  }

  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> texels;
  std::vector<Mark> marks;
};

// A grey image, so that writing it stays quick: the decoder makes it RGBA.
TEST_F(TextureGpuTest, AnImageOf8192By8192TexelsIsDecodedAndUploaded) {
  // Only one channel is written, so the file stays small; the loaded texture reports the full
  // 8192x8192 and expands each grey value to RGBA with alpha 255.
  constexpr std::uint32_t kSide = 8192;
  const struct {
    std::uint32_t x;
    std::uint32_t y;
    std::uint8_t grey;
  } marks[] = {{0, 0, 255}, {kSide - 1, 0, 200}, {0, kSide - 1, 150}, {kSide - 1, kSide - 1, 100},
               {4099, 2730, 1}};
  std::string path;
  {
    // The grey buffer lives only in this block, so its 64 MiB are released before loading.
    std::vector<std::uint8_t> grey(std::size_t{kSide} * kSide, 40);
    for (const auto& mark : marks) grey[std::size_t{mark.y} * kSide + mark.x] = mark.grey;
    path = folder_.WritePngImage("large.png", kSide, kSide, 1, grey);
  }
  std::unique_ptr<Texture> texture;
  const std::string output = CaptureOutput([&] { texture = std::make_unique<Texture>(path); });
  EXPECT_EQ(output, "");
  ASSERT_TRUE(texture->IsLoaded());
  EXPECT_EQ(texture->GetData().width, 8192);
  EXPECT_EQ(texture->GetData().height, 8192);
  const D3D12_RESOURCE_DESC desc = texture->GetResource()->GetDesc();
  EXPECT_EQ(desc.Width, kSide);
  EXPECT_EQ(desc.Height, kSide);
  for (const auto& mark : marks) {
    EXPECT_EQ(gpu_test::ReadTextureRegion(texture->GetResource(), 4, mark.x, mark.y, 1, 1),
              (std::vector<std::uint8_t>{mark.grey, mark.grey, mark.grey, 255}))
        << mark.x << ", " << mark.y;
  }
  EXPECT_EQ(gpu_test::ReadTextureRegion(texture->GetResource(), 4, 1, 0, 1, 1),
            (std::vector<std::uint8_t>{40, 40, 40, 255}));
}

// The largest records a device takes are uploaded whole, 1 GiB of texels at
// most, through the stand-in's own memory for large uploads.
TEST_F(TextureGpuTest, RecordsOfTheLargestSizesAreUploaded) {
  // The largest square, a single row and a single column; 16384 x 16384 x 4 bytes make 1 GiB.
  const int side = brisnel::MAX_TEXTURE_DIMENSION;
  const struct {
    int width;
    int height;
  } cases[] = {{side, side}, {side, 1}, {1, side}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    MarkedImage image(c.width, c.height);
    TextureData record;
    record.pixels = image.texels.data();
    // size is the texel count, and row_pitch is 4 bytes per texel with no padding.
    record.size = image.width * image.height;
    record.row_pitch = image.width * 4;
    record.width = c.width;
    record.height = c.height;
    record.valid = true;
    Texture texture(record);
    const std::string output = CaptureOutput([&] { texture.Create(); });
    EXPECT_EQ(output, "");
    ASSERT_TRUE(texture.IsLoaded());
    // ForgetTexels runs before the image buffer is emptied, since the record's pixels point into
    // it; ExpectIn then compares against marks, which keep their own colours.
    texture.ForgetTexels();
    image.texels = {};
    const D3D12_RESOURCE_DESC desc = texture.GetResource()->GetDesc();
    EXPECT_EQ(desc.Width, static_cast<UINT64>(c.width));
    EXPECT_EQ(desc.Height, static_cast<UINT>(c.height));
    image.ExpectIn(texture.GetResource());
  }
}

}  // namespace

namespace {

// The resource manager is destroyed after the renderer: its textures and the
// arena's meshes still release their GPU objects cleanly.
TEST(ResourceManagerGpuTest, GpuObjectsOutliveTheRendererAtShutdown) {
  // Builds the engine with the given number and initializes only renderer, command managers and
  // resources on top of the headless options.
  brisnel::GameManager* engine = brisnel::GameManager::Create(300'000'000);
  ASSERT_NE(engine, nullptr);
  brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
  options.renderer = true;
  options.command_manager = true;
  options.command_context_manager = true;
  options.resources = true;
  // Initialization output is captured only to keep it out of the test log.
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
  // Meshes upload only on Create, so each is created here to have GPU objects at shutdown.
  for (const auto& [mesh, transform] : arena->GetMeshes()) mesh->Create();
  EXPECT_TRUE(arena->GetMeshes().front().first->IsCreated());
  // Shutdown comes before Destroy, with the texture and arena still held by the resource manager.
  engine->Shutdown();
  engine->Destroy();
}

}  // namespace
