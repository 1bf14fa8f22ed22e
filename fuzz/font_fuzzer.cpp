// Font files: any bytes bake a level whose glyph boxes lie in its atlas, or
// give a level without an atlas.
#include <cstddef>
#include <cstdint>

#include "components/interface/text_renderer.h"
#include "core/resources/texture.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisnel;
  fuzz::Engine();
  const std::string path = fuzz::WriteInput("font.ttf", data, size);
  TextRenderer renderer;
  renderer.AddFont(path);
  // The smallest level: the bake is the same code at every size.
  const FontLevel& level = renderer.GetFontLevel(&renderer.GetFonts().back(), 32.0f);
  if (level.pixel_size != 32) fuzz::Fail("the level has another size");
  if (level.atlas == nullptr) return 0;
  const TextureData& atlas = level.atlas->GetData();
  if (atlas.width < 1 || atlas.height < 1 ||
      level.atlas_pixels.size() != static_cast<std::size_t>(atlas.width) * atlas.height * 4) {
    fuzz::Fail("an atlas whose texels disagree with its size");
  }
  for (const Glyph& glyph : level.glyphs) {
    if (glyph.width < 0 || glyph.height < 0 || glyph.left_u < 0.0f || glyph.right_u > 1.0f ||
        glyph.top_v < 0.0f || glyph.bottom_v > 1.0f) {
      fuzz::Fail("a glyph box outside its atlas");
    }
  }
  return 0;
}
