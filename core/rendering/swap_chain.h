// The game window's DXGI swap chain: its back buffers adopted as colour
// buffers, presentation, and the index of the buffer to draw into next.
#pragma once

#include <cstdint>

#include "core/rendering/color_buffer.h"
#include "platform/d3d12/dxgi.h"
#include "platform/win32/win_types.h"

namespace brisnel {

// The size of the buffers_ array; Create clamps larger requests to this.
constexpr std::uint32_t SWAP_CHAIN_MAX_BUFFER_COUNT = 3;

class SwapChain {
 public:
  SwapChain();
  ~SwapChain();
  SwapChain(const SwapChain&) = delete;
  SwapChain& operator=(const SwapChain&) = delete;

  void Create(HWND hwnd, std::uint32_t width, std::uint32_t height, DXGI_FORMAT format,
              std::uint32_t buffer_count, DXGI_SWAP_EFFECT swap_effect, std::uint32_t flags,
              bool disable_alt_enter, BOOL windowed);
  DXGI_SWAP_CHAIN_DESC DescribeSwapChain(HWND hwnd, std::uint32_t width, std::uint32_t height,
                                         DXGI_FORMAT format, std::uint32_t buffer_count,
                                         DXGI_SWAP_EFFECT swap_effect, std::uint32_t flags,
                                         BOOL windowed);
  void Present(bool vsync);

  // The index always stays below the buffer count, but before Create the slot holds a ColorBuffer
  // that wraps no back buffer.
  ColorBuffer& GetCurrentBackBuffer() { return buffers_[current_buffer_index_]; }
  // The reference points into desc_, so it follows any later DescribeSwapChain; the value is 0
  // until one runs.
  const std::uint32_t& GetWidth() const { return desc_.BufferDesc.Width; }
  const std::uint32_t& GetHeight() const { return desc_.BufferDesc.Height; }
  std::uint32_t GetCurrentBufferIndex() const { return current_buffer_index_; }
  std::uint32_t GetBufferCount() const { return buffer_count_; }
  // No bounds check: index must be below SWAP_CHAIN_MAX_BUFFER_COUNT, and only slots below
  // GetBufferCount hold back buffers.
  ColorBuffer& GetBuffer(std::uint32_t index) { return buffers_[index]; }
  IDXGISwapChain* GetSwapChain() const { return swap_chain_; }

 private:
  IDXGISwapChain* swap_chain_;
  DXGI_SWAP_CHAIN_DESC desc_;
  std::uint32_t current_buffer_index_;
  std::uint32_t buffer_count_;
  ColorBuffer buffers_[SWAP_CHAIN_MAX_BUFFER_COUNT];
};

}  // namespace brisnel
