// What the stand-in knows about each DXGI format: its Vulkan counterpart and
// the sizes that copies and footprints need.
#pragma once

#include <vulkan/vulkan.h>

#include "platform/d3d12/dxgiformat.h"

namespace d3d12_impl {

struct FormatInfo {
  VkFormat vk = VK_FORMAT_UNDEFINED;  // for a typeless format, a typed member of its family
  UINT bytes = 0;                     // per texel (plane 0 for depth-stencil formats)
  bool typeless = false;
  bool depth = false;  // a depth format, or a family that holds one
  bool stencil = false;
  VkFormat depth_vk = VK_FORMAT_UNDEFINED;  // the Vulkan format when used for depth
};

// `vk` is VK_FORMAT_UNDEFINED for formats the stand-in does not carry.
FormatInfo GetFormatInfo(DXGI_FORMAT format);
// Bytes per texel of a plane of a format: plane 1 is the stencil plane.
UINT PlaneBytes(DXGI_FORMAT format, UINT plane);
UINT PlaneCount(DXGI_FORMAT format);

}  // namespace d3d12_impl
