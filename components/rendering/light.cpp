/*
 * Light component whose settings live in generic fields (type, colour, direction, falloff and cone
 * cosines) and leave the object in two ways. Attaching adds it to the renderer's light list, and
 * removing drops it, when a game manager exists. Update copies the generic fields, plus the node's
 * world position, into the one per-type struct that matches the current type. The typed getters
 * hand that struct out after asserting the type. MakeConstants builds the shader record straight
 * from the generic fields, so it does not depend on Update having run.
 */
#include "components/rendering/light.h"

#include <algorithm>

#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/assert.h"

namespace brisnel {
namespace {

DirectX::XMFLOAT3 ToFloat3(const Vector3& v) {
  return {v.GetX().ToFloat(), v.GetY().ToFloat(), v.GetZ().ToFloat()};
}

// Keeps x, y and z only, so a colour's alpha is dropped when it is copied into the per-type
// structs.
DirectX::XMFLOAT3 ToFloat3(const Vector4& v) {
  return {v.GetX().ToFloat(), v.GetY().ToFloat(), v.GetZ().ToFloat()};
}

// GetRenderer is asked for only once a game manager exists; without one this gives null and attach
// and remove do nothing.
Renderer* ActiveRenderer() { return GetGameManager() != nullptr ? GetRenderer() : nullptr; }

}  // namespace

// A light that its creator never gives a type shines as a point light, the
// kind every scene of the game uses.
Light::Light()
    : light_type_(LightTypePoint),
      direction_(-1.0f, -1.0f, -1.0f),
      color_(1.0f, 1.0f, 1.0f, 1.0f),
      falloff_start_(0.0f),
      falloff_end_(0.0f),
      cos_cone_inner_angle_(0.0f),
      cos_cone_outer_angle_(0.0f),
      cos_cone_angle_(0.0f),
      point_light_(),
      directional_light_(),
      spot_light_(),
      dual_cone_spot_light_() {}

void Light::OnAttach() {
  if (Renderer* renderer = ActiveRenderer()) renderer->AddLight(this);
}

void Light::OnRemove() {
  if (Renderer* renderer = ActiveRenderer()) renderer->RemoveLight(this);
}

// Only the struct of the current type is refreshed and the others keep what they held, so after
// SetType the new type's struct is stale until the next Update. Without a node, the position
// fields keep their last value.
void Light::Update() {
  SGNode* node = GetNode();
  switch (light_type_) {
    case LightTypeDirectional:
      directional_light_.direction = ToFloat3(direction_);
      directional_light_.color = ToFloat3(color_);
      break;
    case LightTypePoint:
      if (node != nullptr) point_light_.position = ToFloat3(node->GetWorldPosition());
      point_light_.color = ToFloat3(color_);
      point_light_.falloff_start = falloff_start_.ToFloat();
      point_light_.falloff_end = falloff_end_.ToFloat();
      break;
    case LightTypeSpot:
      if (node != nullptr) spot_light_.position = ToFloat3(node->GetWorldPosition());
      spot_light_.color = ToFloat3(color_);
      spot_light_.direction = ToFloat3(direction_);
      spot_light_.falloff_start = falloff_start_.ToFloat();
      spot_light_.falloff_end = falloff_end_.ToFloat();
      spot_light_.cos_cone_angle = cos_cone_angle_.ToFloat();
      break;
    case LightTypeDualConeSpot:
      if (node != nullptr) dual_cone_spot_light_.position = ToFloat3(node->GetWorldPosition());
      dual_cone_spot_light_.color = ToFloat3(color_);
      dual_cone_spot_light_.direction = ToFloat3(direction_);
      dual_cone_spot_light_.falloff_start = falloff_start_.ToFloat();
      dual_cone_spot_light_.falloff_end = falloff_end_.ToFloat();
      dual_cone_spot_light_.cos_cone_inner_angle = cos_cone_inner_angle_.ToFloat();
      dual_cone_spot_light_.cos_cone_outer_angle = cos_cone_outer_angle_.ToFloat();
      break;
    // A value outside the four enumerators refreshes nothing.
    default:
      break;
  }
}

DirectionalLight& Light::GetDirectionalLight() {
  // The string literal is always true, so the condition is unchanged; the text only shows in the
  // assertion's message.
  BRISNEL_ASSERT(light_type_ == LightTypeDirectional && "light_type_ == LightTypeDirectional");
  return directional_light_;
}

PointLight& Light::GetPointLight() {
  BRISNEL_ASSERT(light_type_ == LightTypePoint && "light_type_ == LightTypePoint");
  return point_light_;
}

SpotLight& Light::GetSpotLight() {
  BRISNEL_ASSERT(light_type_ == LightTypeSpot && "light_type_ == LightTypeSpot");
  return spot_light_;
}

DualConeSpotLight& Light::GetDualConeSpotLight() {
  BRISNEL_ASSERT(light_type_ == LightTypeDualConeSpot && "light_type_ == LightTypeDualConeSpot");
  return dual_cone_spot_light_;
}

LightConstants Light::MakeConstants(const DirectX::XMMATRIX& view) {
  LightConstants record;
  // Read now, after the frame's update passes, so a light moved in this frame
  // is drawn at its new place.
  const Vector3 position = GetNode() != nullptr ? GetNode()->GetWorldPosition() : Vector3();
  // A w of 1 lets the view's translation move the position, while the w of 0 on the direction
  // below leaves only rotation and scale. For example, a view that translates by (0,0,5) turns
  // position (1,2,3) into (1,2,8) and leaves direction (0,0,1) at (0,0,1).
  const DirectX::XMVECTOR position_ws = DirectX::XMVectorSetW(position.GetXMVECTOR(), 1.0f);
  const DirectX::XMVECTOR direction_ws = DirectX::XMVectorSetW(direction_.GetXMVECTOR(), 0.0f);
  DirectX::XMStoreFloat4(&record.PositionWS, position_ws);
  DirectX::XMStoreFloat4(&record.DirectionWS, direction_ws);
  DirectX::XMStoreFloat4(&record.PositionVS, DirectX::XMVector4Transform(position_ws, view));
  DirectX::XMStoreFloat4(&record.DirectionVS, DirectX::XMVector4Transform(direction_ws, view));
  DirectX::XMStoreFloat4(&record.Color, color_.GetXMVECTOR());
  // The shader compares this with the cosine of a point's angle from the
  // spot's direction.
  record.SpotlightAngle = cos_cone_angle_.ToFloat();
  // The range the shader gets is the falloff end; the falloff start is not part of the record.
  record.Range = falloff_end_.ToFloat();
  record.Intensity = 1.0f;
  record.Enabled = 1;
  record.Selected = 0;
  // Type carries the enum's value, from 0 for directional up to 3 for dual-cone spot.
  record.Type = static_cast<std::uint32_t>(light_type_);
  record.Padding = {0.0f, 0.0f};
  return record;
}

}  // namespace brisnel
