// Draws the screen-space quads of the interface over the scene: every image,
// then every button, one textured, tinted quad each. Images are projected
// with the interface size, buttons with the back buffer's, each from a view
// slot of its own, so that a button on screen does not move the images.
#pragma once

#include <cstdint>
#include <vector>

#include "components/interface/interface_geometry.h"
#include "components/interface/interface_renderer.h"
#include "platform/d3d12/d3d12.h"

namespace brisnel {

class ButtonComponent;
class GraphicsContext;
class ImageComponent;

class SpriteRenderer : public InterfaceRenderer {
 public:
  // Slots of the per-frame view constants.
  static constexpr std::uint32_t VIEW_INTERFACE = 0;
  static constexpr std::uint32_t VIEW_BACK_BUFFER = 1;
  static constexpr std::uint32_t VIEW_COUNT = 2;

  // The frame's quads in drawing order, at most MAX_INTERFACE_QUADS: the
  // images with a texture, then the buttons with a texture for their state
  // (or for state 0). A quad without a texture takes no slot.
  static std::vector<InterfaceQuad> BuildQuads(const std::vector<ImageComponent*>& images,
                                               const std::vector<ButtonComponent*>& buttons);

  // The sprite shaders, buffers, states, "RootSignatureInterfaceSprite", the
  // pipeline state "interface_sprite_draw" for render targets in the format
  // of the renderer's current back buffer, and the unit quad "SpriteGeometry".
  void Init();
  // The same for render targets of the given format.
  void Init(DXGI_FORMAT render_target_format);
  // Records this frame's quads. Images are projected with the renderer's
  // interface size, buttons with the size of its current back buffer. With
  // neither images nor buttons the context is not touched.
  void Draw(GraphicsContext& context);
  // The same with buttons projected over a back buffer of the given size.
  void Draw(GraphicsContext& context, float back_buffer_width, float back_buffer_height);
};

}  // namespace brisnel
