/*
 * Maps a DXGI format to the formats of its family through a fixed table: the typeless base format
 * a texture is created in, and the formats of its UAV, DSV, depth-read and stencil-read views. The
 * static Get*Format functions all look the format up with FamilyOf and turn the SAME marker back
 * into the format asked about. DescribeTex2D records the size and requested format and builds a 2D
 * texture description in the family's base format. CreateTextureResource then makes the texture on
 * the default heap in the COMMON state, while AssociateWithResource adopts a texture that was made
 * elsewhere.
 */
#include "core/rendering/pixel_buffer.h"

#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"

namespace brisnel {
namespace {

// The five mappings of one format family.
struct FormatFamily {
  // The format the resource itself is created in, so that views of differing formats can be made
  // over it.
  DXGI_FORMAT base;
  DXGI_FORMAT uav;  // DXGI_FORMAT_FORCE_UINT: a depth format has no UAV format
  DXGI_FORMAT dsv;
  // The format a shader view uses to read the depth part; DXGI_FORMAT_UNKNOWN for a colour family.
  DXGI_FORMAT depth;
  // The format a shader view uses to read the stencil part; only the two families with a stencil
  // part have one.
  DXGI_FORMAT stencil;
};

// A marker meaning "the input format itself"; Resolve turns it back into the format that was
// looked up.
constexpr DXGI_FORMAT SAME = DXGI_FORMAT_FORCE_UINT;
// A marker compared only for equality, in the UAV slot of the depth families; GetUAVFormat stops
// on it instead of returning a format.
constexpr DXGI_FORMAT NO_UAV = static_cast<DXGI_FORMAT>(0xfffffffe);

// One table row: up to four input formats that share one family.
struct FormatRow {
  DXGI_FORMAT formats[4];
  FormatFamily family;
};

// Inputs of each row (unused slots DXGI_FORMAT_UNKNOWN), then base, UAV, DSV,
// depth and stencil formats; SAME hands back the input.
constexpr FormatRow FORMAT_TABLE[] = {
    {{DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
      DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT},
     {DXGI_FORMAT_R32G8X24_TYPELESS, NO_UAV, DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
      DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT}},
    {{DXGI_FORMAT_R8G8B8A8_TYPELESS},
     {SAME, DXGI_FORMAT_R8G8B8A8_UNORM, SAME, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
     {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM, SAME, DXGI_FORMAT_UNKNOWN,
      DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT},
     {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT,
      DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_D32_FLOAT},
     {DXGI_FORMAT_R32_TYPELESS, NO_UAV, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT,
      DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
      DXGI_FORMAT_X24_TYPELESS_G8_UINT},
     {DXGI_FORMAT_R24G8_TYPELESS, NO_UAV, DXGI_FORMAT_D24_UNORM_S8_UINT,
      DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_X24_TYPELESS_G8_UINT}},
    {{DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM},
     {DXGI_FORMAT_R16_TYPELESS, SAME, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM,
      DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_D16_UNORM},
     {DXGI_FORMAT_R16_TYPELESS, NO_UAV, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM,
      DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
     {DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM, SAME, DXGI_FORMAT_UNKNOWN,
      DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_B8G8R8A8_TYPELESS},
     {SAME, DXGI_FORMAT_B8G8R8A8_UNORM, SAME, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM_SRGB},
     {DXGI_FORMAT_B8G8R8X8_TYPELESS, DXGI_FORMAT_B8G8R8X8_UNORM, SAME, DXGI_FORMAT_UNKNOWN,
      DXGI_FORMAT_UNKNOWN}},
    {{DXGI_FORMAT_B8G8R8X8_TYPELESS},
     {SAME, DXGI_FORMAT_B8G8R8X8_UNORM, SAME, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN}},
};

// Linear scan; the first row whose inputs hold the format wins, and UNKNOWN slots are skipped so
// that an unfilled slot never matches.
FormatFamily FamilyOf(DXGI_FORMAT format) {
  for (const FormatRow& row : FORMAT_TABLE) {
    for (DXGI_FORMAT input : row.formats) {
      if (input != DXGI_FORMAT_UNKNOWN && input == format) return row.family;
    }
  }
  // A format outside the table maps to itself for base, UAV and DSV and to UNKNOWN for depth and
  // stencil. Example: R16G16_FLOAT gives R16G16_FLOAT, R16G16_FLOAT, R16G16_FLOAT, UNKNOWN,
  // UNKNOWN.
  return {SAME, SAME, SAME, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN};
}

DXGI_FORMAT Resolve(DXGI_FORMAT mapped, DXGI_FORMAT input) {
  return mapped == SAME ? input : mapped;
}

}  // namespace

// Example: D32_FLOAT gives R32_TYPELESS, and R8G8B8A8_TYPELESS, whose base slot is SAME, gives
// itself.
DXGI_FORMAT PixelBuffer::GetBaseFormat(DXGI_FORMAT format) {
  return Resolve(FamilyOf(format).base, format);
}

// Example: R8G8B8A8_UNORM_SRGB gives R8G8B8A8_UNORM, while D24_UNORM_S8_UINT reaches the NO_UAV
// branch.
DXGI_FORMAT PixelBuffer::GetUAVFormat(DXGI_FORMAT format) {
  DXGI_FORMAT uav = FamilyOf(format).uav;
  // In builds where the assert does not stop, the input format comes back unchanged.
  if (uav == NO_UAV) {
    BRISNEL_ASSERT(false && "Requested a UAV format for a depth stencil format.");
    return format;
  }
  return Resolve(uav, format);
}

// Example: R32_TYPELESS gives D32_FLOAT and R16_UNORM gives D16_UNORM; a colour format such as
// B8G8R8A8_UNORM gives itself.
DXGI_FORMAT PixelBuffer::GetDSVFormat(DXGI_FORMAT format) {
  return Resolve(FamilyOf(format).dsv, format);
}

DXGI_FORMAT PixelBuffer::GetDepthFormat(DXGI_FORMAT format) {
  return Resolve(FamilyOf(format).depth, format);
}

// Only the D32_FLOAT_S8X24 and D24_S8 families give a format other than UNKNOWN; R32_FLOAT, for
// example, gives UNKNOWN.
DXGI_FORMAT PixelBuffer::GetStencilFormat(DXGI_FORMAT format) {
  return Resolve(FamilyOf(format).stencil, format);
}

// A null resource leaves the buffer as it was. Otherwise the held resource is released first, and
// the size and format are taken from the resource's own description, with the 64-bit width
// narrowed to 32 bits.
void PixelBuffer::AssociateWithResource(const std::wstring& name, ID3D12Resource* resource,
                                        D3D12_RESOURCE_STATES) {
  BRISNEL_ASSERT(resource != nullptr);
  if (resource == nullptr) return;
  if (resource_ != nullptr) resource_->Release();
  resource_ = resource;
  D3D12_RESOURCE_DESC desc = resource->GetDesc();
  width_ = static_cast<std::uint32_t>(desc.Width);
  height_ = desc.Height;
  array_size_ = desc.DepthOrArraySize;
  format_ = desc.Format;
  resource_->SetName(name.c_str());
}

// Any earlier resource goes first through Destroy. On failure resource_ is set back to null and
// false is returned; on success the recorded state is COMMON, the state the resource was created
// in, so later transitions start from it.
bool PixelBuffer::CreateTextureResource(const std::wstring& name,
                                        const D3D12_RESOURCE_DESC& resource_desc,
                                        const D3D12_CLEAR_VALUE& clear_value) {
  Destroy();
  // A default heap on node mask 1 for both creation and visibility.
  D3D12_HEAP_PROPERTIES heap_properties{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                        D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  ID3D12Device* device = GetRenderer()->GetDevice().GetDevice();
  if (device == nullptr) return false;
  if (ReportIfFailed(device->CreateCommittedResource(&heap_properties, D3D12_HEAP_FLAG_NONE,
                                                     &resource_desc, D3D12_RESOURCE_STATE_COMMON,
                                                     &clear_value, IID_PPV_ARGS(&resource_))) ||
      resource_ == nullptr) {
    resource_ = nullptr;
    return false;
  }
  usage_state_ = D3D12_RESOURCE_STATE_COMMON;
  gpu_virtual_address_ = resource_->GetGPUVirtualAddress();
  resource_->SetName(name.c_str());
  return true;
}

// Records the size and the requested format in the members, while the description carries the
// family's base format. Example: D32_FLOAT yields an R32_TYPELESS texture over which both a
// D32_FLOAT depth view and an R32_FLOAT shader view can be made. Array size and mip count are
// narrowed to 16 bits, so 70000 would become 4464. The description always has one sample.
D3D12_RESOURCE_DESC PixelBuffer::DescribeTex2D(std::uint32_t width, std::uint32_t height,
                                               std::uint32_t depth_or_array_size,
                                               std::uint32_t num_mips, DXGI_FORMAT format,
                                               D3D12_RESOURCE_FLAGS flags) {
  width_ = width;
  height_ = height;
  array_size_ = depth_or_array_size;
  format_ = format;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Alignment = 0;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = static_cast<UINT16>(depth_or_array_size);
  desc.MipLevels = static_cast<UINT16>(num_mips);
  desc.Format = GetBaseFormat(format);
  desc.SampleDesc = {1, 0};
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = flags;
  return desc;
}

}  // namespace brisnel
