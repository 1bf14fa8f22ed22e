/*
 * Creates and drives the Vulkan device behind a Direct3D 12 device. Supports accepts a physical
 * device only if it has Vulkan 1.3, timeline semaphores, synchronization2, dynamic rendering, push
 * descriptors and a graphics-and-compute queue family. Create enables those, along with whichever
 * optional features and extensions exist, and sets up one queue plus a command pool and fence for
 * immediate work. Submit, Present and WaitQueueIdle share the queue under queue_mutex_,
 * device-lost results latch lost_, and waits run in slices so a loss ends them. The device also
 * maps GPU virtual address ranges and serial numbers back to resources.
 */
#include "platform/d3d12/impl/device.h"

#include "platform/d3d12/impl/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace d3d12_impl {
namespace {

// Long waits are made of slices this long, so that a loss found meanwhile
// ends them: the GPU will finish nothing more.
constexpr UINT64 WAIT_SLICE_NS = 100'000'000;

bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const auto& e : list) {
    if (std::strcmp(e.extensionName, name) == 0) return true;
  }
  return false;
}

// Uses the usual two-call enumeration: first the count, then the filled list.
std::vector<VkExtensionProperties> DeviceExtensions(VkPhysicalDevice device) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> list(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data());
  return list;
}

}  // namespace

bool DeviceImpl::Supports(VkPhysicalDevice physical_device, uint32_t* queue_family) {
  if (physical_device == VK_NULL_HANDLE) return false;
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical_device, &props);
  // Devices below Vulkan 1.3 are rejected before the 1.2 and 1.3 feature structs are queried.
  if (props.apiVersion < VK_API_VERSION_1_3) return false;

  VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  v12.pNext = &v13;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  // The structs are chained features -> v12 -> v13, so one query fills all three.
  features.pNext = &v12;
  vkGetPhysicalDeviceFeatures2(physical_device, &features);
  if (!v12.timelineSemaphore || !v13.synchronization2 || !v13.dynamicRendering) return false;
  if (!HasExtension(DeviceExtensions(physical_device), VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) {
    return false;
  }

  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, families.data());
  // The first family with both graphics and compute is chosen; its index is written only when
  // queue_family is non-null.
  for (uint32_t i = 0; i < count; ++i) {
    const VkQueueFlags needed = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    if ((families[i].queueFlags & needed) == needed) {
      if (queue_family) *queue_family = i;
      return true;
    }
  }
  return false;
}

