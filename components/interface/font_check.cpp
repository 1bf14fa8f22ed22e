#include "components/interface/font_check.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <stb_truetype.h>

namespace brisnel {
namespace {

// Composite glyphs nest a few levels in real fonts; deeper nesting (or a
// glyph that contains itself) is refused before stb recurses into it.
constexpr int MAX_COMPOSITE_DEPTH = 8;
// Outline points plus glyph visits over one bake: real fonts need a few
// hundred per glyph, so this bounds the work a crafted font can cause.
constexpr std::int64_t MAX_WORK = 1 << 21;

// A byte range of the file, [begin, end).
struct Range {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// Big-endian reads that fail, instead of reading, outside a range.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  std::int64_t size() const { return static_cast<std::int64_t>(size_); }

  bool U8(const Range& range, std::int64_t at, std::uint32_t* out) const {
    if (!Inside(range, at, 1)) return false;
    *out = data_[at];
    return true;
  }
  bool U16(const Range& range, std::int64_t at, std::uint32_t* out) const {
    if (!Inside(range, at, 2)) return false;
    *out = (std::uint32_t{data_[at]} << 8) | data_[at + 1];
    return true;
  }
  bool S16(const Range& range, std::int64_t at, std::int32_t* out) const {
    std::uint32_t value = 0;
    if (!U16(range, at, &value)) return false;
    *out = static_cast<std::int16_t>(value);
    return true;
  }
  bool U32(const Range& range, std::int64_t at, std::uint32_t* out) const {
    if (!Inside(range, at, 4)) return false;
    *out = (std::uint32_t{data_[at]} << 24) | (std::uint32_t{data_[at + 1]} << 16) |
           (std::uint32_t{data_[at + 2]} << 8) | data_[at + 3];
    return true;
  }

 private:
  bool Inside(const Range& range, std::int64_t at, std::int64_t length) const {
    return at >= range.begin && at + length <= range.end && range.end <= size();
  }

  const unsigned char* data_;
  std::size_t size_;
};

class FontWalk {
 public:
  FontWalk(const unsigned char* data, std::size_t size) : read_(data, size) {}

  bool Tables() {
    const Range file{0, read_.size()};
    std::uint32_t count = 0;
    if (!read_.U16(file, 4, &count) || count == 0) return false;
    struct Wanted {
      const char* name;
      Range& range;
      bool seen;
    };
    Wanted tables[] = {{"cmap", cmap_, false}, {"head", head_, false}, {"hhea", hhea_, false},
                       {"hmtx", hmtx_, false}, {"loca", loca_, false}, {"glyf", glyf_, false},
                       {"maxp", maxp_, false}};
    // Every table must lie inside the file.
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::int64_t record = 12 + 16 * static_cast<std::int64_t>(i);
      std::uint32_t tag = 0, offset = 0, length = 0;
      if (!read_.U32(file, record, &tag) || !read_.U32(file, record + 8, &offset) ||
          !read_.U32(file, record + 12, &length)) {
        return false;
      }
      if (std::int64_t{offset} + length > read_.size()) return false;
      // stb takes the first table of a tag, and an offset of 0 for a
      // missing one.
      const Range table{offset, offset == 0 ? 0 : std::int64_t{offset} + length};
      for (auto& [name, range, seen] : tables) {
        if (tag == Tag(name) && !seen) {
          seen = true;
          range = table;
        }
      }
    }
    // stb falls back to PostScript outlines without "glyf"; those are not
    // checked here, so such fonts are refused.
    if (cmap_.end == 0 || head_.end == 0 || hhea_.end == 0 || hmtx_.end == 0 || loca_.end == 0 ||
        glyf_.end == 0) {
      return false;
    }
    num_glyphs_ = 0xffff;
    if (maxp_.end != 0 && !read_.U16(maxp_, maxp_.begin + 4, &num_glyphs_)) return false;
    if (!read_.U16(head_, head_.begin + 50, &loca_format_) || loca_format_ >= 2) return false;
    std::int32_t ascent = 0, descent = 0;
    if (!read_.S16(hhea_, hhea_.begin + 4, &ascent) ||
        !read_.S16(hhea_, hhea_.begin + 6, &descent) ||
        !read_.U16(hhea_, hhea_.begin + 34, &long_metrics_)) {
      return false;
    }
    // The bake scales by pixel height / (ascent - descent).
    if (ascent - descent <= 0) return false;
    return CharacterMap();
  }

