// The DXGI subset the engine calls: the factory, adapters and their
// descriptions, and DXGI's result codes. Adapters are the machine's Vulkan
// devices; a CPU-type device is a software adapter and serves as WARP.
#pragma once

#include "platform/d3d12/dxgiformat.h"
#include "platform/d3d12/unknwn.h"

// This status code keeps the top bit clear, so SUCCEEDED holds for it; every error code below sets
// that bit and fails.
#define DXGI_STATUS_OCCLUDED ((HRESULT)0x087A0001L)
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005L)
#define DXGI_ERROR_DEVICE_HUNG ((HRESULT)0x887A0006L)
#define DXGI_ERROR_DEVICE_RESET ((HRESULT)0x887A0007L)
#define DXGI_ERROR_DRIVER_INTERNAL_ERROR ((HRESULT)0x887A0020L)

// These are bits, so a description's Flags field may hold several at once.
enum DXGI_ADAPTER_FLAG : int {
  DXGI_ADAPTER_FLAG_NONE = 0,
  DXGI_ADAPTER_FLAG_REMOTE = 1,
  DXGI_ADAPTER_FLAG_SOFTWARE = 2
};

struct DXGI_ADAPTER_DESC1 {
  // A fixed buffer of 128 wide characters.
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  // The LUID is what EnumAdapterByLuid takes to find the same adapter again.
  LUID AdapterLuid;
  // Holds DXGI_ADAPTER_FLAG bits as a plain integer.
  UINT Flags;
};

struct IDXGIObject : public IUnknown {
  virtual HRESULT GetParent(REFIID riid, void** parent) = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGIObject, 100);

struct IDXGIAdapter : public IDXGIObject {};
PLATFORM_COM_DECLARE_IID(IDXGIAdapter, 101);

struct IDXGIAdapter1 : public IDXGIAdapter {
  virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGIAdapter1, 102);

// ---- Swap chains ----

struct DXGI_RATIONAL {
  // A refresh rate as a fraction, such as 60 over 1 for sixty hertz.
  UINT Numerator;
  UINT Denominator;
};

enum DXGI_MODE_SCANLINE_ORDER {
  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
  DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1
};

enum DXGI_MODE_SCALING {
  DXGI_MODE_SCALING_UNSPECIFIED = 0,
  DXGI_MODE_SCALING_CENTERED = 1,
  DXGI_MODE_SCALING_STRETCHED = 2
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};

using DXGI_USAGE = UINT;
// Usage values are bits, combined into BufferUsage.
#define DXGI_USAGE_SHADER_INPUT 0x00000010u
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020u

enum DXGI_SWAP_EFFECT {
  // Value 2 is not declared; the flip models start at 3.
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4
};

// Bits combined into the swap chain description's Flags field.
enum DXGI_SWAP_CHAIN_FLAG {
  DXGI_SWAP_CHAIN_FLAG_NONPREROTATED = 1,
  DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2,
  DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE = 4
};

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  // The number of buffers the chain holds, which GetBuffer indexes.
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

// Bits combined into MakeWindowAssociation's flags argument.
#define DXGI_MWA_NO_WINDOW_CHANGES 1u
#define DXGI_MWA_NO_ALT_ENTER 2u
#define DXGI_MWA_NO_PRINT_SCREEN 4u

struct IDXGIDeviceSubObject : public IDXGIObject {
  virtual HRESULT GetDevice(REFIID riid, void** device) = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGIDeviceSubObject, 120);

// Presents into the window's Vulkan surface, scaled to the window; without
// a window the buffers stay offscreen and Present only moves on.
struct IDXGISwapChain : public IDXGIDeviceSubObject {
  virtual HRESULT Present(UINT sync_interval, UINT flags) = 0;
  virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGISwapChain, 121);

struct IDXGIFactory : public IDXGIObject {
  // `device` is the Direct3D 12 command queue that presents.
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                  IDXGISwapChain** swap_chain) = 0;
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  virtual HRESULT GetWindowAssociation(HWND* window) = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGIFactory, 110);

struct IDXGIFactory1 : public IDXGIFactory {
  // Returns DXGI_ERROR_NOT_FOUND past the last adapter.
  virtual HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;
  virtual BOOL IsCurrent() = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGIFactory1, 111);

struct IDXGIFactory4 : public IDXGIFactory1 {
  // The LUID comes from an adapter description, and riid names the interface wanted back.
  virtual HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) = 0;
  // The software adapter; DXGI_ERROR_NOT_FOUND when the machine has none.
  virtual HRESULT EnumWarpAdapter(REFIID riid, void** adapter) = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGIFactory4, 114);

// riid picks which factory interface is handed back through factory.
HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
