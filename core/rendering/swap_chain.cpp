/*
 * Creates the window's DXGI swap chain on the graphics command queue, wraps each back buffer in a
 * ColorBuffer, and presents while cycling through the buffers. Create must run first, after the
 * renderer's device and the command manager exist. DescribeSwapChain fills desc_ and
 * buffer_count_, which the size getters and Present read. If creation fails, the object is left
 * with no swap chain and a count of zero, and Present then does nothing.
 */
#include "core/rendering/swap_chain.h"

#include "core/rendering/command_manager.h"
#include "core/rendering/command_queue.h"
#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"

namespace brisnel {

SwapChain::SwapChain()
    : swap_chain_(nullptr), desc_{}, current_buffer_index_(0), buffer_count_(0) {}

SwapChain::~SwapChain() {
  if (swap_chain_ != nullptr) {
    swap_chain_->Release();
    swap_chain_ = nullptr;
  }
}

// Also stores the description and count in the object, so calling it alone changes what GetWidth,
// GetHeight and GetBufferCount report.
DXGI_SWAP_CHAIN_DESC SwapChain::DescribeSwapChain(HWND hwnd, std::uint32_t width,
                                                  std::uint32_t height, DXGI_FORMAT format,
                                                  std::uint32_t buffer_count,
                                                  DXGI_SWAP_EFFECT swap_effect, std::uint32_t flags,
                                                  BOOL windowed) {
  desc_ = {};
  desc_.BufferDesc.Width = width;
  desc_.BufferDesc.Height = height;
  // A 60/1 refresh rate, single-sample buffers used only as render-target output.
  desc_.BufferDesc.RefreshRate = {60, 1};
  desc_.BufferDesc.Format = format;
  desc_.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
  desc_.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  desc_.SampleDesc = {1, 0};
  desc_.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc_.BufferCount = buffer_count;
  desc_.OutputWindow = hwnd;
  desc_.Windowed = windowed;
  desc_.SwapEffect = swap_effect;
  desc_.Flags = flags;
  buffer_count_ = buffer_count;
  return desc_;
}

void SwapChain::Create(HWND hwnd, std::uint32_t width, std::uint32_t height, DXGI_FORMAT format,
                       std::uint32_t buffer_count, DXGI_SWAP_EFFECT swap_effect,
                       std::uint32_t flags, bool disable_alt_enter, BOOL windowed) {
  // Should the assertion return, the count is still clamped, so buffers_ is never indexed beyond
  // its SWAP_CHAIN_MAX_BUFFER_COUNT slots.
  BRISNEL_ASSERT(buffer_count <= SWAP_CHAIN_MAX_BUFFER_COUNT);
  if (buffer_count > SWAP_CHAIN_MAX_BUFFER_COUNT) buffer_count = SWAP_CHAIN_MAX_BUFFER_COUNT;
  DXGI_SWAP_CHAIN_DESC desc =
      DescribeSwapChain(hwnd, width, height, format, buffer_count, swap_effect, flags, windowed);
  IDXGIFactory4* factory = GetRenderer()->GetDevice().GetFactory();
  ID3D12CommandQueue* queue = GetCommandManager()->GetGraphicsQueue().GetCommandQueue();
  // The creation call runs only when both the factory and the queue exist; the || chain stops at
  // the first failure.
  if (factory == nullptr || queue == nullptr ||
      ReportIfFailed(factory->CreateSwapChain(queue, &desc, &swap_chain_)) ||
      swap_chain_ == nullptr) {
    // Without a swap chain there are no buffers to adopt or present.
    swap_chain_ = nullptr;
    buffer_count_ = 0;
    return;
  }

  if (disable_alt_enter) {
    IDXGIFactory* parent = nullptr;
    // The factory that owns the swap chain is asked to ignore Alt+Enter for this window; its
    // reference is released either way.
    swap_chain_->GetParent(IID_PPV_ARGS(&parent));
    if (parent != nullptr) {
      ReportIfFailed(parent->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER));
      parent->Release();
    }
  }

  for (std::uint32_t i = 0; i < buffer_count; ++i) {
    ID3D12Resource* back_buffer = nullptr;
    // A buffer that cannot be fetched is skipped, and its slot keeps whatever ColorBuffer it held
    // before.
    if (ReportIfFailed(swap_chain_->GetBuffer(i, IID_PPV_ARGS(&back_buffer))) ||
        back_buffer == nullptr) {
      continue;
    }
    buffers_[i] = ColorBuffer(0.1f, 0.1f, 0.4f, 1.0f);
    buffers_[i].CreateFromSwapChain(L"SwapChainBuffer", back_buffer);
  }
}

void SwapChain::Present(bool vsync) {
  // Without a created swap chain there is nothing to present or advance.
  if (swap_chain_ == nullptr || buffer_count_ == 0) return;
  // A sync interval of 1 waits for one vertical blank; 0 presents at once.
  swap_chain_->Present(vsync ? 1 : 0, 0);
  // With 3 buffers, the index goes 0, 1, 2, 0.
  current_buffer_index_ = (current_buffer_index_ + 1) % buffer_count_;
}

}  // namespace brisnel
