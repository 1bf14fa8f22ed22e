// The records that the shaders read from constant and structured buffers,
// byte for byte as the shaders lay them out (HLSL packing). Matrices are
// stored row by row as the math library holds them, not transposed: every
// shader is compiled with row-major packing. Booleans are 32-bit 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/directxmath/directx_math.h"

namespace brisnel {

inline constexpr DirectX::XMFLOAT4X4 kIdentityFloat4x4 = {1, 0, 0, 0, 0, 1, 0, 0,
                                                          0, 0, 1, 0, 0, 0, 0, 1};

// "cbPerPass" (b1): the per-frame record.
struct PassConstants {
  float total_time = 0.0f;
  float delta_time = 0.0f;
  float near_z = 0.0f;
  float far_z = 0.0f;
  DirectX::XMFLOAT4X4 view = kIdentityFloat4x4;
  DirectX::XMFLOAT4X4 inv_view = kIdentityFloat4x4;
  DirectX::XMFLOAT4X4 projection = kIdentityFloat4x4;
  DirectX::XMFLOAT4X4 inv_projection = kIdentityFloat4x4;
  DirectX::XMFLOAT4X4 view_projection = kIdentityFloat4x4;
  DirectX::XMFLOAT4X4 inv_view_projection = kIdentityFloat4x4;
  DirectX::XMFLOAT3 eye_pos_w = {0.0f, 0.0f, 0.0f};
  float pass_padding = 0.0f;
  DirectX::XMFLOAT2 render_target_size = {0.0f, 0.0f};
  DirectX::XMFLOAT2 inv_render_target_size = {0.0f, 0.0f};
};
static_assert(sizeof(PassConstants) == 432);

// "cbPerObject" (b0): one mesh's transforms.
struct ObjectConstants {
  DirectX::XMFLOAT4X4 gWorld = kIdentityFloat4x4;
  DirectX::XMFLOAT4X4 gWorldView = kIdentityFloat4x4;
  DirectX::XMFLOAT4X4 gWorldViewProj = kIdentityFloat4x4;
};
static_assert(sizeof(ObjectConstants) == 192);

// "cbPerMaterial" (b2): one material, the pixel shader's struct Material.
struct MaterialConstants {
  DirectX::XMFLOAT4 GlobalAmbient = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 AmbientColor = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 EmissiveColor = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 DiffuseColor = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 SpecularColor = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 Reflectance = {0.0f, 0.0f, 0.0f, 0.0f};
  float Opacity = 0.0f;
  float SpecularPower = 0.0f;
  float IndexOfRefraction = 0.0f;
  std::uint32_t HasAmbientTexture = 0;
  std::uint32_t HasEmissiveTexture = 0;
  std::uint32_t HasDiffuseTexture = 0;
  std::uint32_t HasSpecularTexture = 0;
  std::uint32_t HasSpecularPowerTexture = 0;
  std::uint32_t HasNormalTexture = 0;
  std::uint32_t HasBumpTexture = 0;
  std::uint32_t HasOpacityTexture = 0;
  float BumpIntensity = 0.0f;
  float SpecularScale = 0.0f;
  float AlphaThreshold = 0.0f;
  DirectX::XMFLOAT2 Padding = {0.0f, 0.0f};
};
static_assert(sizeof(MaterialConstants) == 160);

// One element of the light buffer "lights" (t8), the shader's struct Light.
struct LightConstants {
  DirectX::XMFLOAT4 PositionWS = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 DirectionWS = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 PositionVS = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 DirectionVS = {0.0f, 0.0f, 0.0f, 0.0f};
  DirectX::XMFLOAT4 Color = {0.0f, 0.0f, 0.0f, 0.0f};
  float SpotlightAngle = 0.0f;
  float Range = 0.0f;
  float Intensity = 0.0f;
  std::uint32_t Enabled = 0;
  std::uint32_t Selected = 0;
  std::uint32_t Type = 0;
  DirectX::XMFLOAT2 Padding = {0.0f, 0.0f};
};
static_assert(sizeof(LightConstants) == 112);

// A corner of the interface's unit quad, as the vertex buffer holds it.
struct SpriteVertex {
  DirectX::XMFLOAT4 position = {0.0f, 0.0f, 0.0f, 1.0f};
  DirectX::XMFLOAT2 uv = {0.0f, 0.0f};
};
static_assert(sizeof(SpriteVertex) == 24);

// "ViewData" (b0 of the interface vertex shaders): the interface projection.
struct ViewData {
  DirectX::XMFLOAT4X4 ProjectionMatrix = kIdentityFloat4x4;
  DirectX::XMFLOAT4X4 ViewMatrix = kIdentityFloat4x4;
};
static_assert(sizeof(ViewData) == 128);

// "SpriteData" (b1 of both interface stages): one quad.
struct SpriteData {
  DirectX::XMFLOAT4X4 TransformMatrix = kIdentityFloat4x4;
  DirectX::XMFLOAT4 Color = {1.0f, 1.0f, 1.0f, 1.0f};
  DirectX::XMFLOAT2 uvMin = {0.0f, 0.0f};
  DirectX::XMFLOAT2 uvMax = {1.0f, 1.0f};
};
static_assert(sizeof(SpriteData) == 96);

}  // namespace brisnel
