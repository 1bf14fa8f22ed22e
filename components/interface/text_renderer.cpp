/*
 * Bakes TrueType fonts into per-size glyph tables and RGBA atlases, and turns text components into
 * glyph quads. Draw collects the texts, and BuildQuads asks GetFontLevel for each text's level,
 * which bakes it through LoadFontLevel on first use. After the quads are drawn, atlases now on the
 * GPU drop their CPU texels. A global pointer lets text components find fonts and measure through
 * this renderer.
 */
#include "components/interface/text_renderer.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "components/interface/font_check.h"
#include "components/interface/text_component.h"
#include "core/rendering/renderer.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/log.h"
#include "core/utilities/regular_file.h"
#include "shaders/interface_font_ps.h"
#include "shaders/interface_font_vs.h"

// The one translation unit that holds stb_truetype's implementation.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace brisnel {
namespace {

// Read through InterfaceTextRenderer. A renderer's destructor clears it only when it points at
// that renderer.
TextRenderer* g_interface_text_renderer = nullptr;

// Far larger than any font the interface uses; a larger file is not read.
constexpr std::size_t MAX_FONT_FILE_SIZE = 64 << 20;

}  // namespace

void SetInterfaceTextRenderer(TextRenderer* text_renderer) {
  g_interface_text_renderer = text_renderer;
}

TextRenderer* InterfaceTextRenderer() { return g_interface_text_renderer; }

TextRenderer::~TextRenderer() {
  for (Font& font : fonts_) {
    for (FontLevel& level : font.levels) delete level.atlas;
  }
  if (g_interface_text_renderer == this) g_interface_text_renderer = nullptr;
}

void TextRenderer::Init() {
  Init(GetRenderer()->GetSwapChain().GetCurrentBackBuffer().GetFormat());
}

void TextRenderer::Init(DXGI_FORMAT render_target_format) {
  Setup setup;
  setup.vertex_shader = {g_interface_font_vs, sizeof(g_interface_font_vs)};
  setup.pixel_shader = {g_interface_font_ps, sizeof(g_interface_font_ps)};
  setup.view_count = 1;
  setup.root_signature_name = L"RootSignatureInterfaceFont";
  setup.pso_name = "interface_font_draw";
  setup.render_target_format = render_target_format;
  InitCommon(setup);
}

void TextRenderer::Draw(GraphicsContext& context) {
  const std::vector<TextComponent*> texts = GetComponents<TextComponent>();
  if (texts.empty()) return;
  Renderer* renderer = GetRenderer();
  const std::vector<ViewData> views = {InterfaceViewData(
      static_cast<float>(renderer->GetWidth()), static_cast<float>(renderer->GetHeight()))};
  DrawQuads(context, BuildQuads(texts), views, "interface_font_draw", L"FontPassConstants",
            L"FontObjectConstants");
  // Atlases that are loaded by now drop their CPU texels, while one still unloaded keeps them for
  // a later draw.
  ReleaseUploadedTexels();
}

void TextRenderer::ReleaseUploadedTexels() {
  for (Font& font : fonts_) {
    for (FontLevel& level : font.levels) {
      if (level.atlas == nullptr || !level.atlas->IsLoaded() || level.atlas_pixels.empty()) {
        continue;
      }
      level.atlas->ForgetTexels();
      std::vector<std::uint8_t>().swap(level.atlas_pixels);
    }
  }
}

void TextRenderer::AddFont(std::string path) {
  fonts_.emplace_back();
  fonts_.back().path = std::move(path);
}

const FontLevel& TextRenderer::GetFontLevel(Font* font, float size) {
  static const FontLevel NO_LEVEL;
  // The negated test also rejects NaN, which compares false with everything.
  if (font == nullptr || !(size > 0.0f)) return NO_LEVEL;
  // Sizes round up to a multiple of 32: 40 gives 64, 32 stays 32 and 0.5 gives 32, while 600
  // rounds to 608 and is then clamped to 512.
  const float rounded = std::ceil(size / 32.0f) * 32.0f;
  const auto level_size =
      static_cast<std::int32_t>(std::fmin(rounded, static_cast<float>(MAX_LEVEL_SIZE)));
  // The first pass finds a baked level or bakes one. LoadFontLevel appends a level of that size
  // even when it fails, so the second pass finds it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const FontLevel& level : font->levels) {
      if (level.pixel_size == level_size) return level;
    }
    LoadFontLevel(font, level_size);
  }
  return NO_LEVEL;
}