  // The glyph stb finds for the code, reading the map as it does.
  bool GlyphIndex(std::uint32_t code, int* glyph) const {
    const Range& c = cmap_;
    const std::uint32_t map = index_map_;
    std::uint32_t format = 0;
    if (!read_.U16(c, map, &format)) return false;
    if (format == 0) {
      std::uint32_t bytes = 0;
      if (!read_.U16(c, map + 2, &bytes)) return false;
      *glyph = 0;
      if (static_cast<std::int64_t>(code) < static_cast<std::int64_t>(bytes) - 6) {
        std::uint32_t value = 0;
        if (!read_.U8(c, std::int64_t{map} + 6 + code, &value)) return false;
        *glyph = static_cast<int>(value);
      }
      return true;
    }
    if (format == 6) {
      std::uint32_t first = 0, count = 0;
      if (!read_.U16(c, map + 6, &first) || !read_.U16(c, map + 8, &count)) return false;
      *glyph = 0;
      if (code >= first && code < first + count) {
        std::uint32_t value = 0;
        if (!read_.U16(c, std::int64_t{map} + 10 + (code - first) * 2, &value)) return false;
        *glyph = static_cast<int>(value);
      }
      return true;
    }
    if (format == 4) return SegmentGlyph(code, glyph);
    if (format == 12 || format == 13) return GroupGlyph(format, code, glyph);
    // stb asserts on every other format.
    return false;
  }

  // The horizontal metrics stb reads for the glyph.
  bool Metrics(int glyph) const {
    std::int32_t value = 0;
    const std::int64_t g = glyph;
    const std::int64_t n = long_metrics_;
    if (g < n) {
      return read_.S16(hmtx_, hmtx_.begin + 4 * g, &value) &&
             read_.S16(hmtx_, hmtx_.begin + 4 * g + 2, &value);
    }
    return read_.S16(hmtx_, hmtx_.begin + 4 * (n - 1), &value) &&
           read_.S16(hmtx_, hmtx_.begin + 4 * n + 2 * (g - n), &value);
  }

  // The glyph's outline as stb reads and converts it, with its box.
  bool Outline(int glyph, int depth) {
    ++work_;
    if (depth > MAX_COMPOSITE_DEPTH || work_ > MAX_WORK) return false;
    Range bytes;
    bool empty = false;
    if (!GlyphBytes(glyph, &bytes, &empty)) return false;
    if (empty) return true;
    std::int32_t contours = 0;
    std::int32_t box[4] = {};
    for (int k = 0; k < 4; ++k) {
      if (!read_.S16(bytes, bytes.begin + 2 + 2 * k, &box[k])) return false;
    }
    if (!read_.S16(bytes, bytes.begin, &contours)) return false;
    // An inverted box gives the bake a negative bitmap size.
    if (box[0] > box[2] || box[1] > box[3]) return false;
    if (contours > 0) return SimpleOutline(bytes, contours);
    if (contours < 0) return CompositeOutline(bytes, depth);
    return true;
  }

