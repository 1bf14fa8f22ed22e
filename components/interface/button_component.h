// A clickable quad of the interface, placed in back-buffer pixels like an
// image, with a texture and a colour for each of its four states. It follows
// the mouse every frame to know whether it is hovered or pressed, and runs
// its action when the left button goes down over it.
#pragma once

#include <cstdint>
#include <functional>

#include "core/math/mat44.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/scene_graph/component.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

class Texture;

// 1 for x > 0, -1 for x < 0, else 0.
int Sign(float x);

class alignas(16) ButtonComponent : public Component {
 public:
  static constexpr std::int32_t STATE_NORMAL = 0;
  static constexpr std::int32_t STATE_HOVERED = 1;
  static constexpr std::int32_t STATE_PRESSED = 2;
  static constexpr std::int32_t STATE_DISABLED = 3;
  static constexpr int STATE_COUNT = 4;

  ButtonComponent();

  // Once per frame, in the update pass: the state from the mouse, and the
  // click action on a left-button press over the button.
  void Update();
  // Whether the mouse lies strictly inside the transformed quad.
  bool IsMouseOver() const;
  DirectX::XMMATRIX GetWorldMatrix() const;

  std::int32_t GetState() const { return state_; }
  Vector4 GetColor(std::int32_t state) const { return colors_[state]; }
  Texture* GetTexture(std::int32_t state) const { return textures_[state]; }
  Vector3 GetPosition() const { return position_; }
  Vector3 GetSize() const { return size_; }
  Vector3 GetPivot() const { return pivot_; }
  float GetRotation() const { return rotation_; }
  float GetLayer() const { return static_cast<float>(layer_); }
  Mat44 GetTransform() const { return transform_; }
  bool HasTransform() const { return has_transform_; }

  // How a scene sets up its buttons.
  void SetPosition(const Vector3& position) { position_ = position; }
  void SetSize(const Vector3& size) { size_ = size; }
  void SetPivot(const Vector3& pivot) { pivot_ = pivot; }
  void SetRotation(float degrees) { rotation_ = degrees; }
  void SetLayer(std::int32_t layer) { layer_ = layer; }
  void SetTexture(std::int32_t state, Texture* texture) { textures_[state] = texture; }
  void SetColor(std::int32_t state, const Vector4& color) { colors_[state] = color; }
  // Takes effect at the next update.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }
  void SetOnClick(std::function<void()> on_click) { on_click_ = std::move(on_click); }

  // No component destructor runs: the action is released here.
  void OnRemove() override { on_click_ = nullptr; }

 private:
  bool has_transform_ = false;
  Texture* textures_[STATE_COUNT] = {};
  Vector3 position_;
  Vector3 size_;
  float rotation_ = 0.0f;
  Vector3 pivot_;
  Vector4 colors_[STATE_COUNT];
  std::int32_t layer_ = 0;
  Mat44 transform_;
  std::int32_t state_ = STATE_NORMAL;
  bool enabled_ = true;
  std::function<void()> on_click_;
  bool hovered_ = false;
};

}  // namespace brisnel