void TextRenderer::LoadFontLevel(Font* font, std::int32_t pixel_size) {
  // The failed level keeps its size: the next lookup finds it and does not
  // try the file again.
  font->levels.emplace_back();
  font->levels.back().pixel_size = pixel_size;
  if (font->unreadable || pixel_size <= 0 || pixel_size > MAX_LEVEL_SIZE) return;

  // stb_truetype trusts the file, so it only ever sees a font that the check
  // has walked the same way first.
  const int side = 12 * pixel_size;
  std::string file_text;
  const bool readable = ReadRegularFile(font->path, MAX_FONT_FILE_SIZE, &file_text);
  const auto* file_bytes = reinterpret_cast<const unsigned char*>(file_text.data());
  if (!readable || !FontCanBeBaked(file_bytes, file_text.size(), static_cast<float>(pixel_size),
                                   side, 0, GLYPH_COUNT)) {
    font->unreadable = true;
    Log("Font not loaded correctly: " + font->path);
    return;
  }

  std::vector<unsigned char> bitmap(static_cast<std::size_t>(side) * side, 0);
  stbtt_bakedchar baked_chars[GLYPH_COUNT];
  // stbtt_BakeFontBitmap returns the first unused row when every glyph fits, and zero or a
  // negative count otherwise, so rows below 1 means the bake did not fit.
  const int rows = stbtt_BakeFontBitmap(file_bytes, 0, static_cast<float>(pixel_size),
                                        bitmap.data(), side, side, 0, GLYPH_COUNT, baked_chars);
  // This failure leaves the font readable, so another size may still bake.
  if (rows < 1) {
    Log("Font not loaded correctly: " + font->path);
    return;
  }

  FontLevel& level = font->levels.back();
  for (int i = 0; i < GLYPH_COUNT; ++i) {
    const stbtt_bakedchar& b = baked_chars[i];
    Glyph& g = level.glyphs[i];
    g.width = b.x1 - b.x0;
    g.height = b.y1 - b.y0;
    g.advance = static_cast<std::int32_t>(b.xadvance);
    g.x_offset = static_cast<std::int32_t>(b.xoff);
    g.y_offset = static_cast<std::int32_t>(b.yoff);
    // Vertically the atlas holds only the rows the bake used.
    g.left_u = static_cast<float>(b.x0) / side;
    g.right_u = static_cast<float>(b.x1) / side;
    g.top_v = static_cast<float>(b.y0) / rows;
    g.bottom_v = static_cast<float>(b.y1) / rows;
  }

  // Each coverage byte becomes a white RGBA texel with that byte as alpha, so the text's colour
  // tints the glyph. Only the rows the bake used are copied.
  level.atlas_pixels.resize(static_cast<std::size_t>(side) * rows * 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(side) * rows; ++i) {
    std::uint8_t* texel = &level.atlas_pixels[i * 4];
    texel[0] = texel[1] = texel[2] = 255;
    texel[3] = bitmap[i];
  }
  TextureData image_data;
  image_data.pixels = level.atlas_pixels.data();
  image_data.size = static_cast<std::uint32_t>(side * rows);
  image_data.row_pitch = static_cast<std::uint32_t>(side * 4);
  image_data.width = side;
  image_data.height = rows;
  image_data.format = TEXTURE_FORMAT_RGBA8;
  image_data.valid = true;
  level.atlas = new Texture(image_data);
}

std::vector<InterfaceQuad> TextRenderer::BuildQuads(const std::vector<TextComponent*>& texts) {
  std::vector<InterfaceQuad> quads;
  for (TextComponent* text : texts) {
    // Texts past the quad cap are dropped whole, and the inner check stops a text partway through.
    if (quads.size() >= MAX_INTERFACE_QUADS) break;
    if (text->GetText().empty() || text->GetFontName().empty()) continue;

    const float font_size = text->GetFontSize();
    const FontLevel& level = GetFontLevel(text->GetFont(), font_size);
    if (level.atlas == nullptr) continue;
    // Scales level pixels to the requested size: 0.625 for size 40 drawn from the 64-pixel level,
    // or about 1.17 for size 600 drawn from the 512 level.
    const float f = font_size / static_cast<float>(level.pixel_size);

    const Vector3 pivot = text->GetPivot();
    // Asking for the size first lays a stale text out again, so the lines read below match the
    // current text and font size.
    const float block_width = text->GetWidth();
    const float block_height = text->GetHeight();
    // The pivot moves the block's origin by a fraction of its size: pivot x 0.5 on a block 200
    // wide gives -100, which centres the block on the position.
    const float origin_x = -block_width * pivot.GetX().ToFloat();
    const float origin_y = -block_height * pivot.GetY().ToFloat();
    const std::vector<TextLine> lines = text->GetLines();
    if (lines.empty()) continue;

    const Vector3 position = text->GetPosition();
    const float x = position.GetX().ToFloat();
    const float depth = 1.0f + text->GetLayer();
    DirectX::XMFLOAT4 color;
    DirectX::XMStoreFloat4(&color, text->GetColor().GetXMVECTOR());

    // Glyph y offsets are negative above the baseline, so the first baseline goes one line height
    // below the block's top.
    float y = lines.front().height;
    for (const TextLine& line : lines) {
      float pen = 0.0f;
      if (text->GetAlignment() == 1) pen = (block_width - line.width) / 2.0f;
      if (text->GetAlignment() == 2) pen = block_width - line.width;
      for (char c : line.text) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= GLYPH_COUNT) continue;
        if (quads.size() >= MAX_INTERFACE_QUADS) return quads;
        const Glyph& g = level.glyphs[code];
        const DirectX::XMMATRIX world =
            DirectX::XMMatrixScaling(g.width * f, g.height * f, 1.0f) *
            DirectX::XMMatrixTranslation(x + pen + origin_x + g.x_offset * f,
                                         position.GetY().ToFloat() + y + origin_y + g.y_offset * f,
                                         depth);
        pen += g.advance * f;
        InterfaceQuad quad;
        DirectX::XMStoreFloat4x4(&quad.data.TransformMatrix, world);
        quad.data.Color = color;
        quad.data.uvMin = DirectX::XMFLOAT2(g.left_u, g.top_v);
        quad.data.uvMax = DirectX::XMFLOAT2(g.right_u, g.bottom_v);
        quad.texture = level.atlas;
        quads.push_back(quad);
      }
      y += line.height + text->GetLineSpacing();
    }
  }
  return quads;
}

}  // namespace brisnel
