/*
 * Tests, without a GPU, how TextureFile decodes image files into RGBA TextureData with packed rows
 * and how Texture keeps what it loaded. Inputs that cannot be read, declare a canvas too large for
 * the device or for their own byte count, or would be misread by the decoder all become a
 * one-texel magenta replacement with exactly one warning line. Helpers build the expected warning
 * texts and small hand-made GIF, HDR and PPM files. The canvas bound checked is 4 x width x height
 * bytes against 65,536 per file byte.
 */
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

// The warning for a path that cannot be opened or parsed.
std::string Warning(const std::string& path) {
  return "DEBUG LOG: Warning: Tried to load a texture (" + path +
         ") but couldn't find that file or failed to parse it. Using a default replacement "
         "texture instead.\n";
}

// The warning of a file refused for its size, ending with why.
std::string TooLarge(const std::string& path, const std::string& why) {
  return "DEBUG LOG: Warning: Tried to load a texture (" + path + ") but it is too large: " + why +
         ". Using a default replacement texture instead.\n";
}

// The refusal reason for a canvas wider or taller than the device allows.
std::string BeyondTheDevice(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) +
         " texels, more than the 16384 on a side that a device takes";
}

// The refusal reason for a canvas declaring more texels than its file size allows.
std::string BeyondTheFile(int width, int height, std::uintmax_t bytes) {
  return "its header declares " + std::to_string(width) + "x" + std::to_string(height) +
         " texels, more than its " + std::to_string(bytes) + " bytes can hold";
}

// The replacement is valid, 1x1 with row pitch 4, uses the same format value as decoded images,
// and holds the bytes 255, 0, 255, 255.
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

