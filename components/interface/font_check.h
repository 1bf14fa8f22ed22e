// Checks a TrueType font before stb_truetype bakes it. stb_truetype trusts
// every offset and count in the file, so a damaged font makes it read and
// write outside its buffers. This check walks what the bake of a range of
// character codes reads, in the same way, and refuses a font where any of it
// would leave its table, where an outline would outrun the vertex array stb
// sizes for it, where a glyph box is inverted or wider than the atlas, or
// where an outline strays far from its box (which would make the rasteriser
// work without end).
#pragma once

#include <cstddef>

namespace brisnel {

// True when stb_truetype can bake the character codes first_code to
// first_code + code_count - 1 of the font in `data` (a plain font file, not a
// collection) at the pixel height into a square bitmap of `side` pixels.
// Fonts with PostScript outlines are refused: only TrueType outlines are
// checked.
bool FontCanBeBaked(const unsigned char* data, std::size_t size, float pixel_height, int side,
                    int first_code, int code_count);

}  // namespace brisnel
