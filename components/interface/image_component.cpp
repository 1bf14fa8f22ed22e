/*
 * Keeps an interface image's placement, tint, layer, texture and texture window. Each placement
 * setter clears has_transform_, so the sprite renderer rebuilds the world matrix from these fields
 * rather than using transform_.
 */
#include "components/interface/image_component.h"

namespace brisnel {

// By default the quad is 64 by 64, its top-left corner sits on the origin at layer 0, it is
// untinted and it shows the whole texture.
ImageComponent::ImageComponent()
    : position_(0.0f, 0.0f, 0.0f),
      size_(64.0f, 64.0f, 1.0f),
      pivot_(0.0f, 0.0f, 0.0f),
      color_(1.0f, 1.0f, 1.0f, 1.0f),
      transform_(DirectX::XMMatrixIdentity()),
      uv_min_(0.0f, 0.0f),
      uv_max_(1.0f, 1.0f) {}

void ImageComponent::SetPosition(const Vector3& position) {
  position_ = position;
  has_transform_ = false;
}

void ImageComponent::SetSize(const Vector3& size) {
  size_ = size;
  has_transform_ = false;
}

void ImageComponent::SetPivot(const Vector3& pivot) {
  pivot_ = pivot;
  has_transform_ = false;
}

void ImageComponent::SetColor(const Vector4& color) {
  color_ = color;
  has_transform_ = false;
}

void ImageComponent::SetLayer(std::int32_t layer) {
  layer_ = layer;
  has_transform_ = false;
}

// Leaves has_transform_ alone, because the texture window goes straight into the quad's constants
// and plays no part in the world matrix.
void ImageComponent::SetUvRect(const DirectX::XMFLOAT2& uv_min, const DirectX::XMFLOAT2& uv_max) {
  uv_min_ = uv_min;
  uv_max_ = uv_max;
}

}  // namespace brisnel
