// A byte string drawn in the screen-space interface with a TrueType font,
// placed in interface pixels by its own position, pivot and layer. It keeps
// a cached layout (lines with their measured sizes, and the block's size),
// recomputed lazily after the text or the font size changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math/mat44.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/scene_graph/component.h"

namespace brisnel {

struct Font;

// One line of a layout, without its line break.
struct TextLine {
  std::string text;
  float width = 0.0f;
  float height = 0.0f;
};

class alignas(16) TextComponent : public Component {
 public:
  TextComponent();

  // Both mark the layout stale.
  void SetText(std::string text);
  void SetFontSize(float font_size);
  void SetColor(const Vector4& color) { color_ = color; }
  // The text renderer's font of that path, added there first when missing.
  // The layout is left as it is.
  void SetFont(std::string path);
  // How a scene places its texts.
  void SetPosition(const Vector3& position) { position_ = position; }
  void SetPivot(const Vector3& pivot) { pivot_ = pivot; }
  void SetLayer(std::int32_t layer) { layer_ = layer; }
  void SetAlignment(std::int32_t alignment) { alignment_ = alignment; }
  // Marks the layout stale: the block's height includes the spacing.
  void SetLineSpacing(float line_spacing) {
    line_spacing_ = line_spacing;
    layout_valid_ = false;
  }

  std::string GetText() const { return text_; }
  // The font's path, or "" without a font.
  std::string GetFontName() const;
  Font* GetFont() const { return font_; }
  float GetFontSize() const { return font_size_; }
  // Lay the text out first when the layout is stale.
  float GetWidth();
  float GetHeight();
  // The lines as the last layout left them.
  const std::vector<TextLine>& GetLines() const { return lines_; }
  Vector3 GetPosition() const { return position_; }
  Vector3 GetPivot() const { return pivot_; }
  Vector4 GetColor() const { return color_; }
  float GetLayer() const { return static_cast<float>(layer_); }
  std::int32_t GetAlignment() const { return alignment_; }
  float GetLineSpacing() const { return line_spacing_; }

  // No component destructor runs: the text and the lines are released here.
  void OnRemove() override;

 private:
  void UpdateLayout();

  float width_ = 0.0f;
  float height_ = 0.0f;
  bool layout_valid_ = false;
  Font* font_ = nullptr;
  std::string text_;
  std::vector<TextLine> lines_;
  Vector3 position_;
  float font_size_ = 32.0f;
  Vector3 pivot_;
  Vector4 color_;
  std::int32_t layer_ = 0;
  Mat44 transform_;
  std::int32_t alignment_ = 0;  // 0 left, 1 centred, 2 right
  float line_spacing_ = 4.0f;   // added below every line, not scaled
};

}  // namespace brisnel
