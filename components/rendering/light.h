// The component that places a light at its node. Attached, it registers with
// the renderer, which turns it into one record of the light buffer every
// frame; it also keeps a record of its own type, refreshed in each update.
#pragma once

#include <cstdint>

#include "core/math/scalar.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/rendering/shader_constants.h"
#include "core/scene_graph/component.h"

namespace brisnel {

enum LightType : std::int32_t {
  LightTypeDirectional = 0,
  LightTypePoint = 1,
  LightTypeSpot = 2,
  LightTypeDualConeSpot = 3,
};

struct PointLight {
  DirectX::XMFLOAT3 color;
  float falloff_start;
  DirectX::XMFLOAT3 position;
  float falloff_end;
};

struct DirectionalLight {
  DirectX::XMFLOAT3 direction;
  float padding1;
  DirectX::XMFLOAT3 color;
  float padding2;
};

struct SpotLight {
  DirectX::XMFLOAT3 color;
  float cos_cone_angle;
  DirectX::XMFLOAT3 position;
  float falloff_start;
  DirectX::XMFLOAT3 direction;
  float falloff_end;
};

struct DualConeSpotLight {
  DirectX::XMFLOAT3 color;
  float cos_cone_inner_angle;
  DirectX::XMFLOAT3 position;
  float cos_cone_outer_angle;
  DirectX::XMFLOAT3 direction;
  float falloff_start;
  float falloff_end;
  DirectX::XMFLOAT3 padding;
};

static_assert(sizeof(PointLight) == 32 && sizeof(DirectionalLight) == 32);
static_assert(sizeof(SpotLight) == 48 && sizeof(DualConeSpotLight) == 64);

class alignas(16) Light : public Component {
 public:
  Light();

  // Registers with the renderer; registration order is record order.
  void OnAttach();
  // Refreshes the record of the light's type.
  void Update();
  // Unregisters, so that the renderer never reads a removed component.
  void OnRemove() override;

  void SetType(LightType type) { light_type_ = type; }
  void SetColor(const Vector4& color) { color_ = color; }
  void SetDirection(const Vector3& direction) { direction_ = direction; }
  void SetRange(const Scalar& range) { falloff_end_ = range; }
  void SetFalloffStart(const Scalar& falloff_start) { falloff_start_ = falloff_start; }

  LightType GetType() const { return light_type_; }
  Vector4 GetColor() const { return color_; }
  Vector3 GetDirection() const { return direction_; }
  Scalar GetRange() const { return falloff_end_; }
  // The cosine of a spot light's half-angle: points whose direction from the
  // light is at least this close to the light's direction are lit.
  Scalar GetCosConeAngle() const { return cos_cone_angle_; }

  // Each asserts that the light has that type.
  DirectionalLight& GetDirectionalLight();
  PointLight& GetPointLight();
  SpotLight& GetSpotLight();
  DualConeSpotLight& GetDualConeSpotLight();

  // The light's record of the light buffer, seen through `view`.
  LightConstants MakeConstants(const DirectX::XMMATRIX& view);

 private:
  LightType light_type_;
  Vector3 direction_;
  Vector4 color_;
  Scalar falloff_start_;
  Scalar falloff_end_;
  Scalar cos_cone_inner_angle_;
  Scalar cos_cone_outer_angle_;
  Scalar cos_cone_angle_;
  PointLight point_light_;
  DirectionalLight directional_light_;
  SpotLight spot_light_;
  DualConeSpotLight dual_cone_spot_light_;
};

}  // namespace brisnel