// A 5x3 image gives 15 texels and a row pitch of 5 x 4 = 20 whatever its channel count; one grey
// channel of 77 becomes 77, 77, 77, 255.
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
    // Checks run inside the capture so the empty-output check covers the decoder; an ASSERT there
    // leaves only the lambda.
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
  // A named pipe is not a regular file, so it is one more path that gives the replacement.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string corrupt = folder.Write("corrupt.png", "\x89PNG not really");
  // The same good image reached from outside the data folder.
  const std::string outside_dir = std::filesystem::temp_directory_path() / "resources_outside";
  std::filesystem::create_directories(outside_dir);
  std::filesystem::copy_file(image, outside_dir + "/good.png",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string escaping =
      std::filesystem::relative(outside_dir + "/good.png", std::filesystem::current_path());
  const std::string absolute = std::filesystem::absolute(image);

  // Seven paths: missing, a pipe, a corrupt PNG, the folder itself, a relative path leaving the
  // data folder, an absolute path and the empty string; the last two lead to a good image, yet are
  // refused as well.
  for (const std::string& path : {folder.path() + "missing.png", fifo, corrupt, folder.path(),
                                  escaping, absolute, std::string()}) {
    SCOPED_TRACE(path);
    const std::string output = CaptureOutput([&] {
      TextureFile file(path);
      EXPECT_TRUE(file.IsReplacement());
      ExpectMagenta(file.GetData());
    });
    EXPECT_EQ(output, Warning(path));
  }
  // The outside directory is not in the scratch folder, so it is removed here.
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

TEST(TextureFileTest, EverySizeADeviceTakesIsDecoded) {
  ScratchFolder folder;
  // The largest sides, and a canvas whose texels are exactly as many as its
  // 35 bytes may declare (1024 x 560 x 4 = 35 x 65,536).
  const struct {
    std::string path;
    int width;
    int height;
  } cases[] = {
      {folder.WritePng("wide.png", brisnel::MAX_TEXTURE_DIMENSION, 1, 4, {1, 2, 3, 4}), 16384, 1},
      {folder.WritePng("tall.png", 1, brisnel::MAX_TEXTURE_DIMENSION, 4, {1, 2, 3, 4}), 1, 16384},
      {folder.Write("small.gif", OneTexelGif(3, 2)), 3, 2},
      {folder.Write("canvas.gif", OneTexelGif(1024, 560)), 1024, 560},
  };
  // Confirms the 35-byte size that the 1024x560 case relies on.
  ASSERT_EQ(std::filesystem::file_size(cases[3].path), 35u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string output = CaptureOutput([&] {
      TextureFile file(c.path);
      ASSERT_FALSE(file.IsReplacement());
      EXPECT_EQ(file.GetData().width, c.width);
      EXPECT_EQ(file.GetData().height, c.height);
      // size is the texel count, e.g. 6 for the 3x2 GIF.
      EXPECT_EQ(file.GetData().size, static_cast<std::uint32_t>(c.width * c.height));
    });
    EXPECT_EQ(output, "");
  }
  // The one texel of the GIFs is white.
  TextureFile small(cases[2].path);
  EXPECT_EQ(std::vector<std::uint8_t>(small.GetData().pixels, small.GetData().pixels + 4),
            (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(TextureFileTest, ImagesTooLargeAreRefusedBeforeDecodingWithTheirOwnWarning) {
  ScratchFolder folder;
  std::string hostile;
  for (const std::string& input : brisnel::testing::SavedFuzzInputs("texture")) {
    // Picks the saved fuzz input by a part of its file name.
    if (input.find("gif_huge_canvas_from_254_bytes") != std::string::npos) hostile = input;
  }
  ASSERT_FALSE(hostile.empty());
  // The device cases use side + 1 = 16385, and huge.gif uses the largest two-byte sides.
  const int side = brisnel::MAX_TEXTURE_DIMENSION;
  // 1024 x 561 x 4 = 2,297,856 bytes, past the 2,293,760 that 35 bytes allow, and 8192 x 4097 x 4
  // is far past it though each side fits the device.
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {folder.WritePng("wide.png", side + 1, 1, 4, {0, 0, 0, 255}), BeyondTheDevice(side + 1, 1)},
      {folder.Write("tall.gif", OneTexelGif(1, side + 1)), BeyondTheDevice(1, side + 1)},
      {folder.Write("huge.gif", OneTexelGif(65535, 65535)), BeyondTheDevice(65535, 65535)},
      // One row more than its 35 bytes may declare.
      {folder.Write("canvas.gif", OneTexelGif(1024, 561)), BeyondTheFile(1024, 561, 35)},
      // Within the device's sides, but a canvas that no data of a few bytes
      // fills: the decoder would reserve and clear 9 bytes a texel for it.
      {folder.Write("wide_canvas.gif", OneTexelGif(8192, 4097)), BeyondTheFile(8192, 4097, 35)},
      {hostile, BeyondTheFile(12352, 12336, 254)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string output = CaptureOutput([&] {
      TextureFile file(c.path);
      EXPECT_TRUE(file.IsReplacement());
      ExpectMagenta(file.GetData());
    });
    EXPECT_EQ(output, TooLarge(c.path, c.why));
  }
}

// A Radiance HDR file of width x height texels with the given pixel data.
std::string Hdr(int width, int height, const std::string& pixels) {
  return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
         std::to_string(width) + "\n" + pixels;
}

// The start of a run-length-encoded scanline of the width.
std::string ScanlineStart(int width) {
  // Two fixed bytes, then the width as two bytes with the high byte first, e.g. 8 gives 0 and 8.
  return std::string("\x02\x02", 2) + static_cast<char>(width >> 8) + static_cast<char>(width);
}

TEST(TextureFileTest, ImagesTheDecoderWouldFaultOnAreRefusedAndTheOthersRead) {
  ScratchFolder folder;
  // Texels of (1.0, 1.0, 1.0): mantissa 128, exponent 129.
  std::string runs = ScanlineStart(8);
  // Each of the four channel values follows the same one-byte code, so a scanline of width 8 takes
  // eight bytes.
  for (char value : {'\x80', '\x80', '\x80', '\x81'}) runs += std::string("\x88", 1) + value;
  std::string counted = ScanlineStart(8);
  // Each channel is a count byte followed by eight literal copies, one for each texel of the width
  // 8.
  for (char value : {'\x80', '\x80', '\x80', '\x81'}) counted += '\x08' + std::string(8, value);
  const struct {
    std::string name;
    std::string bytes;
    bool read;
  } cases[] = {
      {"runs.hdr", Hdr(8, 2, runs + runs), true},
      {"counted.hdr", Hdr(8, 2, runs + counted), true},
      {"flat.hdr", Hdr(2, 1, std::string(2, '\x80') + "\x80\x81\x80\x80\x80\x81"), true},
      // Past its end every byte reads as a run of zero length.
      {"cut_short.hdr", Hdr(8, 2, runs + ScanlineStart(8) + "\x88\x80"), false},
      {"zero_run.hdr", Hdr(8, 1, ScanlineStart(8) + std::string("\x00\x88\x80", 3)), false},
      {"eight_bit.ppm", std::string("P6\n2 1\n255\n") + std::string(6, '\xff'), true},
      // 16-bit samples, which the decoder converts as if they were 8-bit ones.
      {"sixteen_bit.ppm", std::string("P6\n2 1\n65535\n") + std::string(12, '\xff'), false},
      {"sixteen_bit.pgm", std::string("P5\n2 1\n65535\n") + std::string(4, '\xff'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write(c.name, c.bytes);
    const std::string output = CaptureOutput([&] {
      TextureFile file(path);
      ASSERT_EQ(file.IsReplacement(), !c.read);
      // Refused files must give the replacement; returning the void call ends the lambda early.
      if (!c.read) return ExpectMagenta(file.GetData());
      const TextureData& data = file.GetData();
      // Every image read must decode to white texels with alpha 255.
      for (std::uint32_t texel = 0; texel < data.size; ++texel) {
        ASSERT_EQ(std::vector<std::uint8_t>(data.pixels + texel * 4, data.pixels + texel * 4 + 4),
                  (std::vector<std::uint8_t>{255, 255, 255, 255}));
      }
    });
    EXPECT_EQ(output, c.read ? "" : Warning(path));
  }
}

// Every saved fuzz input gives the replacement and exactly one output line naming its path.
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
    // Unusable or too large, with one warning that says which.
    EXPECT_EQ(CountOccurrences(output, "\n"), 1) << output;
    EXPECT_EQ(CountOccurrences(output, "Warning: Tried to load a texture (" + path + ") but "), 1)
        << output;
  }
}

// A backslash in the path reaches the same file as a slash, so the good image loads without a
// warning.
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

// Row pitch is 16 = 4 texels x 4 bytes though the PNG has three channels, and the texels are
// dropped after loading.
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
  // A missing file still builds a texture and warns once.
  const std::string output = CaptureOutput([&] { Texture replacement(missing); });
  EXPECT_EQ(CountOccurrences(output, "Warning: Tried to load a texture (" + missing + ")"), 1);
}

// A record texture keeps the caller's texel pointer and an empty path, and is not loaded until
// Create; Create on an invalid record is silent, unlike the oversize record.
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
