/*
 * Holds a text component's string and font, and measures it lazily. Setters that change the size
 * clear layout_valid_, and GetWidth and GetHeight then rebuild the lines from the registered text
 * renderer's level for the current font size. font_ points into that renderer's font list, whose
 * elements keep their place.
 */
#include "components/interface/text_component.h"

#include <algorithm>
#include <utility>

#include "components/interface/text_renderer.h"

namespace brisnel {

TextComponent::TextComponent()
    : position_(0.0f, 0.0f, 0.0f),
      pivot_(0.0f, 0.0f, 0.0f),
      color_(1.0f, 1.0f, 1.0f, 1.0f),
      transform_(DirectX::XMMatrixIdentity()) {}

void TextComponent::SetText(std::string text) {
  text_ = std::move(text);
  layout_valid_ = false;
}

void TextComponent::SetFontSize(float font_size) {
  font_size_ = font_size;
  layout_valid_ = false;
}

void TextComponent::SetFont(std::string path) {
  TextRenderer* text_renderer = InterfaceTextRenderer();
  if (text_renderer == nullptr) return;
  std::list<Font>& fonts = text_renderer->GetFonts();
  // The first pass finds an existing font. Otherwise AddFont appends one and the second pass finds
  // it, so this method adds a path at most once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (Font& font : fonts) {
      if (font.path == path) {
        font_ = &font;
        return;
      }
    }
    text_renderer->AddFont(path);
  }
}

std::string TextComponent::GetFontName() const { return font_ != nullptr ? font_->path : ""; }

float TextComponent::GetWidth() {
  if (!layout_valid_) UpdateLayout();
  return width_;
}

float TextComponent::GetHeight() {
  if (!layout_valid_) UpdateLayout();
  return height_;
}

void TextComponent::OnRemove() {
  // Swapping with empty objects frees their capacity, which clear would keep.
  std::string().swap(text_);
  std::vector<TextLine>().swap(lines_);
}

void TextComponent::UpdateLayout() {
  width_ = 0.0f;
  height_ = 0.0f;
  TextRenderer* text_renderer = InterfaceTextRenderer();
  if (font_ == nullptr || text_.empty() || text_renderer == nullptr) {
    layout_valid_ = true;
    return;
  }

  lines_.clear();
  lines_.emplace_back();
  // Each newline starts a new line, so a trailing newline leaves an empty last line of zero size.
  for (char c : text_) {
    if (c == '\n') {
      lines_.emplace_back();
    } else {
      lines_.back().text.push_back(c);
    }
  }

  const FontLevel& level = text_renderer->GetFontLevel(font_, font_size_);
  // A level that could not be baked measures nothing.
  if (level.atlas == nullptr || level.pixel_size <= 0) {
    layout_valid_ = true;
    return;
  }
  // Glyph metrics are in level pixels, and s scales them to the font size: size 40 on the 64-pixel
  // level gives 0.625.
  const float s = font_size_ / static_cast<float>(level.pixel_size);

  for (TextLine& line : lines_) {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f, pen = 0.0f;
    for (char c : line.text) {
      const auto code = static_cast<unsigned char>(c);
      if (code >= GLYPH_COUNT) continue;
      const Glyph info = level.glyphs[code];
      left = std::min(left, pen + info.x_offset * s);
      right = std::max(right, pen + info.width * s + info.x_offset * s);
      top = std::min(top, info.y_offset * s);
      bottom = std::max(bottom, info.height * s + info.y_offset * s);
      pen = pen + info.advance * s;
    }
    line.width = right - left;
    line.height = bottom - top;
    width_ = std::max(width_, line.width);
    height_ += line.height + line_spacing_;
  }
  layout_valid_ = true;
}

}  // namespace brisnel
