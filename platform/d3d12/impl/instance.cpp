/*
 * Builds one Vulkan instance that lives while anything holds it, and exposes DXGI factory and
 * adapter objects over its physical devices. CreateDXGIFactory1 calls Instance::Acquire, which
 * reuses a live instance or creates one with surface extensions and, when asked for, the
 * validation layer. A factory builds its adapter list on each call: adapters registered by tests
 * come first, then the instance's physical devices. A process-wide Hooks record, read and written
 * only under its own mutex, holds test settings; the d3d12::testing functions write it and the
 * *ForcedToFail queries and ListAdapters read it.
 */
#include "platform/d3d12/impl/instance.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/d3d12/impl/debug_report.h"
#include "platform/d3d12/testing.h"

namespace d3d12_impl {
namespace {

// Test settings shared by the testing setters and the forced-failure queries. surface_failures
// counts down once per query, and present_object_fails is cleared by the first query that reads
// it.
struct Hooks {
  std::mutex mutex;
  std::vector<d3d12::testing::FakeAdapter> adapters;
  bool hide_system = false;
  bool device_fails = false;
  bool factory_fails = false;
  bool resource_fails = false;
  int surface_failures = 0;
  std::optional<PresentObjectFailure> present_object_fails;
};

// A function-local static, so it is built on first use whatever order other statics start in.
Hooks& GetHooks() {
  static Hooks hooks;
  return hooks;
}

// Guards g_instance so that two callers of Acquire cannot each create an instance, and so that
// ValidationActive reads it consistently.
std::mutex g_instance_mutex;

// The loader unloads its drivers and layers when the last instance goes and
// loads them again, with the driver's whole start-up, for the next one. Kept
// for the process, they start once, and what they hold until exit stays
// theirs by name in a leak report instead of an unknown module's.
void KeepDriversLoaded() {
  // dl_iterate_phdr visits each loaded object. RTLD_NOLOAD loads nothing new; it only takes
  // another reference, and RTLD_NODELETE pins the module. This runs after vkCreateInstance, when
  // the loader has opened its drivers and layers. Returning 0 keeps the iteration going.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        if (name != nullptr &&
            (std::strstr(name, "libvulkan_") != nullptr ||
             std::strstr(name, "libVkLayer_") != nullptr)) {
          dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}
// Weak, so the instance is destroyed once the last factory or adapter drops it, and the next
// Acquire builds a fresh one.
std::weak_ptr<Instance> g_instance;

constexpr char VALIDATION_LAYER[] = "VK_LAYER_KHRONOS_validation";
// Atomic because RequestValidation takes no lock. Acquire reads it once, so a change affects only
// instances created afterwards.
std::atomic<bool> g_validation_requested{false};

bool HasExtensionNamed(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const auto& e : list) {
    if (std::strcmp(e.extensionName, name) == 0) return true;
  }
  return false;
}

// Two-call enumeration with a null layer name for the loader's list or a layer name for that
// layer's. The resize keeps only the entries the second call filled in.
std::vector<VkExtensionProperties> InstanceExtensions(const char* layer) {
  uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
  std::vector<VkExtensionProperties> list(count);
  vkEnumerateInstanceExtensionProperties(layer, &count, list.data());
  list.resize(count);
  return list;
}

bool ValidationLayerInstalled() {
  uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  layers.resize(count);
  for (const auto& layer : layers) {
    if (std::strcmp(layer.layerName, VALIDATION_LAYER) == 0) return true;
  }
  return false;
}

// A substring match, so the layer counts as enabled wherever it appears in the variable's list.
bool EnvironmentEnablesValidation() {
  const char* layers = std::getenv("VK_INSTANCE_LAYERS");
  return layers != nullptr && std::strstr(layers, VALIDATION_LAYER) != nullptr;
}

// Only error-severity messages reach ReportError. Returning VK_FALSE lets the Vulkan call that
// raised the message go on.
VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  // The layer's own fault, as it says: its record of a timeline semaphore
  // that another thread signalled from the host lags behind a wait on it.
  if (data != nullptr && data->pMessageIdName != nullptr &&
      std::strcmp(data->pMessageIdName, "UNASSIGNED-VkSemaphore-state-timeout") == 0) {
    return VK_FALSE;
  }
  if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) && data != nullptr) {
    ReportError(std::string("Vulkan validation: ") +
                (data->pMessage != nullptr ? data->pMessage : "(no message)"));
  }
  return VK_FALSE;
}

// Copies at most 127 characters and zero-fills the rest, so the array always ends in a terminator;
// a 200-character name keeps its first 127.
void CopyDescription(const std::wstring& text, WCHAR (&out)[128]) {
  std::wmemset(out, 0, 128);
  std::wmemcpy(out, text.data(), std::min<size_t>(text.size(), 127));
}

