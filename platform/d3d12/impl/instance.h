// The Vulkan instance behind DXGI factories and the adapters it lists,
// together with the test hooks that add or fail adapters.
#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d12/dxgi.h"
#include "platform/d3d12/impl/com_object.h"
#include "platform/d3d12/testing.h"

namespace d3d12_impl {

// One Vulkan instance shared by every factory and device alive at a time;
// it is destroyed with the last of them.
class Instance {
 public:
  static std::shared_ptr<Instance> Acquire();
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  VkInstance handle() const { return instance_; }
  const std::vector<VkPhysicalDevice>& physical_devices() const { return physical_devices_; }
  // Whether the Khronos validation layer runs and reports through the debug channel.
  bool validated() const { return messenger_ != VK_NULL_HANDLE; }

 private:
  Instance() = default;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  std::vector<VkPhysicalDevice> physical_devices_;
};

// Asks for the validation layer, with synchronisation validation, in
// instances made from now on (the debug layer's switch and a test hook).
void RequestValidation(bool requested);
// Whether the instance alive now, if any, runs the validation layer.
bool ValidationActive();

class FactoryImpl;

class AdapterImpl final : public ComObject<IDXGIAdapter1, IDXGIAdapter, IDXGIObject, IUnknown> {
 public:
  AdapterImpl(Ref<FactoryImpl> factory, std::shared_ptr<Instance> instance,
              VkPhysicalDevice physical_device, const DXGI_ADAPTER_DESC1& desc, bool fails);

  HRESULT GetParent(REFIID riid, void** parent) override;
  HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) override;

  const std::shared_ptr<Instance>& instance() const { return instance_; }
  VkPhysicalDevice physical_device() const { return physical_device_; }
  // Device creation on this adapter is made to fail (test hook).
  bool device_creation_fails() const { return fails_; }
  const DXGI_ADAPTER_DESC1& desc() const { return desc_; }

 private:
  Ref<FactoryImpl> factory_;
  std::shared_ptr<Instance> instance_;
  VkPhysicalDevice physical_device_;
  DXGI_ADAPTER_DESC1 desc_;
  bool fails_;
};

class FactoryImpl final
    : public ComObject<IDXGIFactory4, IDXGIFactory1, IDXGIFactory, IDXGIObject, IUnknown> {
 public:
  explicit FactoryImpl(std::shared_ptr<Instance> instance);

  HRESULT GetParent(REFIID riid, void** parent) override;
  HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override;
  BOOL IsCurrent() override { return TRUE; }
  HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) override;
  HRESULT EnumWarpAdapter(REFIID riid, void** adapter) override;
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                          IDXGISwapChain** swap_chain) override;
  HRESULT MakeWindowAssociation(HWND window, UINT flags) override;
  HRESULT GetWindowAssociation(HWND* window) override;

  UINT association_flags() const { return association_flags_; }
  const std::shared_ptr<Instance>& instance() const { return instance_; }

 private:
  struct Entry {
    VkPhysicalDevice physical_device;
    DXGI_ADAPTER_DESC1 desc;
    bool fails;
  };
  std::vector<Entry> ListAdapters() const;
  Ref<AdapterImpl> MakeAdapter(const Entry& entry);

  std::shared_ptr<Instance> instance_;
  HWND association_window_ = nullptr;
  UINT association_flags_ = 0;
};

// Whether the hooks make every device or resource creation fail.
bool DeviceCreationForcedToFail();
bool ResourceCreationForcedToFail();
// Whether the hooks make this window surface fail (each forced failure is used once).
bool SurfaceCreationForcedToFail();
// A present object that the hooks make fail, and the result it fails with.
struct PresentObjectFailure {
  d3d12::testing::PresentObject object;
  VkResult result;
};
// The present object the hooks make fail in this swap chain, if any (used once).
std::optional<PresentObjectFailure> PresentObjectForcedToFail();

}  // namespace d3d12_impl
