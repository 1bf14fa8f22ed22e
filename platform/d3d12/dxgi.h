// The DXGI subset the engine calls: the factory, adapters and their
// descriptions, and DXGI's result codes. Adapters are the machine's Vulkan
// devices; a CPU-type device is a software adapter and serves as WARP.
#pragma once

#include "platform/d3d12/dxgiformat.h"
#include "platform/d3d12/unknwn.h"

#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005L)
#define DXGI_ERROR_DEVICE_HUNG ((HRESULT)0x887A0006L)
#define DXGI_ERROR_DEVICE_RESET ((HRESULT)0x887A0007L)
#define DXGI_ERROR_DRIVER_INTERNAL_ERROR ((HRESULT)0x887A0020L)

enum DXGI_ADAPTER_FLAG : int {
  DXGI_ADAPTER_FLAG_NONE = 0,
  DXGI_ADAPTER_FLAG_REMOTE = 1,
  DXGI_ADAPTER_FLAG_SOFTWARE = 2
};

struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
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

struct IDXGIFactory : public IDXGIObject {};
PLATFORM_COM_DECLARE_IID(IDXGIFactory, 110);

struct IDXGIFactory1 : public IDXGIFactory {
  // Returns DXGI_ERROR_NOT_FOUND past the last adapter.
  virtual HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;
  virtual BOOL IsCurrent() = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGIFactory1, 111);

struct IDXGIFactory4 : public IDXGIFactory1 {
  virtual HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) = 0;
  // The software adapter; DXGI_ERROR_NOT_FOUND when the machine has none.
  virtual HRESULT EnumWarpAdapter(REFIID riid, void** adapter) = 0;
};
PLATFORM_COM_DECLARE_IID(IDXGIFactory4, 114);

HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
