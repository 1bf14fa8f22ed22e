#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/resources/texture.h"
#include "tests/resources/resource_fixtures.h"
#include "tests/support/fuzz_inputs.h"

namespace {

using brisnel::Texture;
using brisnel::TextureData;
using brisnel::TextureFile;
using brisnel::testing::CaptureOutput;
using brisnel::testing::CountOccurrences;
using brisnel::testing::ScratchFolder;

std::string Warning(const std::string& path) {
  return "DEBUG LOG: Warning: Tried to load a texture (" + path +
         ") but couldn't find that file or failed to parse it. Using a default replacement "
         "texture instead.\n";
}

void ExpectMagenta(const TextureData& data) {
  EXPECT_TRUE(data.valid);
  EXPECT_EQ(data.width, 1);
  EXPECT_EQ(data.height, 1);
  EXPECT_EQ(data.size, 1u);
  EXPECT_EQ(data.row_pitch, 4u);
  EXPECT_EQ(data.format, 28);
  ASSERT_NE(data.pixels, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(data.pixels, data.pixels + 4),
            (std::vector<std::uint8_t>{255, 0, 255, 255}));
}

TEST(TextureFileTest, DecodesEveryImageAsRgbaWithPackedRows) {
  ScratchFolder folder;
  const struct {
    int channels;
    std::vector<std::uint8_t> texel;
    std::vector<std::uint8_t> rgba;
  } cases[] = {
      {3, {10, 20, 30}, {10, 20, 30, 255}},
      {4, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {1, {77}, {77, 77, 77, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::string path =
        folder.WritePng("image" + std::to_string(c.channels) + ".png", 5, 3, c.channels, c.texel);
    std::string output;
    output = CaptureOutput([&] {
      TextureFile file(path);
      const TextureData& data = file.GetData();
      EXPECT_FALSE(file.IsReplacement());
      EXPECT_TRUE(data.valid);
      EXPECT_EQ(data.width, 5);
      EXPECT_EQ(data.height, 3);
      EXPECT_EQ(data.size, 15u);
      EXPECT_EQ(data.row_pitch, 20u);
      EXPECT_EQ(data.format, 28);
      ASSERT_NE(data.pixels, nullptr);
      for (int texel = 0; texel < 15; ++texel) {
        ASSERT_EQ(std::vector<std::uint8_t>(data.pixels + texel * 4, data.pixels + texel * 4 + 4),
                  c.rgba);
      }
    });
    EXPECT_EQ(output, "");
  }
}

TEST(TextureFileTest, UnusableFilesBecomeOneMagentaTexelWithOneWarning) {
  ScratchFolder folder;
  const std::string image = folder.WritePng("sub/good.png", 2, 2, 4, {1, 2, 3, 4});
  const std::string fifo = folder.path() + "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string corrupt = folder.Write("corrupt.png", "\x89PNG not really");
  const std::string too_wide =
      folder.WritePng("wide.png", brisnel::MAX_TEXTURE_DIMENSION + 1, 1, 4, {0, 0, 0, 255});
  // The same good image reached from outside the data folder.
  const std::string outside_dir = std::filesystem::temp_directory_path() / "resources_outside";
  std::filesystem::create_directories(outside_dir);
  std::filesystem::copy_file(image, outside_dir + "/good.png",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string escaping =
      std::filesystem::relative(outside_dir + "/good.png", std::filesystem::current_path());
  const std::string absolute = std::filesystem::absolute(image);

  for (const std::string& path : {folder.path() + "missing.png", fifo, corrupt, too_wide,
                                  folder.path(), escaping, absolute, std::string()}) {
    SCOPED_TRACE(path);
    const std::string output = CaptureOutput([&] {
      TextureFile file(path);
      EXPECT_TRUE(file.IsReplacement());
      ExpectMagenta(file.GetData());
    });
    EXPECT_EQ(output, Warning(path));
  }
  std::filesystem::remove_all(outside_dir);
}

// A GIF of one white texel on a canvas of width x height: a few bytes that
// decode to the whole canvas.
std::string OneTexelGif(int width, int height) {
  std::string gif = "GIF89a";
  for (int side : {width, height}) {
    gif += static_cast<char>(side & 0xff);
    gif += static_cast<char>(side >> 8);
  }
  gif += std::string("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9);
  gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
  return gif;
}

TEST(TextureFileTest, ImagesLargerThanEveryDeviceTakesAreRefusedBeforeDecoding) {
  ScratchFolder folder;
  // Within the largest side, but one row more than 128 MiB of texels.
  const std::string wide = folder.Write("wide.gif", OneTexelGif(8192, 4097));
  const std::string small = folder.Write("small.gif", OneTexelGif(3, 2));
  std::string output = CaptureOutput([&] {
    TextureFile file(small);
    ASSERT_FALSE(file.IsReplacement());
    EXPECT_EQ(file.GetData().width, 3);
    EXPECT_EQ(file.GetData().height, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(file.GetData().pixels, file.GetData().pixels + 4),
              (std::vector<std::uint8_t>{255, 255, 255, 255}));
  });
  EXPECT_EQ(output, "");
  output = CaptureOutput([&] {
    TextureFile file(wide);
    EXPECT_TRUE(file.IsReplacement());
    ExpectMagenta(file.GetData());
  });
  EXPECT_EQ(output, Warning(wide));
}

TEST(TextureFileTest, SavedFuzzInputsGiveTheReplacement) {
  const std::vector<std::string> inputs = brisnel::testing::SavedFuzzInputs("texture");
  ASSERT_FALSE(inputs.empty());
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    const std::string output = CaptureOutput([&] {
      TextureFile file(path);
      EXPECT_TRUE(file.IsReplacement());
      ExpectMagenta(file.GetData());
    });
    EXPECT_EQ(output, Warning(path));
  }
}

TEST(TextureFileTest, BackslashesSeparateFolders) {
  ScratchFolder folder;
  folder.WritePng("sub/good.png", 2, 1, 4, {1, 2, 3, 4});
  std::string path = folder.path() + "sub\\good.png";
  const std::string output = CaptureOutput([&] {
    TextureFile file(path);
    EXPECT_FALSE(file.IsReplacement());
    EXPECT_EQ(file.GetData().width, 2);
  });
  EXPECT_EQ(output, "");
}

TEST(TextureTest, FileTextureKeepsItsPathAndSizesButNotItsTexels) {
  ScratchFolder folder;
  const std::string path = folder.WritePng("t.png", 4, 2, 3, {9, 8, 7});
  Texture texture(path);
  EXPECT_EQ(texture.GetPath(), path);
  EXPECT_EQ(texture.GetData().width, 4);
  EXPECT_EQ(texture.GetData().height, 2);
  EXPECT_EQ(texture.GetData().row_pitch, 16u);
  EXPECT_EQ(texture.GetData().pixels, nullptr);

  const std::string missing = folder.path() + "missing.png";
  const std::string output = CaptureOutput([&] { Texture replacement(missing); });
  EXPECT_EQ(CountOccurrences(output, "Warning: Tried to load a texture (" + missing + ")"), 1);
}

TEST(TextureTest, RecordTextureWaitsForCreate) {
  std::uint8_t texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TextureData record;
  record.pixels = texels;
  record.size = 2;
  record.row_pitch = 8;
  record.width = 2;
  record.height = 1;
  record.valid = true;
  Texture texture(record);
  EXPECT_FALSE(texture.IsLoaded());
  EXPECT_EQ(texture.GetPath(), "");
  EXPECT_EQ(texture.GetData().pixels, texels);

  TextureData invalid = record;
  invalid.valid = false;
  Texture never(invalid);
  const std::string output = CaptureOutput([&] { never.Create(); });
  EXPECT_FALSE(never.IsLoaded());
  EXPECT_EQ(output, "");
}

}  // namespace
