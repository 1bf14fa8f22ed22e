// A colour render target: a pixel buffer with a clear colour and its
// render-target, unordered-access and shader-resource views.
#pragma once

#include <cstdint>
#include <string>

#include "core/rendering/pixel_buffer.h"

namespace brisnel {

class ColorBuffer : public PixelBuffer {
 public:
  // Every channel defaults to 0.0f, so a ColorBuffer built with no arguments has r, g, b and a all
  // zero.
  explicit ColorBuffer(float r = 0.0f, float g = 0.0f, float b = 0.0f, float a = 0.0f);
  ~ColorBuffer() override = default;
  ColorBuffer(const ColorBuffer&) = default;
  ColorBuffer& operator=(const ColorBuffer&) = default;

  void Create(const std::wstring& name, std::uint32_t width, std::uint32_t height,
              DXGI_FORMAT format);
  void CreateDerivedViews(DXGI_FORMAT format);
  void CreateFromSwapChain(const std::wstring& name, ID3D12Resource* resource);

  // The view ids are returned by reference, so callers can assign them as well as read them.
  std::uint32_t& GetSRV() { return srv_id_; }
  std::uint32_t& GetRTV() { return rtv_id_; }
  std::uint32_t& GetUAV() { return uav_id_; }
  const float* GetClearColor() const { return clear_color_; }
  const D3D12_CLEAR_VALUE& GetClearValue() const { return clear_value_; }

 protected:
  std::uint32_t srv_id_;
  std::uint32_t rtv_id_;
  std::uint32_t uav_id_;
  // Holds four floats; GetClearColor hands out a pointer to the first, so readers must stay within
  // four.
  float clear_color_[4];
  // GetClearValue returns this by const reference, so callers see the current value rather than a
  // copy.
  D3D12_CLEAR_VALUE clear_value_;
};

}  // namespace brisnel
