/*
 * Tests TextRenderer and TextComponent together: fonts found and shared by path, per-size levels
 * baked into glyph atlases, layout of text into measured lines, and one quad per glyph. A fixture
 * registers its renderer as the engine's interface text renderer around each test, so component
 * setters resolve fonts through it. Load failures are checked by capturing stdout and counting the
 * logged message. The font file is read relative to the working directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/interface/text_component.h"
#include "components/interface/text_renderer.h"
#include "core/resources/texture.h"
#include "tests/support/fuzz_inputs.h"

namespace {

using brisnel::Font;
using brisnel::FontLevel;
using brisnel::Glyph;
using brisnel::InterfaceQuad;
using brisnel::TextComponent;
using brisnel::TextRenderer;
using brisnel::Vector3;
using brisnel::Vector4;

// Tests run in build/bin, two levels below the game's data.
const std::string kFontPath = "../../font/5thagent.ttf";

// Resumes one past each match start, so overlapping matches count: "aaa" holds "aa" twice.
int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// A text renderer registered as the engine's for the test's length.
class TextTest : public ::testing::Test {
 protected:
  // Registered before any component is made; TearDown clears it so no pointer to renderer_
  // outlives the fixture.
  void SetUp() override { brisnel::SetInterfaceTextRenderer(&renderer_); }
  void TearDown() override { brisnel::SetInterfaceTextRenderer(nullptr); }

  // Font and size are set before the text, so the layout that SetText runs already sees both.
  TextComponent MakeText(const std::string& text, float size = 32.0f,
                         const std::string& font = kFontPath) {
    TextComponent component;
    component.SetFont(font);
    component.SetFontSize(size);
    component.SetText(text);
    return component;
  }
  // The first registered font; a font must have been added before this is called.
  Font* TheFont() { return &renderer_.GetFonts().front(); }

  TextRenderer renderer_;
};

TEST_F(TextTest, SizesShareLevelsThirtyTwoPixelsApart) {
  renderer_.AddFont(kFontPath);
  Font* font = TheFont();
  struct Case {
    float size;
    int level;
  };
  // Levels round up to a multiple of 32 with 32 as the least: 33 gives 64, 120 gives 128, 1.5
  // gives 32.
  const Case cases[] = {{32, 32}, {33, 64}, {64, 64}, {120, 128}, {1.5f, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    const FontLevel& level = renderer_.GetFontLevel(font, c.size);
    EXPECT_EQ(level.pixel_size, c.level);
    ASSERT_NE(level.atlas, nullptr);
    // The atlas is 12 level-sizes wide, and its height is at most that.
    EXPECT_EQ(level.atlas->GetData().width, 12 * c.level);
    EXPECT_LE(level.atlas->GetData().height, 12 * c.level);
    EXPECT_GE(level.atlas->GetData().height, 1);
  }
  // Three bakes for five sizes; 33 and 64 share one atlas.
  ASSERT_EQ(font->levels.size(), 3u);
  // Asking again for 33 and 64 reuses the one 64 level, and the level count does not grow.
  EXPECT_EQ(renderer_.GetFontLevel(font, 33).atlas, renderer_.GetFontLevel(font, 64).atlas);
  EXPECT_EQ(font->levels.size(), 3u);

  // Sizes that map to no level are ignored: nothing is baked or added.
  for (float size : {0.0f, -5.0f, std::nanf("")}) {
    // Zero, negative and NaN sizes each return a level with no atlas and pixel size 0.
    const FontLevel& none = renderer_.GetFontLevel(font, size);
    EXPECT_EQ(none.atlas, nullptr);
    EXPECT_EQ(none.pixel_size, 0);
  }
  EXPECT_EQ(font->levels.size(), 3u);
}

TEST_F(TextTest, LevelSizeIsCapped) {
  renderer_.AddFont(kFontPath);
  // 5000 would round up to 5024 but is clamped to MAX_LEVEL_SIZE.
  const FontLevel& huge = renderer_.GetFontLevel(TheFont(), 5000.0f);
  EXPECT_EQ(huge.pixel_size, TextRenderer::MAX_LEVEL_SIZE);
  ASSERT_NE(huge.atlas, nullptr);
  EXPECT_EQ(huge.atlas->GetData().width, 12 * TextRenderer::MAX_LEVEL_SIZE);
  // Text of that size scales the capped level's glyphs up.
  TextComponent text = MakeText("I", 1024.0f);
  TextComponent small = MakeText("I", 512.0f);
  // The 4 subtracted is the spacing each line adds, which does not scale; only the glyph part must
  // double from 512 to 1024.
  EXPECT_NEAR(text.GetHeight() - 4.0f, 2.0f * (small.GetHeight() - 4.0f), 1e-2f);
}

TEST_F(TextTest, AGlyphLandsInItsBox) {
  renderer_.AddFont(kFontPath);
  const FontLevel& level = renderer_.GetFontLevel(TheFont(), 64);
  ASSERT_NE(level.atlas, nullptr);
  const brisnel::TextureData& data = level.atlas->GetData();
  const int width = data.width;
  const int height = data.height;
  // Four bytes per texel, row by row, so texel (x, y) starts at (y * width + x) * 4.
  ASSERT_EQ(level.atlas_pixels.size(), static_cast<size_t>(width) * height * 4);
  auto alpha = [&](int x, int y) { return level.atlas_pixels[(y * width + x) * 4 + 3]; };

  const Glyph& a = level.glyphs['A'];
  EXPECT_GT(a.width, 20);
  EXPECT_GT(a.height, 20);
  EXPECT_LT(a.y_offset, -20);  // it rises above the baseline
  EXPECT_GT(a.advance, a.width / 2);
  // Multiplying the UV edges by the atlas size gives back the glyph's pixel box; rounding absorbs
  // float error.
  const int x0 = static_cast<int>(std::lround(a.left_u * width));
  const int x1 = static_cast<int>(std::lround(a.right_u * width));
  const int y0 = static_cast<int>(std::lround(a.top_v * height));
  const int y1 = static_cast<int>(std::lround(a.bottom_v * height));
  EXPECT_EQ(x1 - x0, a.width);
  EXPECT_EQ(y1 - y0, a.height);

  // Coverage inside the box: the apex row and the base row of the "A".
  int inside = 0, solid = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      inside += alpha(x, y) > 0;
      solid += alpha(x, y) == 255;
    }
  }
  // More than an eighth of the box must be covered, and at least one texel fully opaque.
  EXPECT_GT(inside, a.width * a.height / 8);
  EXPECT_GT(solid, 0);
  bool top_row = false, bottom_row = false;
  for (int x = x0; x < x1; ++x) {
    top_row |= alpha(x, y0) > 0;
    bottom_row |= alpha(x, y1 - 1) > 0;
  }
  EXPECT_TRUE(top_row);
  EXPECT_TRUE(bottom_row);
  // Nothing of it in the column just left of the box or the row below it.
  for (int y = y0; y < y1; ++y) EXPECT_EQ(alpha(x0 - 1, y), 0) << "row " << y;
  // The y1 < height guard keeps the row below inside the atlas when the box touches its bottom
  // edge.
  for (int x = x0; x < x1 && y1 < height; ++x) EXPECT_EQ(alpha(x, y1), 0) << "column " << x;
  // Every texel is white; only alpha carries the glyphs.
  for (size_t i = 0; i < level.atlas_pixels.size(); i += 4) {
    ASSERT_EQ(level.atlas_pixels[i], 255);
    ASSERT_EQ(level.atlas_pixels[i + 1], 255);
    ASSERT_EQ(level.atlas_pixels[i + 2], 255);
  }
  // A space has an advance and no box.
  EXPECT_EQ(level.glyphs[' '].width, 0);
  EXPECT_GT(level.glyphs[' '].advance, 0);
}

// Covers a missing path and an existing file that is not a font; both must fail quietly after one
// message.
TEST_F(TextTest, AFailedFontLogsOnceAndIsRemembered) {
  std::string garbage_path =
      (std::filesystem::temp_directory_path() / "marrowfeld-font-XXXXXX").string();
  // mkstemp fills in the trailing XXXXXX in place, so the string holds the real path afterwards.
  const int fd = mkstemp(garbage_path.data());
  ASSERT_GE(fd, 0);
  // One repeated byte, enough to fail as font data.
  const std::string garbage(4096, '\x7f');
  ASSERT_EQ(write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
  close(fd);

  for (const std::string& path :
       {std::string("../../font/missing.ttf"), std::string(garbage_path)}) {
    SCOPED_TRACE(path);
    ::testing::internal::CaptureStdout();
    TextComponent text = MakeText("Hello", 32, path);
    std::vector<TextComponent*> texts{&text};
    for (int frame = 0; frame < 5; ++frame) {
      EXPECT_FLOAT_EQ(text.GetWidth(), 0.0f);
      EXPECT_FLOAT_EQ(text.GetHeight(), 0.0f);
      EXPECT_TRUE(renderer_.BuildQuads(texts).empty());
      text.SetText("Hello " + std::to_string(frame));  // the layout runs every frame
    }
    // Another size of the same font does not read the file again.
    text.SetFontSize(100);
    EXPECT_FLOAT_EQ(text.GetWidth(), 0.0f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Five frames and a second size still produce the message only once.
    EXPECT_EQ(CountOf(out, "Font not loaded correctly: " + path), 1) << out;
    const Font* font = text.GetFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->levels.size(), 2u);  // one per size, each tried once
  }
  std::remove(garbage_path.c_str());
}

// Every saved fuzz input must fail to load and log exactly once.
TEST_F(TextTest, SavedFuzzInputsAreNotLoaded) {
  const std::vector<std::string> inputs = brisnel::testing::SavedFuzzInputs("font");
  ASSERT_FALSE(inputs.empty());
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    renderer_.AddFont(path);
    ::testing::internal::CaptureStdout();
    // back() is the font just added for this path.
    const FontLevel& level = renderer_.GetFontLevel(&renderer_.GetFonts().back(), 32.0f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(level.atlas, nullptr);
    EXPECT_EQ(CountOf(out, "Font not loaded correctly: " + path), 1) << out;
  }
}

// Fonts are keyed by the exact path string: equal paths share one Font, while a "./" spelling
// makes a second one.
TEST_F(TextTest, FontsAreFoundByPathAndShared) {
  TextComponent first = MakeText("a");
  TextComponent second = MakeText("b");
  EXPECT_EQ(renderer_.GetFonts().size(), 1u);
  EXPECT_EQ(first.GetFont(), second.GetFont());
  EXPECT_EQ(first.GetFontName(), kFontPath);
  TextComponent other = MakeText("c", 32, "../../font/./5thagent.ttf");
  EXPECT_EQ(renderer_.GetFonts().size(), 2u);  // paths are compared as written
  EXPECT_NE(other.GetFont(), first.GetFont());

  // A component with no font measures zero and reports an empty font name.
  TextComponent none;
  none.SetText("no font");
  EXPECT_FLOAT_EQ(none.GetWidth(), 0.0f);
  EXPECT_FLOAT_EQ(none.GetHeight(), 0.0f);
  EXPECT_EQ(none.GetFontName(), "");
}

TEST_F(TextTest, LayoutSplitsLinesAndMeasuresThem) {
  TextComponent two = MakeText("ab\ncd");
  const float width = two.GetWidth();
  ASSERT_EQ(two.GetLines().size(), 2u);
  EXPECT_EQ(two.GetLines()[0].text, "ab");
  EXPECT_EQ(two.GetLines()[1].text, "cd");
  EXPECT_FLOAT_EQ(width, std::max(two.GetLines()[0].width, two.GetLines()[1].width));
  // Each line adds 4 of spacing, so two lines add 8 beyond their heights.
  EXPECT_FLOAT_EQ(two.GetHeight(), two.GetLines()[0].height + two.GetLines()[1].height + 8.0f);

  TextComponent trailing = MakeText("ab\n");
  EXPECT_GT(trailing.GetWidth(), 0.0f);
  ASSERT_EQ(trailing.GetLines().size(), 2u);
  // A trailing newline yields an empty last line of zero width and height.
  EXPECT_FLOAT_EQ(trailing.GetLines()[1].width, 0.0f);
  EXPECT_FLOAT_EQ(trailing.GetLines()[1].height, 0.0f);
  TextComponent single = MakeText("ab");
  // The empty last line still adds the spacing.
  EXPECT_FLOAT_EQ(trailing.GetHeight(), single.GetHeight() + 4.0f);

  // One glyph: its box from the pen origin, plus the spacing below.
  const FontLevel& level = renderer_.GetFontLevel(single.GetFont(), 32);
  const Glyph& a = level.glyphs['A'];
  TextComponent letter = MakeText("A");
  // The width spans from min(0, x_offset) to max(0, x_offset + width), so the pen origin is always
  // included.
  EXPECT_FLOAT_EQ(letter.GetWidth(),
                  std::max(0.0f, float(a.x_offset + a.width)) - std::min(0.0f, float(a.x_offset)));
  EXPECT_FLOAT_EQ(letter.GetHeight(), std::max(0.0f, float(a.y_offset + a.height)) -
                                          std::min(0.0f, float(a.y_offset)) + 4.0f);
}

TEST_F(TextTest, LayoutIsStaleOnlyAfterTextOrSize) {
  TextComponent text = MakeText("Wide text");
  const float at_32 = text.GetWidth();
  text.SetFontSize(120);
  const float at_120 = text.GetWidth();
  // 120 uses the 128-pixel level at 0.9375: nearly four times as wide.
  EXPECT_GT(at_120, 3.2f * at_32);
  // At 32 the scale is 1; at 120 the glyphs are 4 times larger times 0.9375, about 3.75, and the
  // bounds allow some slack around it.
  EXPECT_LT(at_120, 4.6f * at_32);
  // Levels were baked in the order used: 32, then 128.
  ASSERT_EQ(text.GetFont()->levels.size(), 2u);
  EXPECT_EQ(text.GetFont()->levels[1].pixel_size, 128);

  // A new font after the layout does not re-measure until the text changes.
  text.SetFont("../../font/missing.ttf");
  EXPECT_FLOAT_EQ(text.GetWidth(), at_120);
  ::testing::internal::CaptureStdout();
  // Changing the text re-runs the layout with the missing font, which logs, so stdout is captured
  // and discarded.
  text.SetText("Wide text!");
  EXPECT_FLOAT_EQ(text.GetWidth(), 0.0f);
  ::testing::internal::GetCapturedStdout();
}

TEST_F(TextTest, QuadsFollowBaselineAlignmentAndColour) {
  TextComponent text = MakeText("AA\nA");
  text.SetColor(Vector4(0, 1, 1, 0.5f));
  text.SetAlignment(1);
  std::vector<TextComponent*> texts{&text};
  const std::vector<InterfaceQuad> quads = renderer_.BuildQuads(texts);
  ASSERT_EQ(quads.size(), 3u);
  const FontLevel& level = renderer_.GetFontLevel(text.GetFont(), 32);
  const Glyph& a = level.glyphs['A'];
  const float block = text.GetWidth();
  const float line0 = text.GetLines()[0].height;
  const float line1_width = text.GetLines()[1].width;

  // First line: baseline at the line's height below the top.
  EXPECT_FLOAT_EQ(quads[0].data.TransformMatrix.m[3][1], line0 + a.y_offset);
  // Size 32 uses the 32 level at scale 1, so the quad is exactly the glyph's pixel size.
  EXPECT_FLOAT_EQ(quads[0].data.TransformMatrix.m[0][0], float(a.width));
  EXPECT_FLOAT_EQ(quads[0].data.TransformMatrix.m[1][1], float(a.height));
  // The pen moves on by the glyph's advance between consecutive letters.
  EXPECT_FLOAT_EQ(quads[1].data.TransformMatrix.m[3][0],
                  quads[0].data.TransformMatrix.m[3][0] + a.advance);
  // The default layer gives depth 1; layer 2 below gives 3, one more than the layer.
  EXPECT_FLOAT_EQ(quads[0].data.TransformMatrix.m[3][2], 1.0f);
  // The shorter second line is centred: it starts half the difference in.
  EXPECT_FLOAT_EQ(quads[2].data.TransformMatrix.m[3][0], (block - line1_width) / 2 + a.x_offset);
  // The second line's baseline lies below the first line, its 4 of spacing and its own height,
  // which equals line0 as both lines are "A".
  EXPECT_FLOAT_EQ(quads[2].data.TransformMatrix.m[3][1], line0 + line0 + 4.0f + a.y_offset);
  for (const InterfaceQuad& q : quads) {
    EXPECT_EQ(q.texture, level.atlas);
    EXPECT_FLOAT_EQ(q.data.Color.y, 1.0f);
    EXPECT_FLOAT_EQ(q.data.Color.w, 0.5f);
    EXPECT_FLOAT_EQ(q.data.uvMin.x, a.left_u);
    EXPECT_FLOAT_EQ(q.data.uvMax.y, a.bottom_v);
  }

  // Pivot (0.5, 0.5) at the centre of a 1920 by 1080 interface centres the block.
  text.SetPivot(Vector3(0.5f, 0.5f, 0));
  text.SetPosition(Vector3(960, 540, 0));
  text.SetLayer(2);
  const std::vector<InterfaceQuad> centred = renderer_.BuildQuads(texts);
  EXPECT_FLOAT_EQ(centred[0].data.TransformMatrix.m[3][0],
                  quads[0].data.TransformMatrix.m[3][0] + 960 - block / 2);
  EXPECT_FLOAT_EQ(centred[0].data.TransformMatrix.m[3][2], 3.0f);
}

TEST_F(TextTest, EveryByteButTheLastCodeTakesASlotUpToTheLimit) {
  // Byte 255 takes no slot, the space takes a zero-sized one, and the empty and fontless
  // components add nothing.
  TextComponent spaced = MakeText(std::string("a b") + char(255) + "c");
  TextComponent empty = MakeText("");
  TextComponent no_font;
  no_font.SetText("ignored");
  std::vector<TextComponent*> texts{&empty, &no_font, &spaced};
  const std::vector<InterfaceQuad> quads = renderer_.BuildQuads(texts);
  ASSERT_EQ(quads.size(), 4u);                                   // a, space, b, c
  EXPECT_FLOAT_EQ(quads[1].data.TransformMatrix.m[0][0], 0.0f);  // the space has no size

  // 1100 glyphs exceed the cap alone, so the quads stop at the limit and the following text gets
  // none.
  TextComponent long_text = MakeText(std::string(1100, 'x'));
  texts = {&long_text, &spaced};
  EXPECT_EQ(renderer_.BuildQuads(texts).size(), brisnel::MAX_INTERFACE_QUADS);
}

}  // namespace
