// Damaged, odd and missing font files: each is refused with the font's log
// line, never read out of bounds, and never waited on.
#include <gtest/gtest.h>
#include <stb_truetype.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "components/interface/font_check.h"
#include "components/interface/text_renderer.h"
#include "tests/support/named_pipe.h"

namespace {

using brisnel::FontCanBeBaked;
using brisnel::FontLevel;
using brisnel::GLYPH_COUNT;
using brisnel::TextRenderer;
using brisnel::testing::EndsWithoutWaitingOn;
using brisnel::testing::MakeNamedPipe;

// Tests run in build/bin, two levels below the game's data.
const char kFontPath[] = "../../font/5thagent.ttf";

using Bytes = std::vector<unsigned char>;

Bytes GameFont() {
  std::ifstream file(kFontPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reads and edits a TrueType file in place, big-endian.
class FontBytes {
 public:
  explicit FontBytes(Bytes bytes) : bytes_(std::move(bytes)) {}

  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

  std::uint32_t U16(std::size_t at) const { return (bytes_[at] << 8) | bytes_[at + 1]; }
  std::uint32_t U32(std::size_t at) const { return (U16(at) << 16) | U16(at + 2); }
  void Set16(std::size_t at, std::uint32_t value) {
    bytes_[at] = static_cast<unsigned char>(value >> 8);
    bytes_[at + 1] = static_cast<unsigned char>(value);
  }
  void Set32(std::size_t at, std::uint32_t value) {
    Set16(at, value >> 16);
    Set16(at + 2, value & 0xffff);
  }

  // The table directory record of the tag.
  std::size_t Record(const std::string& tag) const {
    for (std::size_t i = 0; i < U16(4); ++i) {
      const std::size_t record = 12 + 16 * i;
      if (std::string(bytes_.begin() + record, bytes_.begin() + record + 4) == tag) return record;
    }
    ADD_FAILURE() << "no table " << tag;
    return 0;
  }
  std::size_t Table(const std::string& tag) const { return U32(Record(tag) + 8); }

  int Glyph(int code) const {
    stbtt_fontinfo info;
    EXPECT_NE(stbtt_InitFont(&info, bytes_.data(), 0), 0);
    return stbtt_FindGlyphIndex(&info, code);
  }
  // Where the glyph's location entry is, and where its bytes start.
  std::size_t LocationEntry(int glyph) const {
    const bool long_entries = U16(Table("head") + 50) == 1;
    return Table("loca") + glyph * (long_entries ? 4 : 2);
  }
  std::size_t GlyphStart(int glyph) const {
    const bool long_entries = U16(Table("head") + 50) == 1;
    const std::size_t entry = LocationEntry(glyph);
    return Table("glyf") + (long_entries ? U32(entry) : U16(entry) * 2);
  }

 private:
  Bytes bytes_;
};

bool Bakeable(const Bytes& bytes, int pixel_size = 32) {
  return FontCanBeBaked(bytes.data(), bytes.size(), static_cast<float>(pixel_size), 12 * pixel_size,
                        0, GLYPH_COUNT);
}

class FontFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "marrowfeld-fonts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (const std::string& path : made_) {
      std::remove(path.c_str());
      rmdir(path.c_str());
    }
    rmdir(folder_.c_str());
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = Made(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Made(const std::string& name) {
    made_.push_back(folder_ + "/" + name);
    return made_.back();
  }

  // Loads one level of the font at the path as the game does and returns
  // what was logged.
  std::string LoadLevel(const std::string& path, const FontLevel** level) {
    renderer_.AddFont(path);
    ::testing::internal::CaptureStdout();
    *level = &renderer_.GetFontLevel(&renderer_.GetFonts().back(), 32.0f);
    return ::testing::internal::GetCapturedStdout();
  }

  void ExpectRefused(const std::string& path) {
    const FontLevel* level = nullptr;
    const std::string out = LoadLevel(path, &level);
    EXPECT_NE(out.find("Font not loaded correctly: " + path), std::string::npos) << out;
    EXPECT_EQ(level->atlas, nullptr);
  }

  std::string folder_;
  std::vector<std::string> made_;
  TextRenderer renderer_;
};

TEST_F(FontFileTest, TheGameFontPassesAtEverySizeTheGameBakes) {
  const Bytes font = GameFont();
  ASSERT_GT(font.size(), 1000u);
  for (int size : {32, 64, 128, TextRenderer::MAX_LEVEL_SIZE}) {
    EXPECT_TRUE(Bakeable(font, size)) << size;
  }
  const FontLevel* level = nullptr;
  EXPECT_EQ(LoadLevel(kFontPath, &level), "");
  EXPECT_NE(level->atlas, nullptr);
}

// Copies of the game font, each damaged in one way that makes stb_truetype
// read or write out of bounds, assert, or work without end.
TEST_F(FontFileTest, DamagedCopiesOfTheGameFontAreRefused) {
  const FontBytes game(GameFont());
  const int a = game.Glyph('A');
  ASSERT_GT(a, 0);
  // A composite glyph among the codes the bake covers.
  int composite = 0;
  for (int code = 128; code < GLYPH_COUNT && composite == 0; ++code) {
    const int glyph = game.Glyph(code);
    if (glyph > 0 && static_cast<std::int16_t>(game.U16(game.GlyphStart(glyph))) < 0) {
      composite = glyph;
    }
  }
  ASSERT_GT(composite, 0);

  const struct {
    const char* name;
    std::function<void(FontBytes&)> damage;
  } cases[] = {
      {"glyph location past the end of the file",
       [&](FontBytes& f) {
         ASSERT_EQ(f.U16(f.Table("head") + 50), 1u);  // long entries
         const std::uint32_t past_the_end = static_cast<std::uint32_t>(f.bytes().size());
         f.Set32(f.LocationEntry(a), past_the_end + 1000 - f.Table("glyf"));
         f.Set32(f.LocationEntry(a + 1), past_the_end + 2000 - f.Table("glyf"));
       }},
      {"table past the end of the file",
       [&](FontBytes& f) { f.Set32(f.Record("glyf") + 12, 0x7fffffff); }},
      {"cut in half", [&](FontBytes& f) { f.bytes().resize(f.bytes().size() / 2); }},
      {"inverted glyph box",
       [&](FontBytes& f) {
         const std::size_t g = f.GlyphStart(a);
         const std::uint32_t x_min = f.U16(g + 2);
         f.Set16(g + 2, f.U16(g + 6));
         f.Set16(g + 6, x_min);
       }},
      {"no long horizontal metrics", [&](FontBytes& f) { f.Set16(f.Table("hhea") + 34, 0); }},
      {"no line height",
       [&](FontBytes& f) { f.Set16(f.Table("hhea") + 6, f.U16(f.Table("hhea") + 4)); }},
      {"composite glyph that contains itself",
       [&](FontBytes& f) { f.Set16(f.GlyphStart(composite) + 12, composite); }},
      {"lone off-curve point at the end of the outline",
       [&](FontBytes& f) {
         // One contour of one point, off the curve, with long coordinates.
         const std::size_t g = f.GlyphStart(a);
         f.Set16(g, 1);
         f.Set16(g + 10, 0);  // the contour ends at point 0
         f.Set16(g + 12, 0);  // no instructions
         f.bytes()[g + 14] = 0;
         f.Set16(g + 15, 100);
         f.Set16(g + 17, 100);
       }},
      {"character map of an unsupported format",
       [&](FontBytes& f) {
         const std::size_t cmap = f.Table("cmap");
         for (std::size_t i = 0; i < f.U16(cmap + 2); ++i) {
           f.Set16(cmap + f.U32(cmap + 4 + 8 * i + 4), 2);
         }
       }},
      {"outline far outside its box",
       [&](FontBytes& f) {
         const std::size_t g = f.GlyphStart(a);
         for (int k = 0; k < 4; ++k) f.Set16(g + 2 + 2 * k, k < 2 ? 0 : 1);
       }},
      {"glyph wider than the atlas",
       [&](FontBytes& f) {
         const std::size_t g = f.GlyphStart(a);
         f.Set16(g + 2, static_cast<std::uint16_t>(-30000));
         f.Set16(g + 6, 30000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FontBytes damaged = game;
    c.damage(damaged);
    EXPECT_FALSE(Bakeable(damaged.bytes()));
    ExpectRefused(Write(std::string(c.name) + ".ttf", damaged.bytes()));
  }
}

// Byte-mutated copies in the way a damaged download or disk gives them: the
// check refuses some and stb bakes the rest without a fault (the sanitizer
// build would stop at the first out-of-bounds access).
TEST_F(FontFileTest, MutatedCopiesOfTheGameFontNeverFault) {
  const Bytes game = GameFont();
  std::mt19937 random(15);
  std::uniform_int_distribution<std::size_t> position(0, game.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> changes(1, 8);
  const int side = 12 * 32;
  std::vector<unsigned char> bitmap(static_cast<std::size_t>(side) * side);
  stbtt_bakedchar baked[GLYPH_COUNT];
  int refused = 0;
  for (int copy = 0; copy < 400; ++copy) {
    Bytes font = game;
    for (int k = changes(random); k > 0; --k) {
      // Half the changes go to the first kilobytes: the tables' directory,
      // headers and character map.
      const std::size_t at = k % 2 == 0 ? position(random) : position(random) % 4096;
      font[at] = static_cast<unsigned char>(byte(random));
    }
    if (!Bakeable(font)) {
      ++refused;
      continue;
    }
    stbtt_BakeFontBitmap(font.data(), 0, 32.0f, bitmap.data(), side, side, 0, GLYPH_COUNT, baked);
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 400);
}

TEST_F(FontFileTest, AFolderOrANamedPipeInPlaceOfTheFontFailsLikeAMissingFont) {
  const std::string folder = Made("folder.ttf");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ExpectRefused(folder);

  const std::string pipe = Made("pipe.ttf");
  ASSERT_TRUE(MakeNamedPipe(pipe));
  EXPECT_TRUE(EndsWithoutWaitingOn(pipe, [&] { ExpectRefused(pipe); }));
}

}  // namespace