// A CPU-type device counts every heap as shared system memory. Other devices count device-local
// heaps as dedicated memory and the rest as shared. LowPart is 0x1000 plus the index, so device 2
// gets 0x1002, which stays apart from the 0x2000 range ListAdapters gives fake adapters.
DXGI_ADAPTER_DESC1 DescribePhysicalDevice(VkPhysicalDevice device, UINT index) {
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(device, &props);
  VkPhysicalDeviceMemoryProperties memory;
  vkGetPhysicalDeviceMemoryProperties(device, &memory);
  DXGI_ADAPTER_DESC1 desc{};
  CopyDescription(FromUtf8(props.deviceName), desc.Description);
  desc.VendorId = props.vendorID;
  desc.DeviceId = props.deviceID;
  desc.Revision = props.driverVersion;
  const bool software = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
    const auto& heap = memory.memoryHeaps[i];
    if (!software && (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) {
      desc.DedicatedVideoMemory += heap.size;
    } else {
      desc.SharedSystemMemory += heap.size;
    }
  }
  desc.AdapterLuid.LowPart = 0x1000 + index;
  desc.Flags = software ? DXGI_ADAPTER_FLAG_SOFTWARE : DXGI_ADAPTER_FLAG_NONE;
  return desc;
}

}  // namespace

// Encodes each wide character by its value into one to four bytes. For example, 0xE9 becomes
// 0xC0|(0xE9>>6)=0xC3 and then 0x80|(0xE9&0x3F)=0xA9. A null pointer gives an empty string.
std::string ToUtf8(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text; ++text) {
    auto c = static_cast<uint32_t>(*text);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte sets how many continuation bytes follow and which low bits it adds. For example,
// 0xC3 0xA9 gives ((0xC3&0x1F)<<6)|(0xA9&0x3F)=0xE9. Bytes below 0xC0 are taken as their own
// value. A sequence cut short at the end keeps only the bits gathered so far.
std::wstring FromUtf8(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    uint32_t code = c;
    size_t extra = 0;
    if (c >= 0xF0) {
      code = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      code = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      code = c & 0x1F;
      extra = 1;
    }
    ++i;
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i) {
      code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    out += static_cast<wchar_t>(code);
  }
  return out;
}

bool ResourceCreationForcedToFail() {
  auto& hooks = GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  return hooks.resource_fails;
}

// Each call uses up one failure, so after FailSurfaceCreations(2) the first two calls return true
// and later ones return false.
bool SurfaceCreationForcedToFail() {
  auto& hooks = GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  if (hooks.surface_failures == 0) return false;
  --hooks.surface_failures;
  return true;
}

// Hands out the pending failure once and clears it, so only the next present object creation
// fails.
std::optional<PresentObjectFailure> PresentObjectForcedToFail() {
  auto& hooks = GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  return std::exchange(hooks.present_object_fails, std::nullopt);
}

bool DeviceCreationForcedToFail() {
  auto& hooks = GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  return hooks.device_fails;
}