Ref<DeviceImpl> DeviceImpl::Create(std::shared_ptr<Instance> instance,
                                   VkPhysicalDevice physical_device) {
  uint32_t family = 0;
  // The support check is repeated here because it is also what picks the queue family.
  if (!Supports(physical_device, &family)) return nullptr;

  auto self = Ref<DeviceImpl>::Adopt(new DeviceImpl());
  self->instance_ = std::move(instance);
  self->physical_device_ = physical_device;
  self->queue_family_ = family;

  VkPhysicalDeviceFeatures supported;
  vkGetPhysicalDeviceFeatures(physical_device, &supported);
  // Only the listed core features are enabled, each only where the hardware has it; all other core
  // features stay off.
  VkPhysicalDeviceFeatures enabled{};
  enabled.fillModeNonSolid = supported.fillModeNonSolid;
  enabled.depthClamp = supported.depthClamp;
  enabled.independentBlend = supported.independentBlend;
  enabled.samplerAnisotropy = supported.samplerAnisotropy;
  enabled.shaderStorageImageWriteWithoutFormat = supported.shaderStorageImageWriteWithoutFormat;
  enabled.fragmentStoresAndAtomics = supported.fragmentStoresAndAtomics;
  enabled.vertexPipelineStoresAndAtomics = supported.vertexPipelineStoresAndAtomics;

  auto extensions = DeviceExtensions(physical_device);
  // Push descriptors are always enabled; the swapchain extension is added only when the device has
  // it.
  std::vector<const char*> wanted = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  if (HasExtension(extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
    wanted.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  }
  // The shaders name their inputs' HLSL semantics through these, which the
  // input layouts are matched by.
  const bool hlsl_decorations =
      HasExtension(extensions, VK_GOOGLE_HLSL_FUNCTIONALITY_1_EXTENSION_NAME) &&
      HasExtension(extensions, VK_GOOGLE_DECORATE_STRING_EXTENSION_NAME);
  if (hlsl_decorations) {
    wanted.push_back(VK_GOOGLE_HLSL_FUNCTIONALITY_1_EXTENSION_NAME);
    wanted.push_back(VK_GOOGLE_DECORATE_STRING_EXTENSION_NAME);
  }
  VkPhysicalDeviceRobustness2FeaturesEXT robustness{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
  bool null_descriptor = false;
  if (HasExtension(extensions, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME)) {
    VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    query.pNext = &robustness;
    vkGetPhysicalDeviceFeatures2(physical_device, &query);
    null_descriptor = robustness.nullDescriptor;
    // After the query the struct is cleared, so device creation requests nullDescriptor alone and
    // carries no stale pNext.
    robustness = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    robustness.nullDescriptor = null_descriptor;
    if (null_descriptor) wanted.push_back(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
  }

  VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  v13.synchronization2 = VK_TRUE;
  v13.dynamicRendering = VK_TRUE;
  // The robustness struct is chained only when nullDescriptor is on, matching the extension added
  // to the list above.
  v13.pNext = null_descriptor ? &robustness : nullptr;
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  v12.timelineSemaphore = VK_TRUE;
  v12.pNext = &v13;

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.pNext = &v12;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue_info;
  info.enabledExtensionCount = static_cast<uint32_t>(wanted.size());
  info.ppEnabledExtensionNames = wanted.data();
  info.pEnabledFeatures = &enabled;
  if (vkCreateDevice(physical_device, &info, nullptr, &self->device_) != VK_SUCCESS) {
    // Clearing the handle makes the destructor skip all teardown.
    self->device_ = VK_NULL_HANDLE;
    return nullptr;
  }
  vkGetDeviceQueue(self->device_, family, 0, &self->queue_);
  self->hlsl_decorations_ = hlsl_decorations;
  vkGetPhysicalDeviceMemoryProperties(physical_device, &self->memory_properties_);
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical_device, &props);
  self->limits_ = props.limits;
  self->push_descriptor_set_ = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
      vkGetDeviceProcAddr(self->device_, "vkCmdPushDescriptorSetKHR"));
  self->upload_pool_ = std::make_unique<UploadPool>(self.get());

  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // A transient pool, since RunNow allocates and frees one buffer per call.
  pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool_info.queueFamilyIndex = family;
  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if (vkCreateCommandPool(self->device_, &pool_info, nullptr, &self->immediate_pool_) !=
          VK_SUCCESS ||
      vkCreateFence(self->device_, &fence_info, nullptr, &self->immediate_fence_) != VK_SUCCESS) {
    // The partly built device is dropped here; its destructor destroys whatever handles were
    // already made.
    return nullptr;
  }
  return self;
}

DeviceImpl::~DeviceImpl() {
  if (device_ == VK_NULL_HANDLE) return;
  // All GPU work finishes before anything is destroyed; draw support and the upload pool go before
  // the device they were made on.
  vkDeviceWaitIdle(device_);
  draw_support_.reset();
  upload_pool_.reset();
  if (immediate_fence_ != VK_NULL_HANDLE) vkDestroyFence(device_, immediate_fence_, nullptr);
  if (immediate_pool_ != VK_NULL_HANDLE) {
    vkDestroyCommandPool(device_, immediate_pool_, nullptr);
  }
  vkDestroyDevice(device_, nullptr);
}

HRESULT DeviceImpl::SetName(LPCWSTR name) {
  name_ = ToUtf8(name);
  return S_OK;
}

VkResult DeviceImpl::Checked(VkResult result) {
  // Once set, lost_ makes Submit, Present and waits return VK_ERROR_DEVICE_LOST straight away.
  if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
  return result;
}

VkResult DeviceImpl::Submit(const VkSubmitInfo2& submit, VkFence fence) {
  // exchange reads and clears the request in one step, so a requested loss applies to the next
  // submission only.
  if (lose_at_next_submit_.exchange(false)) lost_ = true;
  if (lost_) return VK_ERROR_DEVICE_LOST;
  // Submissions to the single queue are serialised with presents and idle waits by queue_mutex_.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  VkResult result = vkQueueSubmit2(queue_, 1, &submit, fence);
  // Work the driver refused never signals what it was to signal, and waits
  // for it would never end: the device is removed, as Direct3D removes it.
  if (result != VK_SUCCESS) lost_ = true;
  return result;
}

VkResult DeviceImpl::Present(const VkPresentInfoKHR& present) {
  if (lost_) return VK_ERROR_DEVICE_LOST;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return Checked(vkQueuePresentKHR(queue_, &present));
}

void DeviceImpl::WaitQueueIdle() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  Checked(vkQueueWaitIdle(queue_));
}