 private:
  static std::uint32_t Tag(const char* text) {
    return (std::uint32_t{static_cast<unsigned char>(text[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(text[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(text[2])} << 8) |
           static_cast<unsigned char>(text[3]);
  }

  // The encoding stb settles on: the last Unicode one in the list.
  bool CharacterMap() {
    std::uint32_t count = 0;
    if (!read_.U16(cmap_, cmap_.begin + 2, &count)) return false;
    index_map_ = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::int64_t record = cmap_.begin + 4 + 8 * static_cast<std::int64_t>(i);
      std::uint32_t platform = 0, encoding = 0, offset = 0;
      if (!read_.U16(cmap_, record, &platform) || !read_.U16(cmap_, record + 2, &encoding) ||
          !read_.U32(cmap_, record + 4, &offset)) {
        return false;
      }
      const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      if (unicode) index_map_ = static_cast<std::uint32_t>(cmap_.begin) + offset;
    }
    return index_map_ != 0 && index_map_ >= cmap_.begin && index_map_ < cmap_.end;
  }

  // Format 4, with stb's binary search over the segment ends, which trusts
  // the search parameters the file gives.
  bool SegmentGlyph(std::uint32_t code, int* glyph) const {
    const Range& c = cmap_;
    const std::uint32_t map = index_map_;
    std::uint32_t v = 0;
    if (!read_.U16(c, map + 6, &v)) return false;
    const std::uint32_t segments = (v >> 1) & 0xffff;
    if (!read_.U16(c, map + 8, &v)) return false;
    std::uint32_t search_range = (v >> 1) & 0xffff;
    std::uint32_t entry_selector = 0;
    if (!read_.U16(c, map + 10, &entry_selector)) return false;
    if (!read_.U16(c, map + 12, &v)) return false;
    const std::uint32_t range_shift = (v >> 1) & 0xffff;

    const std::uint32_t end_count = map + 14;
    std::uint32_t search = end_count;
    *glyph = 0;
    if (code > 0xffff) return true;
    if (!read_.U16(c, search + range_shift * 2, &v)) return false;
    if (code >= v) search += range_shift * 2;
    search -= 2;
    while (entry_selector != 0) {
      search_range >>= 1;
      if (!read_.U16(c, std::int64_t{search} + search_range * 2, &v)) return false;
      if (code > v) search += search_range * 2;
      --entry_selector;
    }
    search += 2;
    const std::uint32_t item = ((search - end_count) >> 1) & 0xffff;
    std::uint32_t start = 0, last = 0;
    if (!read_.U16(c, std::int64_t{map} + 14 + segments * 2 + 2 + 2 * item, &start) ||
        !read_.U16(c, std::int64_t{end_count} + 2 * item, &last)) {
      return false;
    }
    if (code < start || code > last) return true;
    std::uint32_t offset = 0;
    if (!read_.U16(c, std::int64_t{map} + 14 + segments * 6 + 2 + 2 * item, &offset)) return false;
    if (offset == 0) {
      std::int32_t delta = 0;
      if (!read_.S16(c, std::int64_t{map} + 14 + segments * 4 + 2 + 2 * item, &delta)) {
        return false;
      }
      *glyph = static_cast<int>((code + static_cast<std::uint32_t>(delta)) & 0xffff);
      return true;
    }
    if (!read_.U16(
            c, std::int64_t{offset} + (code - start) * 2 + map + 14 + segments * 6 + 2 + 2 * item,
            &v)) {
      return false;
    }
    *glyph = static_cast<int>(v);
    return true;
  }

  // Formats 12 and 13: a binary search over groups.
  bool GroupGlyph(std::uint32_t format, std::uint32_t code, int* glyph) const {
    const Range& c = cmap_;
    const std::uint32_t map = index_map_;
    std::uint32_t groups = 0;
    if (!read_.U32(c, map + 12, &groups)) return false;
    if (std::int64_t{map} + 16 + std::int64_t{groups} * 12 > c.end) return false;
    std::int64_t low = 0;
    std::int64_t high = groups;
    *glyph = 0;
    while (low < high) {
      const std::int64_t mid = low + ((high - low) >> 1);
      const std::int64_t group = std::int64_t{map} + 16 + mid * 12;
      std::uint32_t first = 0, last = 0, start_glyph = 0;
      if (!read_.U32(c, group, &first) || !read_.U32(c, group + 4, &last)) return false;
      if (code < first) {
        high = mid;
      } else if (code > last) {
        low = mid + 1;
      } else {
        if (!read_.U32(c, group + 8, &start_glyph)) return false;
        const std::uint32_t found = format == 12 ? start_glyph + code - first : start_glyph;
        *glyph = static_cast<int>(found);
        return true;
      }
    }
    return true;
  }

  // Where stb finds the glyph's bytes: through the location table, no glyph
  // (empty) for an index past the glyph count or a zero-length entry.
  bool GlyphBytes(int glyph, Range* bytes, bool* empty) const {
    *empty = true;
    if (glyph >= static_cast<int>(num_glyphs_)) return true;
    if (glyph < 0) return false;
    const std::int64_t g = glyph;
    std::uint32_t from = 0, to = 0;
    std::int64_t begin = 0, end = 0;
    if (loca_format_ == 0) {
      if (!read_.U16(loca_, loca_.begin + g * 2, &from) ||
          !read_.U16(loca_, loca_.begin + g * 2 + 2, &to)) {
        return false;
      }
      begin = glyf_.begin + std::int64_t{from} * 2;
      end = glyf_.begin + std::int64_t{to} * 2;
    } else {
      if (!read_.U32(loca_, loca_.begin + g * 4, &from) ||
          !read_.U32(loca_, loca_.begin + g * 4 + 4, &to)) {
        return false;
      }
      // stb adds in 32 bits and takes a negative result for no glyph.
      const auto first = static_cast<std::int32_t>(static_cast<std::uint32_t>(glyf_.begin) + from);
      const auto second = static_cast<std::int32_t>(static_cast<std::uint32_t>(glyf_.begin) + to);
      if (first == second || first < 0) return true;
      begin = first;
      end = second;
    }
    if (begin == end) return true;
    // The glyph's bytes must lie in the glyph table, in order.
    if (begin < glyf_.begin || end < begin || end > glyf_.end) return false;
    *empty = false;
    *bytes = Range{begin, end};
    return true;
  }

  // A simple outline: stb loads the points into the back of an array of
  // n + 2 * contours vertices and converts them into the front, trusting the
  // contour ends. Count what it writes and where it reads.
  bool SimpleOutline(const Range& bytes, std::int32_t contours) {
    const std::int64_t ends = bytes.begin + 10;
    std::uint32_t instructions = 0, last_end = 0;
    if (!read_.U16(bytes, ends + 2 * std::int64_t{contours}, &instructions) ||
        !read_.U16(bytes, ends + 2 * std::int64_t{contours} - 2, &last_end)) {
      return false;
    }
    const std::int64_t n = 1 + std::int64_t{last_end};
    const std::int64_t m = n + 2 * std::int64_t{contours};
    work_ += m;
    if (work_ > MAX_WORK) return false;

    std::int64_t at = ends + 2 * std::int64_t{contours} + 2 + instructions;
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(n));
    std::uint32_t flag = 0, repeat = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      if (repeat == 0) {
        if (!read_.U8(bytes, at++, &flag)) return false;
        if ((flag & 8) != 0 && !read_.U8(bytes, at++, &repeat)) return false;
      } else {
        --repeat;
      }
      flags[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(flag);
    }
    for (const int axis : {0, 1}) {
      const std::uint8_t short_bit = axis == 0 ? 2 : 4;
      const std::uint8_t same_bit = axis == 0 ? 16 : 32;
      for (std::uint8_t f : flags) {
        if ((f & short_bit) != 0) {
          at += 1;
        } else if ((f & same_bit) == 0) {
          at += 2;
        }
      }
    }
    if (at > bytes.end) return false;

    std::int64_t written = 0;
    std::int64_t next_move = 0;
    std::int64_t contour = 0;
    bool was_off = false;
    bool start_off = false;
    const auto close_shape = [&] { written += start_off && was_off ? 2 : 1; };
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t f = flags[static_cast<std::size_t>(i)];
      if (next_move == i) {
        if (i != 0) close_shape();
        start_off = (f & 1) == 0;
        if (start_off) {
          // stb looks at the point after the first one.
          if (i + 1 >= n) return false;
          if ((flags[static_cast<std::size_t>(i + 1)] & 1) != 0) ++i;
        }
        written += 1;
        was_off = false;
        if (contour >= contours) return false;
        std::uint32_t end = 0;
        if (!read_.U16(bytes, ends + 2 * contour, &end)) return false;
        next_move = 1 + std::int64_t{end};
        ++contour;
      } else if ((f & 1) == 0) {
        if (was_off) written += 1;
        was_off = true;
      } else {
        written += 1;
        was_off = false;
      }
      if (written > m) return false;
    }
    close_shape();
    return written <= m;
  }

  // A composite outline: stb follows each part's glyph index recursively.
  bool CompositeOutline(const Range& bytes, int depth) {
    std::int64_t at = bytes.begin + 10;
    bool more = true;
    while (more) {
      std::uint32_t flags = 0, part = 0;
      if (!read_.U16(bytes, at, &flags) || !read_.U16(bytes, at + 2, &part)) return false;
      at += 4;
      // stb asserts on parts placed by matching points.
      if ((flags & 2) == 0) return false;
      at += (flags & 1) != 0 ? 4 : 2;
      if ((flags & 8) != 0) {
        at += 2;
      } else if ((flags & 64) != 0) {
        at += 4;
      } else if ((flags & 128) != 0) {
        at += 8;
      }
      if (at > bytes.end) return false;
      if (!Outline(static_cast<int>(part), depth + 1)) return false;
      more = (flags & 32) != 0;
    }
    return true;
  }

  Reader read_;
  Range cmap_, head_, hhea_, hmtx_, loca_, glyf_, maxp_;
  std::uint32_t num_glyphs_ = 0;
  std::uint32_t loca_format_ = 0;
  std::uint32_t long_metrics_ = 0;
  std::uint32_t index_map_ = 0;
  std::int64_t work_ = 0;
};

// With the reads known to be safe, stb itself gives what the bake will use:
// each glyph's bitmap box must fit the atlas, and its outline must stay near
// its box so that the rasteriser's work is bounded by the box.
bool BoxesFit(const unsigned char* data, float pixel_height, int side, int first_code,
              int code_count) {
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, data, 0) == 0) return false;
  const float scale = stbtt_ScaleForPixelHeight(&info, pixel_height);
  for (int code = first_code; code < first_code + code_count; ++code) {
    const int glyph = stbtt_FindGlyphIndex(&info, code);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    const std::int64_t width = std::int64_t{x1} - x0;
    const std::int64_t height = std::int64_t{y1} - y0;
    if (width < 0 || height < 0 || width > side - 2) return false;

    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    if (stbtt_GetGlyphBox(&info, glyph, &bx0, &by0, &bx1, &by1) == 0) continue;
    const int margin = std::max(bx1 - bx0, by1 - by0);
    const auto near_x = [&](int x) { return x >= bx0 - margin && x <= bx1 + margin; };
    const auto near_y = [&](int y) { return y >= by0 - margin && y <= by1 + margin; };
    stbtt_vertex* vertices = nullptr;
    const int count = stbtt_GetGlyphShape(&info, glyph, &vertices);
    bool near = true;
    for (int i = 0; i < count && near; ++i) {
      const stbtt_vertex& v = vertices[i];
      near = near_x(v.x) && near_y(v.y);
      if (v.type == STBTT_vcurve || v.type == STBTT_vcubic)
        near = near && near_x(v.cx) && near_y(v.cy);
    }
    stbtt_FreeShape(&info, vertices);
    if (!near) return false;
  }
  return true;
}

}  // namespace

bool FontCanBeBaked(const unsigned char* data, std::size_t size, float pixel_height, int side,
                    int first_code, int code_count) {
  if (data == nullptr || size < 12 || !(pixel_height > 0.0f) || side < 3) return false;
  // Offsets in the file are 32-bit; stb adds them in signed 32 bits.
  if (size > 0x7fffffff) return false;
  FontWalk walk(data, size);
  if (!walk.Tables()) return false;
  for (int code = first_code; code < first_code + code_count; ++code) {
    int glyph = 0;
    if (!walk.GlyphIndex(static_cast<std::uint32_t>(code), &glyph)) return false;
    if (!walk.Metrics(glyph) || !walk.Outline(glyph, 0)) return false;
  }
  return BoxesFit(data, pixel_height, side, first_code, code_count);
}

}  // namespace brisnel