// Returns the live instance if there is one. Otherwise it creates one with any surface extensions
// the loader offers. Validation is on only when it is requested here or in the environment and the
// layer is installed. The layer is named explicitly only on request; in the environment case the
// loader adds it itself. Synchronization validation also needs the request and the layer's
// validation-features extension.
std::shared_ptr<Instance> Instance::Acquire() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (auto existing = g_instance.lock()) return existing;

  uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
  // Surface extensions let a swap chain present into a window later on.
  std::vector<const char*> extensions;
  for (const char* wanted :
       {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"}) {
    for (const auto& e : available) {
      if (std::strcmp(e.extensionName, wanted) == 0) extensions.push_back(wanted);
    }
  }

  // The validation layer, when asked for here or in the environment, reports
  // its errors through the debug channel.
  std::vector<const char*> layers;
  // Read once so that deciding whether to validate and deciding whether to add the layer see the
  // same value.
  const bool requested = g_validation_requested.load();
  const bool validate =
      (requested || EnvironmentEnablesValidation()) && ValidationLayerInstalled();
  VkDebugUtilsMessengerCreateInfoEXT messenger_info{
      VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  messenger_info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  messenger_info.pfnUserCallback = OnValidationMessage;
  const VkValidationFeatureEnableEXT sync_validation =
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = &sync_validation;
  bool messenger = false;
  bool sync = false;
  if (validate) {
    const auto layer_extensions = InstanceExtensions(VALIDATION_LAYER);
    if (HasExtensionNamed(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) ||
        HasExtensionNamed(layer_extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
      extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
      messenger = true;
    }
    if (requested) {
      layers.push_back(VALIDATION_LAYER);
      if (HasExtensionNamed(layer_extensions, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME)) {
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
        sync = true;
      }
    }
  }

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Brisnel";
  app.pEngineName = "Brisnel";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  // The messenger also hears about the instance's own creation.
  const void* chain = nullptr;
  // The structures are linked in a chain; the messenger's create info ends up first and the
  // validation features after it.
  if (sync) {
    features.pNext = chain;
    chain = &features;
  }
  if (messenger) {
    messenger_info.pNext = chain;
    chain = &messenger_info;
  }
  info.pNext = chain;

  std::shared_ptr<Instance> instance(new Instance());
  // On failure, nothing is stored in g_instance, so a later Acquire tries again.
  if (vkCreateInstance(&info, nullptr, &instance->instance_) != VK_SUCCESS) return nullptr;
  KeepDriversLoaded();
  if (messenger) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance->instance_, "vkCreateDebugUtilsMessengerEXT"));
    // The same create info is reused for the lasting messenger, so its link to the validation
    // features, which mattered only to instance creation, is cut.
    messenger_info.pNext = nullptr;
    if (create == nullptr || create(instance->instance_, &messenger_info, nullptr,
                                    &instance->messenger_) != VK_SUCCESS) {
      // If the messenger cannot be made, the instance is still used, just without the error
      // callback.
      instance->messenger_ = VK_NULL_HANDLE;
    }
  }
  uint32_t device_count = 0;
  vkEnumeratePhysicalDevices(instance->instance_, &device_count, nullptr);
  instance->physical_devices_.resize(device_count);
  vkEnumeratePhysicalDevices(instance->instance_, &device_count,
                             instance->physical_devices_.data());
  // Published only after the instance is fully set up, and still under the lock.
  g_instance = instance;
  return instance;
}

// The messenger belongs to the instance, so it has to be destroyed first.
Instance::~Instance() {
  if (instance_ == VK_NULL_HANDLE) return;
  if (messenger_ != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(instance_, messenger_, nullptr);
  }
  vkDestroyInstance(instance_, nullptr);
}

void RequestValidation(bool requested) { g_validation_requested = requested; }

// False whenever no instance is alive, even if validation has been requested for the next one.
bool ValidationActive() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  auto instance = g_instance.lock();
  return instance != nullptr && instance->validated();
}

// ---- Adapter ----

AdapterImpl::AdapterImpl(Ref<FactoryImpl> factory, std::shared_ptr<Instance> instance,
                         VkPhysicalDevice physical_device, const DXGI_ADAPTER_DESC1& desc,
                         bool fails)
    : factory_(std::move(factory)),
      instance_(std::move(instance)),
      physical_device_(physical_device),
      desc_(desc),
      fails_(fails) {}

// The adapter holds a reference to the factory that made it, and returns that factory through
// Hand.
HRESULT AdapterImpl::GetParent(REFIID riid, void** parent) { return Hand(factory_, riid, parent); }

HRESULT AdapterImpl::GetDesc1(DXGI_ADAPTER_DESC1* desc) {
  if (desc == nullptr) return E_INVALIDARG;
  *desc = desc_;
  return S_OK;
}

// ---- Factory ----

FactoryImpl::FactoryImpl(std::shared_ptr<Instance> instance) : instance_(std::move(instance)) {}

// A factory has no parent; the output pointer is cleared before the error is returned.
HRESULT FactoryImpl::GetParent(REFIID riid, void** parent) {
  if (parent) *parent = nullptr;
  return E_NOINTERFACE;
}

// Fake adapters borrow the first real device's description and memory figures, then take their own
// name, flags and a LUID of 0x2000 plus their position. A fake marked to fail gets no physical
// device. With one fake and two devices, the list is the fake (0x2000), then device 0 (0x1000),
// then device 1 (0x1001). The list is rebuilt on every call, so indices shift when the hooks
// change.
std::vector<FactoryImpl::Entry> FactoryImpl::ListAdapters() const {
  std::vector<Entry> entries;
  const auto& devices = instance_->physical_devices();
  VkPhysicalDevice first = devices.empty() ? VK_NULL_HANDLE : devices.front();
  auto& hooks = GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  UINT index = 0;
  for (const auto& fake : hooks.adapters) {
    DXGI_ADAPTER_DESC1 desc =
        first != VK_NULL_HANDLE ? DescribePhysicalDevice(first, index) : DXGI_ADAPTER_DESC1{};
    CopyDescription(fake.description, desc.Description);
    desc.Flags = fake.flags;
    desc.AdapterLuid.LowPart = 0x2000 + index++;
    entries.push_back(
        {fake.device_creation_fails ? VK_NULL_HANDLE : first, desc, fake.device_creation_fails});
  }
  if (!hooks.hide_system) {
    for (UINT i = 0; i < devices.size(); ++i) {
      entries.push_back({devices[i], DescribePhysicalDevice(devices[i], i), false});
    }
  }
  return entries;
}

