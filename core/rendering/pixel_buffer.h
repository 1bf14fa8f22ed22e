// The base of the two-dimensional render-target textures: their size and
// format, the texture description, creation in the typeless format of the
// format's family, adoption of a texture made elsewhere, and the mapping
// from a format to the formats of its resource and views.
#pragma once

#include <cstdint>
#include <string>

#include "core/rendering/gpu_resource.h"

namespace brisnel {

class PixelBuffer : public GpuResource {
 public:
  PixelBuffer() : width_(0), height_(0), array_size_(0), format_(DXGI_FORMAT_UNKNOWN) {}
  ~PixelBuffer() override = default;
  PixelBuffer(const PixelBuffer&) = default;
  PixelBuffer& operator=(const PixelBuffer&) = default;

  const std::uint32_t& GetWidth() const { return width_; }
  const std::uint32_t& GetHeight() const { return height_; }
  const DXGI_FORMAT& GetFormat() const { return format_; }
  std::uint32_t GetArraySize() const { return array_size_; }

  // Takes over the caller's reference; the tracked state is left as it was.
  void AssociateWithResource(const std::wstring& name, ID3D12Resource* resource,
                             D3D12_RESOURCE_STATES current_state);
  // False when the texture could not be made (the failure is reported).
  bool CreateTextureResource(const std::wstring& name, const D3D12_RESOURCE_DESC& resource_desc,
                             const D3D12_CLEAR_VALUE& clear_value);
  D3D12_RESOURCE_DESC DescribeTex2D(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t depth_or_array_size, std::uint32_t num_mips,
                                    DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags);

  static DXGI_FORMAT GetBaseFormat(DXGI_FORMAT format);
  static DXGI_FORMAT GetUAVFormat(DXGI_FORMAT format);
  static DXGI_FORMAT GetDSVFormat(DXGI_FORMAT format);
  static DXGI_FORMAT GetDepthFormat(DXGI_FORMAT format);
  static DXGI_FORMAT GetStencilFormat(DXGI_FORMAT format);

 protected:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t array_size_;
  DXGI_FORMAT format_;
};

}  // namespace brisnel
