/*
 * Builds the DXGI factory and a Direct3D 12 device at feature level 11_0, either on an adapter the
 * caller supplies or on the first acceptable hardware adapter. When that fails it falls back to
 * the WARP software adapter, and it ends the program if even that fails. owns_adapter_ records
 * whether the adapter reference came from enumeration here, which decides whether the destructor
 * releases it. A helper converts the adapter description to UTF-8 for printing and for the adapter
 * filter.
 */
#include "core/rendering/graphics_device.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "core/rendering/failed_result.h"

namespace brisnel {
namespace {

// Encodes each WCHAR of the NUL-terminated description as UTF-8 by value range: below 0x80 one
// byte, below 0x800 two bytes. For example, U+00E9 becomes 0xC3 0xA9.
std::string DescriptionUtf8(const DXGI_ADAPTER_DESC1& desc) {
  std::string out;
  for (const WCHAR* c = desc.Description; *c; ++c) {
    auto code = static_cast<uint32_t>(*c);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

}  // namespace

GraphicsDevice::GraphicsDevice() : factory_(nullptr), adapter_(nullptr), device_(nullptr) {}

// The factory and device are released whenever set. The adapter is released only when this object
// obtained it, since an adapter passed to Create stays the caller's.
GraphicsDevice::~GraphicsDevice() {
  if (factory_ != nullptr) {
    factory_->Release();
    factory_ = nullptr;
  }
  if (device_ != nullptr) {
    device_->Release();
    device_ = nullptr;
  }
  if (owns_adapter_ && adapter_ != nullptr) adapter_->Release();
  adapter_ = nullptr;
}

void GraphicsDevice::CreateFactory() {
  // A failure here is only reported, so later code tests factory_ for null before using it.
  ReportIfFailed(CreateDXGIFactory1(IID_PPV_ARGS(&factory_)));
}

void GraphicsDevice::CreateOnWarpAdapter() {
  // Without a factory or a WARP adapter there is nothing to fall back on; a
  // null adapter would silently pick some other device.
  if (factory_ != nullptr && SUCCEEDED(factory_->EnumWarpAdapter(IID_PPV_ARGS(&adapter_))) &&
      adapter_ != nullptr) {
    owns_adapter_ = true;
    // The creation result is only reported; success is judged below by whether device_ is set.
    ReportIfFailed(D3D12CreateDevice(adapter_, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device_)));
  }
  // A null device at this point, for any reason, ends the process with EXIT_FAILURE.
  if (device_ == nullptr) {
    std::cerr << "No Direct3D 12 device could be created, not even on the WARP adapter. "
                 "The program cannot run."
              << std::endl;
    std::exit(EXIT_FAILURE);
  }
}

void GraphicsDevice::Create(IDXGIAdapter1* adapter) {
  CreateFactory();
  // A null adapter is given DXGI_ERROR_NOT_FOUND, so it takes the same fallback path as a failed
  // creation.
  HRESULT hr = adapter != nullptr
                   ? D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device_))
                   : DXGI_ERROR_NOT_FOUND;
  // Any result other than S_OK falls back, including other success codes.
  if (hr != S_OK) {
    std::cout << "Supplied adapter was invalid, falling back to WARP adapter.." << std::endl;
    // A device written despite the failing code is released, so WARP creation starts from null.
    if (device_ != nullptr) {
      device_->Release();
      device_ = nullptr;
    }
    CreateOnWarpAdapter();
    return;
  }
  // owns_adapter_ stays false, so the destructor leaves this adapter alone.
  adapter_ = adapter;
}

void GraphicsDevice::CreateOnFirstAdapter() {
  ID3D12Debug* debug_controller = nullptr;
  // The debug layer is enabled only when the call is not reported as failed and yields an
  // interface. Its reference is dropped right after enabling.
  if (!ReportIfFailed(D3D12GetDebugInterface(IID_PPV_ARGS(&debug_controller))) &&
      debug_controller != nullptr) {
    debug_controller->EnableDebugLayer();
    debug_controller->Release();
  }
  CreateFactory();
  if (factory_ != nullptr) {
    for (UINT index = 0;; ++index) {
      IDXGIAdapter1* candidate = nullptr;
      // Enumeration walks indices until DXGI_ERROR_NOT_FOUND marks the end of the list.
      if (factory_->EnumAdapters1(index, &candidate) == DXGI_ERROR_NOT_FOUND) break;
      DXGI_ADAPTER_DESC1 desc{};
      candidate->GetDesc1(&desc);
      std::string converted_str = DescriptionUtf8(desc);
      // Skips software adapters and any adapter whose UTF-8 description starts with 'I'.
      bool skip = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0 ||
                  (!converted_str.empty() && converted_str[0] == 'I');
      if (!skip &&
          D3D12CreateDevice(candidate, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device_)) == S_OK) {
        std::cout << "Using DirectX 12 compatible GPU: " << converted_str << std::endl;
        // The enumerated reference is kept rather than released, and marked as owned.
        adapter_ = candidate;
        owns_adapter_ = true;
        return;
      }
      // Each rejected candidate is released before the next index is tried.
      candidate->Release();
    }
  }
  // This is also reached when no factory could be created.
  std::cout << "No valid adapter (GPU) was found, creating WARP adapter.." << std::endl;
  CreateOnWarpAdapter();
}

}  // namespace brisnel
