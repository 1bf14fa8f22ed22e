// Holds the DXGI factory, the adapter and the Direct3D 12 device every other
// GPU object is made on; falls back to the WARP adapter when the chosen
// adapter cannot run a device.
#pragma once

#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/dxgi.h"

namespace brisnel {

class GraphicsDevice {
 public:
  GraphicsDevice();
  ~GraphicsDevice();
  GraphicsDevice(const GraphicsDevice&) = delete;
  GraphicsDevice& operator=(const GraphicsDevice&) = delete;

  // Creates the device on `adapter` (borrowed, not released), or on the WARP
  // adapter when that fails or no adapter is given. Ends the program when
  // not even the WARP adapter can run a device.
  void Create(IDXGIAdapter1* adapter);
  // Turns on the debug layer and takes the first hardware adapter whose
  // description does not begin with "I".
  void CreateOnFirstAdapter();

  ID3D12Device* GetDevice() const { return device_; }
  IDXGIFactory4* GetFactory() const { return factory_; }
  IDXGIAdapter1* GetAdapter() const { return adapter_; }

 private:
  void CreateFactory();
  void CreateOnWarpAdapter();

  IDXGIFactory4* factory_;
  IDXGIAdapter1* adapter_;
  ID3D12Device* device_;
  // The WARP adapter is asked for here, so its reference is ours to release.
  bool owns_adapter_ = false;
};

}  // namespace brisnel
