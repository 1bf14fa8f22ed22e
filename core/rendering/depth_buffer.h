// A depth (and stencil) target: a pixel buffer with its clear values, four
// depth-stencil views (read-write and the read-only ones) and shader-resource
// views of its depth and stencil planes.
#pragma once

#include <cstdint>
#include <string>

#include "core/rendering/pixel_buffer.h"

namespace brisnel {

class DepthBuffer : public PixelBuffer {
 public:
  explicit DepthBuffer(float clear_depth = 1.0f, std::uint32_t clear_stencil = 0);
  ~DepthBuffer() override = default;
  DepthBuffer(const DepthBuffer&) = default;
  DepthBuffer& operator=(const DepthBuffer&) = default;

  void Create(const std::wstring& name, std::uint32_t width, std::uint32_t height,
              DXGI_FORMAT format);
  void CreateDerivedViews(DXGI_FORMAT format);

  // The read-write view.
  const std::uint32_t& GetDSV() const { return dsv_ids_[0]; }
  const std::uint32_t& GetDSV(int index) const { return dsv_ids_[index]; }
  const std::uint32_t& GetDepthSRV() const { return depth_srv_id_; }
  const std::uint32_t& GetStencilSRV() const { return stencil_srv_id_; }
  const float& GetClearDepth() const { return clear_depth_; }
  const std::uint32_t& GetClearStencil() const { return clear_stencil_; }

 protected:
  std::uint32_t dsv_ids_[4];
  std::uint32_t depth_srv_id_;
  std::uint32_t stencil_srv_id_;
  std::uint32_t clear_stencil_;
  float clear_depth_;
};

}  // namespace brisnel
