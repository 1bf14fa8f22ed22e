/*
 * A color buffer is either a 2D texture that can be rendered to, written by compute and read by
 * shaders, or a swap-chain image used only as a render target. Views are stored as descriptor-heap
 * ids, where the all-ones value marks a view that does not exist. Create builds the texture with
 * its clear value and then its three views; CreateFromSwapChain wraps an existing resource and
 * makes only a render-target view.
 */
#include "core/rendering/color_buffer.h"

#include "core/rendering/descriptor_heap.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

// All three view ids start as the all-ones "no view" marker until Create or CreateFromSwapChain
// fills them.
ColorBuffer::ColorBuffer(float r, float g, float b, float a)
    : srv_id_(static_cast<std::uint32_t>(-1)),
      rtv_id_(static_cast<std::uint32_t>(-1)),
      uav_id_(static_cast<std::uint32_t>(-1)),
      clear_color_{r, g, b, a},
      clear_value_{} {}

void ColorBuffer::Create(const std::wstring& name, std::uint32_t width, std::uint32_t height,
                         DXGI_FORMAT format) {
  const D3D12_RESOURCE_FLAGS flags =
      D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  D3D12_RESOURCE_DESC desc = DescribeTex2D(width, height, 1, 1, format, flags);
  // The clear value carries the texture's format and its clear color, so clears that use this
  // color can take the fast path.
  clear_value_.Format = format;
  for (int i = 0; i < 4; ++i) clear_value_.Color[i] = clear_color_[i];
  // Without a texture there is nothing to make views of.
  if (!CreateTextureResource(name, desc, clear_value_)) return;
  CreateDerivedViews(format);
}

void ColorBuffer::CreateDerivedViews(DXGI_FORMAT format) {
  D3D12_RENDER_TARGET_VIEW_DESC rtv_desc{};
  rtv_desc.Format = format;
  rtv_desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  // Mip slice 0 and plane slice 0.
  rtv_desc.Texture2D = {0, 0};
  rtv_id_ = GetRtvHeap()->CreateRenderTargetView(resource_, &rtv_desc);

  D3D12_UNORDERED_ACCESS_VIEW_DESC uav_desc{};
  // The unordered-access view takes its format from GetUAVFormat rather than using the texture's
  // format directly.
  uav_desc.Format = GetUAVFormat(format);
  uav_desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
  uav_desc.Texture2D = {0, 0};
  uav_id_ = GetCbvSrvUavHeap()->CreateUnorderedAccessView(resource_, nullptr, &uav_desc);

  D3D12_SHADER_RESOURCE_VIEW_DESC srv_desc{};
  srv_desc.Format = format;
  srv_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  srv_desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  // The shader-resource view starts at mip 0 and covers one mip level, plane 0, with no LOD clamp.
  srv_desc.Texture2D = {0, 1, 0, 0.0f};
  srv_id_ = GetCbvSrvUavHeap()->CreateShaderResourceView(resource_, &srv_desc);
}

void ColorBuffer::CreateFromSwapChain(const std::wstring& name, ID3D12Resource* resource) {
  // Swap-chain images start in the present state.
  AssociateWithResource(name, resource, D3D12_RESOURCE_STATE_PRESENT);
  srv_id_ = static_cast<std::uint32_t>(-1);
  uav_id_ = static_cast<std::uint32_t>(-1);
  // With a null resource no render-target view is made, and rtv_id_ keeps its earlier value.
  if (resource == nullptr) return;
  // A null view description makes the render-target view follow the resource's own format and
  // dimension.
  rtv_id_ = GetRtvHeap()->CreateRenderTargetView(resource_, nullptr);
}

}  // namespace brisnel
