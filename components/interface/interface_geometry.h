// The placement shared by every interface quad: the world matrix that takes
// the unit square to a pivoted, sized, turned quad at its layer's depth, and
// the projection that maps an area of interface pixels (origin top-left,
// y downwards) over the whole render target.
#pragma once

#include <cstdint>

#include "core/math/vector3.h"
#include "core/rendering/shader_constants.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

class Texture;

// Near and far planes of the interface projection; a quad of layer n lies at
// z = 1 + n between them, so a lower layer is nearer.
constexpr float INTERFACE_NEAR_PLANE = 0.01f;
constexpr float INTERFACE_FAR_PLANE = 1000.0f;

// Interface quads drawn in one frame at most: the slots of a renderer's
// per-quad constants.
constexpr std::uint32_t MAX_INTERFACE_QUADS = 1024;

// One quad of a frame as the interface renderers record it: its constants,
// its texture and the view slot it is projected with.
struct InterfaceQuad {
  SpriteData data;
  Texture* texture = nullptr;
  std::uint32_t view_slot = 0;
};

// translation(-pivot) x scaling(size) x rotation about z (degrees, from +x
// towards +y) x translation(position.x, position.y, 1 + layer).
DirectX::XMMATRIX InterfaceWorldMatrix(const Vector3& position, const Vector3& size,
                                       float rotation_degrees, const Vector3& pivot, float layer);

// The orthographic projection of width by height and the view that moves the
// origin to the top-left corner with y downwards.
ViewData InterfaceViewData(float width, float height);

}  // namespace brisnel
