// Owns the interface's fonts and lays every text component out as glyph
// quads, one textured quad per character. A font is a TrueType file baked
// with stb_truetype, once per size level (sizes grouped 32 pixels apart), into
// a glyph table and an RGBA atlas whose alpha is the glyph coverage.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "components/interface/interface_geometry.h"
#include "components/interface/interface_renderer.h"
#include "platform/d3d12/d3d12.h"

namespace brisnel {

class GraphicsContext;
class Texture;
class TextComponent;

// Character codes 0 to 254 are baked; 255 has no glyph and is skipped.
constexpr int GLYPH_COUNT = 255;

struct Glyph {
  std::int32_t width = 0;  // box size in pixels
  std::int32_t height = 0;
  std::int32_t advance = 0;   // pen advance, truncated
  std::int32_t x_offset = 0;  // box's top-left from the pen on the baseline, y down
  std::int32_t y_offset = 0;
  float left_u = 0.0f;  // box edges as fractions of the atlas
  float right_u = 0.0f;
  float top_v = 0.0f;
  float bottom_v = 0.0f;
};

// One baked size of a font. A level whose bake failed keeps its pixel size,
// so that it is found and not tried again, but has no atlas: nothing is
// measured or drawn with it.
struct FontLevel {
  std::int32_t pixel_size = 0;
  Glyph glyphs[GLYPH_COUNT] = {};
  Texture* atlas = nullptr;  // owned; its texels go to the GPU on first draw
  // The atlas texels, kept until the atlas is made on the GPU and released
  // by the draw that made it.
  std::vector<std::uint8_t> atlas_pixels;
};

struct Font {
  std::string path;  // exactly as added; also the font's key
  std::vector<FontLevel> levels;
  // The file could not be read: later levels fail without reading it again.
  bool unreadable = false;
};

class TextRenderer : public InterfaceRenderer {
 public:
  // The largest level baked: larger sizes scale its glyphs up. Its atlas is
  // 12 x 512 = 6,144 texels wide.
  static constexpr std::int32_t MAX_LEVEL_SIZE = 512;

  TextRenderer() = default;
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // As the sprite renderer's, with the font shaders, the root signature
  // "RootSignatureInterfaceFont" and the pipeline state "interface_font_draw",
  // for the renderer's back-buffer format or the given one.
  void Init();
  void Init(DXGI_FORMAT render_target_format);
  // Records the glyph quads of every text component, projected with the
  // renderer's interface size. Without text components the context is not
  // touched.
  void Draw(GraphicsContext& context);

  // Appends a font with no levels; does not look for one of the same path.
  void AddFont(std::string path);
  // Fonts keep their place in the list for the whole run.
  std::list<Font>& GetFonts() { return fonts_; }

  // The font's level for a size (the size rounded up to a multiple of 32,
  // at most MAX_LEVEL_SIZE), baked on first use. A size of 0 or less, or one
  // that is not a number, gets an empty level without an atlas. The reference
  // holds until another level of the font is loaded.
  const FontLevel& GetFontLevel(Font* font, float size);
  // Appends a level baked at the pixel size; logs once when it fails.
  void LoadFontLevel(Font* font, std::int32_t pixel_size);

  // The frame's glyph quads of the text components, in list order, at most
  // MAX_INTERFACE_QUADS: each with its world matrix, the text's colour and
  // the glyph's atlas rectangle.
  std::vector<InterfaceQuad> BuildQuads(const std::vector<TextComponent*>& texts);

 private:
  // Frees the texels of every atlas now on the GPU.
  void ReleaseUploadedTexels();

  std::list<Font> fonts_;
};

// The engine's text renderer, which text components choose fonts from and
// measure with. Until the renderer holds one, whoever makes the text
// renderer registers it here; null when there is none.
void SetInterfaceTextRenderer(TextRenderer* text_renderer);
TextRenderer* InterfaceTextRenderer();

}  // namespace brisnel
