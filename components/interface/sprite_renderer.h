// Draws the screen-space quads of the interface over the scene: every image,
// then every button, one textured, tinted quad each. Images are projected
// with the interface size, buttons with the back buffer's, each from a view
// slot of its own, so that a button on screen does not move the images.
#pragma once

#include <cstdint>
#include <vector>

#include "components/interface/interface_geometry.h"

namespace brisnel {

class ButtonComponent;
class ImageComponent;

class SpriteRenderer {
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
};

}  // namespace brisnel
