// A textured, tinted quad of the screen-space interface, placed in interface
// pixels by its own position, size, pivot and layer (its node's transform
// plays no part). The sprite renderer draws every image each frame.
#pragma once

#include <cstdint>

#include "core/math/mat44.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/scene_graph/component.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

class Texture;

class alignas(16) ImageComponent : public Component {
 public:
  ImageComponent();

  // Each of these five drops an explicit transform.
  void SetPosition(const Vector3& position);
  void SetSize(const Vector3& size);
  void SetPivot(const Vector3& pivot);
  void SetColor(const Vector4& color);
  void SetLayer(std::int32_t layer);
  void SetTexture(Texture* texture) { texture_ = texture; }
  // The part of the texture the quad shows, from its top-left corner to its
  // bottom-right; beyond 0 to 1 the texture repeats.
  void SetUvRect(const DirectX::XMFLOAT2& uv_min, const DirectX::XMFLOAT2& uv_max);

  Vector3 GetPosition() const { return position_; }
  Vector3 GetSize() const { return size_; }
  Vector3 GetPivot() const { return pivot_; }
  Vector4 GetColor() const { return color_; }
  float GetRotation() const { return rotation_; }
  float GetLayer() const { return static_cast<float>(layer_); }
  Texture* GetTexture() const { return texture_; }
  DirectX::XMFLOAT2 GetUvMin() const { return uv_min_; }
  DirectX::XMFLOAT2 GetUvMax() const { return uv_max_; }
  Mat44 GetTransform() const { return transform_; }
  bool HasTransform() const { return has_transform_; }

 private:
  bool has_transform_ = false;
  Texture* texture_ = nullptr;
  Vector3 position_;
  Vector3 size_;
  float rotation_ = 0.0f;  // degrees about the pivot, from +x towards +y
  Vector3 pivot_;          // fraction of the quad that lands on position_
  Vector4 color_;
  std::int32_t layer_ = 0;
  Mat44 transform_;
  DirectX::XMFLOAT2 uv_min_;
  DirectX::XMFLOAT2 uv_max_;
};

}  // namespace brisnel