// The adapter shares ownership of this factory and of the instance, so both outlive it.
Ref<AdapterImpl> FactoryImpl::MakeAdapter(const Entry& entry) {
  return Ref<AdapterImpl>::Adopt(new AdapterImpl(Ref<FactoryImpl>::Share(this), instance_,
                                                 entry.physical_device, entry.desc, entry.fails));
}

HRESULT FactoryImpl::EnumAdapters1(UINT index, IDXGIAdapter1** adapter) {
  if (adapter == nullptr) return E_INVALIDARG;
  *adapter = nullptr;
  auto entries = ListAdapters();
  // The index counts fakes first, then system devices unless they are hidden.
  if (index >= entries.size()) return DXGI_ERROR_NOT_FOUND;
  *adapter = MakeAdapter(entries[index]).Detach();
  return S_OK;
}

HRESULT FactoryImpl::EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) {
  if (adapter == nullptr) return E_INVALIDARG;
  *adapter = nullptr;
  for (const auto& entry : ListAdapters()) {
    // HighPart is never set by DescribePhysicalDevice and stays 0, so only LowPart tells entries
    // apart.
    if (entry.desc.AdapterLuid.LowPart == luid.LowPart &&
        entry.desc.AdapterLuid.HighPart == luid.HighPart) {
      return Hand(MakeAdapter(entry), riid, adapter);
    }
  }
  return DXGI_ERROR_NOT_FOUND;
}

// Returns the first CPU-type physical device. It ignores fake adapters and hide_system.
HRESULT FactoryImpl::EnumWarpAdapter(REFIID riid, void** adapter) {
  if (adapter == nullptr) return E_INVALIDARG;
  *adapter = nullptr;
  const auto& devices = instance_->physical_devices();
  for (UINT i = 0; i < devices.size(); ++i) {
    DXGI_ADAPTER_DESC1 desc = DescribePhysicalDevice(devices[i], i);
    if (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) {
      return Hand(MakeAdapter({devices[i], desc, false}), riid, adapter);
    }
  }
  return DXGI_ERROR_NOT_FOUND;
}

}  // namespace d3d12_impl

using d3d12_impl::FactoryImpl;
using d3d12_impl::Instance;
using d3d12_impl::Ref;

HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
  if (factory == nullptr) return E_INVALIDARG;
  *factory = nullptr;
  {
    auto& hooks = d3d12_impl::GetHooks();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    if (hooks.factory_fails) return E_FAIL;
  }
  auto instance = Instance::Acquire();
  // Instance creation failing shows up here as DXGI_ERROR_UNSUPPORTED, while a forced failure
  // returns E_FAIL.
  if (!instance) return DXGI_ERROR_UNSUPPORTED;
  return d3d12_impl::Hand(Ref<FactoryImpl>::Adopt(new FactoryImpl(std::move(instance))), riid,
                          factory);
}

namespace d3d12::testing {

void AddAdapter(const FakeAdapter& adapter) {
  auto& hooks = d3d12_impl::GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.adapters.push_back(adapter);
}

// Puts every hook back to its default and withdraws any validation request; an instance that is
// already alive keeps its layers.
void ResetAdapters() {
  auto& hooks = d3d12_impl::GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.adapters.clear();
  hooks.hide_system = false;
  hooks.device_fails = false;
  hooks.factory_fails = false;
  hooks.resource_fails = false;
  hooks.surface_failures = 0;
  hooks.present_object_fails.reset();
  d3d12_impl::RequestValidation(false);
}

void HideSystemAdapters(bool hide) {
  auto& hooks = d3d12_impl::GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.hide_system = hide;
}

void SetDeviceCreationFails(bool fails) {
  auto& hooks = d3d12_impl::GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.device_fails = fails;
}

void SetResourceCreationFails(bool fails) {
  auto& hooks = d3d12_impl::GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.resource_fails = fails;
}

// The next count surface creations fail, one per query.
void FailSurfaceCreations(int count) {
  auto& hooks = d3d12_impl::GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.surface_failures = count;
}

// Only the next creation of that object fails, with the given result.
void FailPresentObjectCreation(PresentObject object, VkResult result) {
  auto& hooks = d3d12_impl::GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.present_object_fails = d3d12_impl::PresentObjectFailure{object, result};
}

void SetFactoryCreationFails(bool fails) {
  auto& hooks = d3d12_impl::GetHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.factory_fails = fails;
}

}  // namespace d3d12::testing
