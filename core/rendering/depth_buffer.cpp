/*
 * Sets up a depth-stencil texture and its views. Create describes a 2D texture that may be a
 * depth-stencil target and makes the resource. Only if that succeeds does it call
 * CreateDerivedViews, which fills dsv_ids_ from the DSV heap and the depth and stencil SRV ids
 * from the shader-view heap. These ids are slot indexes in those heaps, not handles.
 */
#include "core/rendering/depth_buffer.h"

#include "core/rendering/descriptor_heap.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

// Each view id starts at the all-ones value until CreateDerivedViews assigns it; the stencil SRV
// keeps it for formats without a stencil plane.
DepthBuffer::DepthBuffer(float clear_depth, std::uint32_t clear_stencil)
    : dsv_ids_{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
               static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)},
      depth_srv_id_(static_cast<std::uint32_t>(-1)),
      stencil_srv_id_(static_cast<std::uint32_t>(-1)),
      clear_stencil_(clear_stencil),
      clear_depth_(clear_depth) {}

void DepthBuffer::Create(const std::wstring& name, std::uint32_t width, std::uint32_t height,
                         DXGI_FORMAT format) {
  D3D12_RESOURCE_DESC desc =
      DescribeTex2D(width, height, 1, 1, format, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
  D3D12_CLEAR_VALUE clear_value{};
  clear_value.Format = format;
  clear_value.DepthStencil.Depth = 0.0f;
  clear_value.DepthStencil.Stencil = 0;
  if (!CreateTextureResource(name, desc, clear_value)) return;
  CreateDerivedViews(format);
}

void DepthBuffer::CreateDerivedViews(DXGI_FORMAT format) {
  D3D12_DEPTH_STENCIL_VIEW_DESC dsv_desc{};
  dsv_desc.Format = GetDSVFormat(format);
  dsv_desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  dsv_desc.Texture2D.MipSlice = 0;
  dsv_desc.Flags = D3D12_DSV_FLAG_NONE;
  // Slot order is fixed: 0 read-write, 1 read-only depth, 2 read-only stencil, 3 both read-only;
  // GetDSV(index) relies on it.
  dsv_ids_[0] = GetDsvHeap()->CreateDepthStencilView(resource_, &dsv_desc);
  dsv_desc.Flags = D3D12_DSV_FLAG_READ_ONLY_DEPTH;
  dsv_ids_[1] = GetDsvHeap()->CreateDepthStencilView(resource_, &dsv_desc);

  const DXGI_FORMAT stencil_format = GetStencilFormat(format);
  if (stencil_format != DXGI_FORMAT_UNKNOWN) {
    dsv_desc.Flags = D3D12_DSV_FLAG_READ_ONLY_STENCIL;
    dsv_ids_[2] = GetDsvHeap()->CreateDepthStencilView(resource_, &dsv_desc);
    dsv_desc.Flags = D3D12_DSV_FLAG_READ_ONLY_DEPTH | D3D12_DSV_FLAG_READ_ONLY_STENCIL;
    dsv_ids_[3] = GetDsvHeap()->CreateDepthStencilView(resource_, &dsv_desc);
  } else {
    // Without a stencil plane, slots 2 and 3 alias the views that differ from them only in stencil
    // access, so each index 0 to 3 still names a created view.
    dsv_ids_[2] = dsv_ids_[0];
    dsv_ids_[3] = dsv_ids_[1];
  }

  // The shader view reads the depth plane in the format GetDepthFormat gives; the stencil view
  // reuses this description with only the format changed.
  D3D12_SHADER_RESOURCE_VIEW_DESC srv_desc{};
  srv_desc.Format = GetDepthFormat(format);
  srv_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  srv_desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srv_desc.Texture2D.MipLevels = 1;
  depth_srv_id_ = GetCbvSrvUavHeap()->CreateShaderResourceView(resource_, &srv_desc);

  if (stencil_format != DXGI_FORMAT_UNKNOWN) {
    srv_desc.Format = stencil_format;
    stencil_srv_id_ = GetCbvSrvUavHeap()->CreateShaderResourceView(resource_, &srv_desc);
  }
}

}  // namespace brisnel