template <class Wait>
VkResult DeviceImpl::WaitInSlices(UINT64 timeout_ns, Wait wait) {
  using Clock = std::chrono::steady_clock;
  // UINT64_MAX means waiting with no limit, as in Vulkan.
  const bool forever = timeout_ns == UINT64_MAX;
  const Clock::time_point end =
      forever ? Clock::time_point::max() : Clock::now() + std::chrono::nanoseconds(timeout_ns);
  // waits_under_way_ counts this wait for as long as the call runs, including early returns,
  // because the destructor decrements it.
  struct UnderWay {
    explicit UnderWay(std::atomic<int>& count) : count(count) { ++count; }
    ~UnderWay() { --count; }
    std::atomic<int>& count;
  } under_way(waits_under_way_);
  while (true) {
    if (lost_) return VK_ERROR_DEVICE_LOST;
    UINT64 slice = WAIT_SLICE_NS;
    if (!forever) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
      // Each slice is at most 100 ms and never longer than the time left, so a 250 ms timeout
      // waits about 100, 100 and then 50 ms.
      slice = std::min<UINT64>(slice, static_cast<UINT64>(std::max<int64_t>(0, left.count())));
    }
    VkResult result = Checked(wait(slice));
    // Any result other than a timeout ends the wait at once; a loss is checked again before each
    // new slice.
    if (result != VK_TIMEOUT) return result;
    // Once the deadline passes the caller gets VK_TIMEOUT, even if the last slice was cut short.
    if (!forever && Clock::now() >= end) return VK_TIMEOUT;
  }
}

VkResult DeviceImpl::WaitTimeline(VkSemaphore semaphore, UINT64 value, UINT64 timeout_ns) {
  VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  wait.semaphoreCount = 1;
  wait.pSemaphores = &semaphore;
  wait.pValues = &value;
  return WaitInSlices(timeout_ns,
                      [&](UINT64 slice) { return vkWaitSemaphores(device_, &wait, slice); });
}

VkResult DeviceImpl::WaitFence(VkFence fence) {
  // Fence waits have no time limit, so only completion, an error or a device loss ends them.
  return WaitInSlices(UINT64_MAX, [&](UINT64 slice) {
    return vkWaitForFences(device_, 1, &fence, VK_TRUE, slice);
  });
}

DrawSupport& DeviceImpl::draw_support() {
  // Draw support is built on first use, under its own mutex so that concurrent first calls build
  // it only once.
  std::lock_guard<std::mutex> lock(draw_support_mutex_);
  if (!draw_support_) draw_support_ = std::make_unique<DrawSupport>(this);
  return *draw_support_;
}

int DeviceImpl::FindMemoryType(uint32_t type_bits, VkMemoryPropertyFlags required,
                               VkMemoryPropertyFlags preferred) const {
  int fallback = -1;
  for (uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i) {
    // Returns the first type allowed by type_bits that has all required and all preferred flags,
    // otherwise the first with only the required flags, otherwise -1. With HOST_VISIBLE required
    // and DEVICE_LOCAL preferred, a host-visible device-local type wins if one exists.
    if (!(type_bits & (1u << i))) continue;
    const VkMemoryPropertyFlags flags = memory_properties_.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return static_cast<int>(i);
    if (fallback < 0) fallback = static_cast<int>(i);
  }
  return fallback;
}

bool DeviceImpl::RunNow(void (*record)(VkCommandBuffer, void*), void* context) {
  // One immediate submission at a time, since the pool and fence are shared. The callback records
  // into a one-time buffer, which is submitted and waited on before the call returns.
  std::lock_guard<std::mutex> lock(immediate_mutex_);
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = immediate_pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer cmd;
  if (vkAllocateCommandBuffers(device_, &alloc, &cmd) != VK_SUCCESS) return false;
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  record(cmd, context);
  vkEndCommandBuffer(cmd);
  VkCommandBufferSubmitInfo cmd_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cmd_info.commandBuffer = cmd;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &cmd_info;
  bool ok =
      Submit(submit, immediate_fence_) == VK_SUCCESS && WaitFence(immediate_fence_) == VK_SUCCESS;
  // The fence is reset and the buffer freed even after a failed submit or wait, so the next call
  // starts from an unsignaled fence.
  vkResetFences(device_, 1, &immediate_fence_);
  vkFreeCommandBuffers(device_, immediate_pool_, 1, &cmd);
  return ok;
}

D3D12_GPU_VIRTUAL_ADDRESS DeviceImpl::ReserveAddresses(UINT64 size, ResourceImpl* owner) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  const UINT64 align = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
  D3D12_GPU_VIRTUAL_ADDRESS base = next_address_;
  // Sizes are rounded up to the placement alignment, plus one spare alignment, so a
  // one-past-the-end address never lands in the next range. With 64 KiB alignment a 100-byte
  // resource moves next_address_ on by 128 KiB.
  next_address_ += (size + align - 1) / align * align + align;
  address_ranges_[base] = {size, owner};
  return base;
}

void DeviceImpl::ReleaseAddresses(D3D12_GPU_VIRTUAL_ADDRESS base) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  address_ranges_.erase(base);
}

ResourceImpl* DeviceImpl::ResolveAddress(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64* offset) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  // Only the range starting at or below the address can hold it; the address resolves only if it
  // lies below that start plus the range's size.
  auto it = address_ranges_.upper_bound(address);
  if (it == address_ranges_.begin()) return nullptr;
  --it;
  if (address - it->first >= it->second.size) return nullptr;
  if (offset) *offset = address - it->first;
  return it->second.owner;
}

uint64_t DeviceImpl::RegisterResource(ResourceImpl* resource) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  // Each registration gets the next serial from a counter that only counts up.
  uint64_t serial = next_serial_++;
  resources_[serial] = resource;
  return serial;
}

void DeviceImpl::UnregisterResource(uint64_t serial) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  resources_.erase(serial);
}

ResourceImpl* DeviceImpl::FindResource(uint64_t serial) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  auto it = resources_.find(serial);
  return it == resources_.end() ? nullptr : it->second;
}

}  // namespace d3d12_impl

using d3d12_impl::AdapterImpl;
using d3d12_impl::DeviceImpl;
using d3d12_impl::Ref;

HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimum_feature_level, REFIID riid,
                          void** device) {
  // The out pointer is cleared first, so it is null on every failure.
  if (device) *device = nullptr;
  // Only feature levels from 11_0 to 12_1 are accepted.
  if (minimum_feature_level < D3D_FEATURE_LEVEL_11_0 ||
      minimum_feature_level > D3D_FEATURE_LEVEL_12_1) {
    return E_INVALIDARG;
  }
  Ref<IDXGIAdapter1> chosen;
  // Without an adapter, the factory's first adapter is used.
  if (adapter == nullptr) {
    Ref<IDXGIFactory1> factory;
    IDXGIFactory1* raw_factory = nullptr;
    HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&raw_factory));
    if (FAILED(hr)) return hr;
    factory = Ref<IDXGIFactory1>::Adopt(raw_factory);
    IDXGIAdapter1* first = nullptr;
    if (FAILED(factory->EnumAdapters1(0, &first))) return D3D12_ERROR_ADAPTER_NOT_FOUND;
    chosen = Ref<IDXGIAdapter1>::Adopt(first);
  } else {
    IDXGIAdapter1* queried = nullptr;
    if (FAILED(adapter->QueryInterface(IID_PPV_ARGS(&queried)))) return E_INVALIDARG;
    chosen = Ref<IDXGIAdapter1>::Adopt(queried);
  }
  auto* impl = dynamic_cast<AdapterImpl*>(chosen.get());
  // Adapters not implemented by AdapterImpl are rejected.
  if (impl == nullptr) return E_INVALIDARG;
  if (impl->device_creation_fails() || d3d12_impl::DeviceCreationForcedToFail() ||
      !DeviceImpl::Supports(impl->physical_device(), nullptr)) {
    return DXGI_ERROR_UNSUPPORTED;
  }
  // A null out pointer only asks whether creation would succeed, and S_FALSE answers yes, as in
  // Direct3D.
  if (device == nullptr) return S_FALSE;
  auto created = DeviceImpl::Create(impl->instance(), impl->physical_device());
  // Any failure inside Create is reported as E_OUTOFMEMORY.
  if (!created) return E_OUTOFMEMORY;
  return d3d12_impl::Hand(std::move(created), riid, device);
}

namespace {

class DebugImpl final : public d3d12_impl::ComObject<ID3D12Debug, IUnknown> {
 public:
  // Devices made from now on run under Vulkan's validation layer when it is
  // installed; the stand-in's own checks run always.
  void EnableDebugLayer() override { d3d12_impl::RequestValidation(true); }
};

}  // namespace

HRESULT D3D12GetDebugInterface(REFIID riid, void** debug) {
  // Each call creates a new debug object.
  return d3d12_impl::Hand(Ref<DebugImpl>::Adopt(new DebugImpl()), riid, debug);
}
