// The DXGI swap chain: its buffers are images the stand-in owns. Present
// copies the current one into an image acquired from the window's
// VkSwapchainKHR (scaled and converted when sizes or formats differ);
// without a window, or for a window asked to be shown nowhere (a video driver
// that shows none, named by SDL_VIDEODRIVER), the buffers stay offscreen.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d12/impl/instance.h"
#include "platform/d3d12/impl/objects.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/win32_sdl.h"
#include "platform/win32/winuser.h"

namespace d3d12_impl {
namespace {

// The presentation engine hands an image back within a few frames; one that
// no longer serves the window must not hold the frame for ever.
constexpr uint64_t ACQUIRE_TIMEOUT_NS = 5'000'000'000ull;

class SwapChainImpl final
    : public ComObject<IDXGISwapChain, IDXGIDeviceSubObject, IDXGIObject, IUnknown> {
 public:
  static HRESULT Create(FactoryImpl* factory, QueueImpl* queue, const DXGI_SWAP_CHAIN_DESC& desc,
                        Ref<SwapChainImpl>* out);
  ~SwapChainImpl() override;

  HRESULT GetParent(REFIID riid, void** parent) override { return Hand(factory_, riid, parent); }
  HRESULT GetDevice(REFIID riid, void** device) override { return Hand(queue_, riid, device); }
  HRESULT Present(UINT sync_interval, UINT flags) override;
  HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override;
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }

  bool has_surface() const { return surface_ != VK_NULL_HANDLE && !surface_lost_; }
  UINT presents() const { return presents_; }
  UINT shown() const { return shown_; }

 private:
  SwapChainImpl() = default;
  void AttachWindow();
  bool CreateSurface();
  bool CreatePresentObjects();
  void DestroyPresentObjects();
  void GiveUpSurface();
  std::optional<VkResult> Forced(d3d12::testing::PresentObject object);
  VkResult CreateSwapchain(bool vsync);
  void DestroySwapchain();
  HRESULT Remake(bool vsync);
  HRESULT Show(bool vsync);
  HRESULT Failed(VkResult result);
  void LoseSurface();

  Ref<FactoryImpl> factory_;
  Ref<QueueImpl> queue_;
  DeviceImpl* device_ = nullptr;
  DXGI_SWAP_CHAIN_DESC desc_{};
  std::vector<Ref<ResourceImpl>> buffers_;
  UINT current_ = 0;
  UINT presents_ = 0;
  UINT shown_ = 0;

  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  // The window is gone or the surface lost: nothing is presented any more.
  bool surface_lost_ = false;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  bool swapchain_vsync_ = false;
  VkExtent2D extent_{};
  VkFormat image_format_ = VK_FORMAT_UNDEFINED;
  std::vector<VkImage> images_;
  std::vector<VkSemaphore> done_;
  VkFence acquired_ = VK_NULL_HANDLE;
  VkFence copied_ = VK_NULL_HANDLE;
  bool copy_pending_ = false;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  // The failure the test hooks force on one of the objects above, until it is made.
  std::optional<PresentObjectFailure> forced_;
};

bool SupportedFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
         format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
         format == DXGI_FORMAT_R16G16B16A16_FLOAT || format == DXGI_FORMAT_R10G10B10A2_UNORM;
}

HRESULT SwapChainImpl::Create(FactoryImpl* factory, QueueImpl* queue,
                              const DXGI_SWAP_CHAIN_DESC& desc, Ref<SwapChainImpl>* out) {
  DXGI_SWAP_CHAIN_DESC d = desc;
  const bool flip = d.SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD ||
                    d.SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  // Direct3D 12 presents with the flip model only.
  if (!flip || d.BufferCount < 2 || d.BufferCount > 16 || d.SampleDesc.Count != 1 ||
      !SupportedFormat(d.BufferDesc.Format)) {
    return DXGI_ERROR_INVALID_CALL;
  }
  SDL_Window* window = d.OutputWindow ? win32::GetSdlWindow(d.OutputWindow) : nullptr;
  if (d.BufferDesc.Width == 0 || d.BufferDesc.Height == 0) {
    // A size of 0 takes the window's.
    if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    if (d.BufferDesc.Width == 0) d.BufferDesc.Width = static_cast<UINT>(std::max(1, w));
    if (d.BufferDesc.Height == 0) d.BufferDesc.Height = static_cast<UINT>(std::max(1, h));
  }
  auto chain = Ref<SwapChainImpl>::Adopt(new SwapChainImpl());
  chain->factory_ = Ref<FactoryImpl>::Share(factory);
  chain->queue_ = Ref<QueueImpl>::Share(queue);
  chain->device_ = queue->device();
  chain->desc_ = d;
  D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                             D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  D3D12_RESOURCE_DESC buffer_desc{D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                  0,
                                  d.BufferDesc.Width,
                                  d.BufferDesc.Height,
                                  1,
                                  1,
                                  d.BufferDesc.Format,
                                  {1, 0},
                                  D3D12_TEXTURE_LAYOUT_UNKNOWN,
                                  D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET};
  for (UINT i = 0; i < d.BufferCount; ++i) {
    Ref<ResourceImpl> buffer;
    HRESULT hr = ResourceImpl::Create(chain->device_, heap, buffer_desc,
                                      D3D12_RESOURCE_STATE_PRESENT, nullptr, &buffer);
    if (FAILED(hr)) return hr;
    chain->buffers_.push_back(std::move(buffer));
  }
  if (window != nullptr) chain->AttachWindow();
  *out = std::move(chain);
  return S_OK;
}

// A window meant to be seen that cannot be presented to would leave the
// program running unseen: it is closed, so that its program hears
// it is gone. One that gets no surface is made again once first; the objects
// that present into a surface belong to the device, so a window made again
// would not help them (nor the VkSwapchainKHR, made at the first present).
void SwapChainImpl::AttachWindow() {
  const HWND window = desc_.OutputWindow;
  bool attached = CreateSurface();
  if (!attached && !win32::ShownNowhere(window)) {
    if (win32::RemakeSdlWindow(window)) {
      attached = CreateSurface();
    } else {
      std::fprintf(stderr, "DXGI: SDL could not make the window again: %s\n", SDL_GetError());
    }
    if (!attached) {
      std::fprintf(stderr, "DXGI: the window gets no Vulkan surface and cannot be shown; it is "
                           "closed\n");
      surface_lost_ = true;
      DestroyWindow(window);
      return;
    }
  }
  if (!attached) {
    std::fprintf(stderr, "DXGI: no Vulkan surface for the window; presenting offscreen\n");
    return;
  }
  if (!CreatePresentObjects()) GiveUpSurface();
}

// Releases a surface that will never be presented to, and what presents into
// it. A window meant to be seen is closed; one asked to be shown nowhere is
// presented offscreen.
void SwapChainImpl::GiveUpSurface() {
  if (swapchain_ != VK_NULL_HANDLE || copy_pending_) DestroySwapchain();
  DestroyPresentObjects();
  if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(device_->instance(), surface_, nullptr);
  surface_ = VK_NULL_HANDLE;
  const HWND window = desc_.OutputWindow;
  if (win32::ShownNowhere(window)) {
    std::fprintf(stderr, "DXGI: no Vulkan surface for the window; presenting offscreen\n");
    return;
  }
  std::fprintf(stderr,
               "DXGI: the swap chain cannot present to the window's surface and the "
               "window cannot be shown; it is closed\n");
  surface_lost_ = true;
  DestroyWindow(window);
}

bool SwapChainImpl::CreateSurface() {
  SDL_Window* window = win32::GetSdlWindow(desc_.OutputWindow);
  VkInstance instance = device_->instance();
  if (window != nullptr && SurfaceCreationForcedToFail()) {
    SDL_SetError("surface creation made to fail by a test");
    window = nullptr;
  }
  if (window == nullptr || !SDL_Vulkan_CreateSurface(window, instance, &surface_)) {
    // Seen only rarely, on a heavily loaded X server: say why.
    std::fprintf(stderr, "DXGI: SDL made no Vulkan surface: %s\n", SDL_GetError());
    surface_ = VK_NULL_HANDLE;
    return false;
  }
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(device_->physical_device(), device_->queue_family(),
                                       surface_, &supported);
  if (!supported) {
    std::fprintf(stderr, "DXGI: the device's queue cannot present to the window's surface\n");
    vkDestroySurfaceKHR(instance, surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// The name of a result that the creation of a Vulkan object returns.
std::string ResultName(VkResult result) {
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_COMPRESSION_EXHAUSTED_EXT:
      return "VK_ERROR_COMPRESSION_EXHAUSTED_EXT";
    default:
      return "VkResult " + std::to_string(static_cast<int>(result));
  }
}

// A failure that would come again however often the VkSwapchainKHR is made
// again. A minimised window (VK_NOT_READY) or an out-of-date surface passes;
// a lost surface or device is handled as such.
bool Lasting(VkResult result) {
  return result != VK_SUCCESS && result != VK_NOT_READY && result != VK_ERROR_OUT_OF_DATE_KHR &&
         result != VK_ERROR_SURFACE_LOST_KHR && result != VK_ERROR_DEVICE_LOST;
}

std::optional<VkResult> SwapChainImpl::Forced(d3d12::testing::PresentObject object) {
  if (!forced_ || forced_->object != object) return std::nullopt;
  const VkResult result = forced_->result;
  forced_.reset();
  return result;
}

// Says which object failed; the ones made before it stay for the caller to
// release.
bool SwapChainImpl::CreatePresentObjects() {
  using d3d12::testing::PresentObject;
  forced_ = PresentObjectForcedToFail();
  const auto made = [&](PresentObject object, const char* name, auto& handle, auto create) {
    const std::optional<VkResult> forced = Forced(object);
    const VkResult result = forced ? *forced : create();
    if (result == VK_SUCCESS) return true;
    // A failed creation leaves its handle undefined: nothing is to be released.
    handle = VK_NULL_HANDLE;
    std::fprintf(stderr, "DXGI: the swap chain's %s could not be made: %s\n", name,
                 ResultName(result).c_str());
    return false;
  };
  VkDevice vk = device_->vk();
  VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = device_->queue_family();
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  return made(PresentObject::AcquireFence, "fence for acquired images", acquired_,
              [&] { return vkCreateFence(vk, &fence, nullptr, &acquired_); }) &&
         made(PresentObject::CopyFence, "fence for copies", copied_,
              [&] { return vkCreateFence(vk, &fence, nullptr, &copied_); }) &&
         made(PresentObject::CommandPool, "command pool", pool_,
              [&] { return vkCreateCommandPool(vk, &pool, nullptr, &pool_); }) &&
         made(PresentObject::CommandBuffer, "command buffer", cmd_, [&] {
           alloc.commandPool = pool_;
           return vkAllocateCommandBuffers(vk, &alloc, &cmd_);
         });
}

void SwapChainImpl::DestroyPresentObjects() {
  VkDevice vk = device_->vk();
  if (acquired_ != VK_NULL_HANDLE) vkDestroyFence(vk, acquired_, nullptr);
  if (copied_ != VK_NULL_HANDLE) vkDestroyFence(vk, copied_, nullptr);
  // Frees the command buffer with it.
  if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(vk, pool_, nullptr);
  acquired_ = copied_ = VK_NULL_HANDLE;
  pool_ = VK_NULL_HANDLE;
  cmd_ = VK_NULL_HANDLE;
}

void SwapChainImpl::DestroySwapchain() {
  VkDevice vk = device_->vk();
  if (copy_pending_) {
    device_->WaitFence(copied_);
    vkResetFences(vk, 1, &copied_);
    copy_pending_ = false;
  }
  // The presentation engine may still read the images.
  device_->WaitQueueIdle();
  for (VkSemaphore s : done_) {
    if (s != VK_NULL_HANDLE) vkDestroySemaphore(vk, s, nullptr);
  }
  done_.clear();
  images_.clear();
  if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(vk, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
}

// VK_NOT_READY when the window has no area to show (minimised). A lasting
// failure is said on stderr, with what failed.
VkResult SwapChainImpl::CreateSwapchain(bool vsync) {
  using d3d12::testing::PresentObject;
  DestroySwapchain();
  const auto failed = [](const char* what, VkResult result) {
    if (Lasting(result)) std::fprintf(stderr, "DXGI: %s: %s\n", what, ResultName(result).c_str());
    return result;
  };
  VkPhysicalDevice physical = device_->physical_device();
  VkSurfaceCapabilitiesKHR caps;
  VkResult queried = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &caps);
  if (queried != VK_SUCCESS) {
    return failed("the window surface's capabilities could not be read", queried);
  }
  VkExtent2D extent = caps.currentExtent;
  if (extent.width == UINT32_MAX) {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(win32::GetSdlWindow(desc_.OutputWindow), &w, &h);
    extent = {static_cast<uint32_t>(std::max(1, w)), static_cast<uint32_t>(std::max(1, h))};
  }
  // A minimised window has nothing to show.
  if (extent.width == 0 || extent.height == 0) return VK_NOT_READY;
  if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
    std::fprintf(stderr, "DXGI: the window's surface takes no copies into its images\n");
    return VK_ERROR_FORMAT_NOT_SUPPORTED;
  }

  uint32_t count = 0;
  const std::optional<VkResult> forced_formats = Forced(PresentObject::SurfaceFormats);
  VkResult listed = forced_formats
                        ? *forced_formats
                        : vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  if (listed == VK_SUCCESS && count != 0) {
    listed = vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &count, formats.data());
    // The formats listed are enough should more have come since.
    if (listed == VK_INCOMPLETE) listed = VK_SUCCESS;
    formats.resize(count);
  }
  if (listed != VK_SUCCESS) return failed("the window surface's formats could not be read", listed);
  if (formats.empty()) {
    std::fprintf(stderr, "DXGI: the window's surface offers no image format\n");
    return VK_ERROR_FORMAT_NOT_SUPPORTED;
  }
  // The back buffers' own format lets Present copy instead of blit, which
  // a CPU driver runs as a draw; otherwise an 8-bit UNORM format.
  VkSurfaceFormatKHR chosen = formats[0];
  bool matched = false;
  for (const VkSurfaceFormatKHR& f : formats) {
    if (f.format == buffers_[0]->vk_format()) {
      chosen = f;
      matched = true;
      break;
    }
  }
  for (const VkSurfaceFormatKHR& f : formats) {
    if (matched) break;
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
      chosen = f;
      break;
    }
  }
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, modes.data());
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  if (!vsync) {
    for (VkPresentModeKHR m : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
      if (std::find(modes.begin(), modes.end(), m) != modes.end()) {
        mode = m;
        break;
      }
    }
  }
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface_;
  info.minImageCount = std::max(caps.minImageCount, 2u);
  if (caps.maxImageCount != 0)
    info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
  info.imageFormat = chosen.format;
  info.imageColorSpace = chosen.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : static_cast<VkCompositeAlphaFlagBitsKHR>(
                                  caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  VkDevice vk = device_->vk();
  const std::optional<VkResult> forced = Forced(PresentObject::Swapchain);
  VkResult created = forced ? *forced : vkCreateSwapchainKHR(vk, &info, nullptr, &swapchain_);
  if (created != VK_SUCCESS) {
    swapchain_ = VK_NULL_HANDLE;
    return failed("the swap chain's VkSwapchainKHR could not be made", created);
  }
  VkResult listed_images = vkGetSwapchainImagesKHR(vk, swapchain_, &count, nullptr);
  images_.resize(count);
  if (listed_images == VK_SUCCESS) {
    listed_images = vkGetSwapchainImagesKHR(vk, swapchain_, &count, images_.data());
  }
  if (listed_images != VK_SUCCESS) {
    DestroySwapchain();
    return failed("the swap chain's images could not be listed", listed_images);
  }
  VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  done_.resize(count, VK_NULL_HANDLE);
  for (VkSemaphore& s : done_) {
    VkResult made = vkCreateSemaphore(vk, &semaphore, nullptr, &s);
    if (made != VK_SUCCESS) {
      s = VK_NULL_HANDLE;
      DestroySwapchain();
      return failed("the swap chain's semaphore for finished copies could not be made", made);
    }
  }
  extent_ = extent;
  image_format_ = chosen.format;
  swapchain_vsync_ = vsync;
  return VK_SUCCESS;
}

// What Present says of a frame that Vulkan could not show.
HRESULT PresentResult(VkResult result) {
  switch (result) {
    case VK_NOT_READY:
      return DXGI_STATUS_OCCLUDED;
    case VK_ERROR_SURFACE_LOST_KHR:
      return DXGI_ERROR_INVALID_CALL;
    case VK_ERROR_DEVICE_LOST:
      return DXGI_ERROR_DEVICE_REMOVED;
    default:
      return DXGI_ERROR_DRIVER_INTERNAL_ERROR;
  }
}

// Stops presenting for good. A window still there would go on unseen, so it
// is closed; one that another program destroyed is only found gone.
void SwapChainImpl::LoseSurface() {
  surface_lost_ = true;
  DestroySwapchain();
  const HWND window = desc_.OutputWindow;
  if (win32::CatchUpWithWindowSystem(window)) {
    std::fprintf(stderr, "DXGI: the window's Vulkan surface is lost; the window is closed\n");
    DestroyWindow(window);
  }
}

HRESULT SwapChainImpl::Failed(VkResult result) {
  if (device_->Checked(result) == VK_ERROR_SURFACE_LOST_KHR) LoseSurface();
  return PresentResult(result);
}

// Makes the VkSwapchainKHR (again): S_OK when made. A failure that would come
// again at every present gives the surface up, and its window, for good.
HRESULT SwapChainImpl::Remake(bool vsync) {
  const VkResult made = CreateSwapchain(vsync);
  if (made == VK_SUCCESS) return S_OK;
  if (!Lasting(made)) return Failed(made);
  GiveUpSurface();
  // A window shown nowhere shows this frame nowhere either: it goes offscreen.
  return surface_lost_ ? DXGI_ERROR_INVALID_CALL : DXGI_STATUS_OCCLUDED;
}

HRESULT SwapChainImpl::Show(bool vsync) {
  if (surface_lost_) return DXGI_ERROR_INVALID_CALL;
  if (win32::GetSdlWindow(desc_.OutputWindow) == nullptr) {
    // The window was destroyed: its surface shows nothing any more.
    LoseSurface();
    return DXGI_ERROR_INVALID_CALL;
  }
  VkDevice vk = device_->vk();
  if (copy_pending_) {
    device_->WaitFence(copied_);
    vkResetFences(vk, 1, &copied_);
    copy_pending_ = false;
  }
  // Every failure returns before the copy and the present, so that no work
  // waits for an image that was never acquired.
  if (swapchain_ == VK_NULL_HANDLE || swapchain_vsync_ != vsync) {
    const HRESULT remade = Remake(vsync);
    if (remade != S_OK) return remade;
  }
  uint32_t index = 0;
  VkResult acquired = vkAcquireNextImageKHR(vk, swapchain_, ACQUIRE_TIMEOUT_NS, VK_NULL_HANDLE,
                                            acquired_, &index);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    const HRESULT remade = Remake(vsync);
    if (remade != S_OK) return remade;
    acquired = vkAcquireNextImageKHR(vk, swapchain_, ACQUIRE_TIMEOUT_NS, VK_NULL_HANDLE, acquired_,
                                     &index);
  }
  if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) return Failed(acquired);
  // Signalled by the driver's own work once the image is free.
  VkResult ready = device_->WaitFence(acquired_);
  if (ready != VK_SUCCESS) return Failed(ready);
  vkResetFences(vk, 1, &acquired_);

  ResourceImpl* source = buffers_[current_].get();
  vkResetCommandBuffer(cmd_, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd_, &begin);
  VkImageMemoryBarrier2 to_copy[2]{};
  for (auto& b : to_copy) {
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  }
  // The frame's writes to the buffer, then the swap image made writable.
  to_copy[0].srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  to_copy[0].dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
  to_copy[0].oldLayout = to_copy[0].newLayout = VK_IMAGE_LAYOUT_GENERAL;
  to_copy[0].image = source->image();
  to_copy[1].dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  to_copy[1].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  to_copy[1].newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_copy[1].image = images_[index];
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 2;
  dependency.pImageMemoryBarriers = to_copy;
  vkCmdPipelineBarrier2(cmd_, &dependency);
  const bool same_size =
      extent_.width == desc_.BufferDesc.Width && extent_.height == desc_.BufferDesc.Height;
  if (same_size && image_format_ == source->vk_format()) {
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.extent = {extent_.width, extent_.height, 1};
    vkCmdCopyImage(cmd_, source->image(), VK_IMAGE_LAYOUT_GENERAL, images_[index],
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  } else {
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {static_cast<int32_t>(desc_.BufferDesc.Width),
                          static_cast<int32_t>(desc_.BufferDesc.Height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {static_cast<int32_t>(extent_.width),
                          static_cast<int32_t>(extent_.height), 1};
    vkCmdBlitImage(cmd_, source->image(), VK_IMAGE_LAYOUT_GENERAL, images_[index],
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
  }
  VkImageMemoryBarrier2 to_present = to_copy[1];
  to_present.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  to_present.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  to_present.dstStageMask = VK_PIPELINE_STAGE_2_NONE;
  to_present.dstAccessMask = 0;
  to_present.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &to_present;
  vkCmdPipelineBarrier2(cmd_, &dependency);
  vkEndCommandBuffer(cmd_);

  VkCommandBufferSubmitInfo cmd_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cmd_info.commandBuffer = cmd_;
  VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  signal.semaphore = done_[index];
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &cmd_info;
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal;
  VkResult submitted = device_->Submit(submit, copied_);
  if (submitted != VK_SUCCESS) return Failed(submitted);
  copy_pending_ = true;

  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &done_[index];
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &index;
  VkResult presented = device_->Present(present);
  if (presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR) {
    // Made again at the window's new size for the next present.
    if (presented == VK_SUBOPTIMAL_KHR) Remake(vsync);
    return S_OK;
  }
  if (presented == VK_ERROR_OUT_OF_DATE_KHR) {
    // Not shown; made again for the next present.
    const HRESULT remade = Remake(vsync);
    return remade == DXGI_ERROR_INVALID_CALL ? remade : DXGI_ERROR_DRIVER_INTERNAL_ERROR;
  }
  return Failed(presented);
}

HRESULT SwapChainImpl::Present(UINT sync_interval, UINT) {
  if (sync_interval > 4) return DXGI_ERROR_INVALID_CALL;
  if (device_->lost()) return DXGI_ERROR_DEVICE_REMOVED;
  CheckResourceState(buffers_[current_].get(), D3D12_RESOURCE_STATE_PRESENT, "Present");
  ++presents_;
  HRESULT result = S_OK;
  if (surface_ != VK_NULL_HANDLE || surface_lost_) {
    result = Show(sync_interval > 0);
    if (result == S_OK) ++shown_;
    if (surface_lost_) {
      // Nothing paces the frames any more: at most the refresh rate, so that a
      // program that goes on does not spin.
      const DXGI_RATIONAL rate = desc_.BufferDesc.RefreshRate;
      const double hz =
          rate.Numerator != 0 && rate.Denominator != 0
              ? static_cast<double>(rate.Numerator) / rate.Denominator
              : 60.0;
      std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / std::max(hz, 1.0)));
    }
  }
  current_ = (current_ + 1) % static_cast<UINT>(buffers_.size());
  return device_->lost() ? DXGI_ERROR_DEVICE_REMOVED : result;
}

HRESULT SwapChainImpl::GetBuffer(UINT buffer, REFIID riid, void** surface) {
  if (surface) *surface = nullptr;
  if (buffer >= buffers_.size()) return DXGI_ERROR_INVALID_CALL;
  return Hand(buffers_[buffer], riid, surface);
}

SwapChainImpl::~SwapChainImpl() {
  if (device_ == nullptr) return;
  if (surface_ != VK_NULL_HANDLE) DestroySwapchain();
  DestroyPresentObjects();
  if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(device_->instance(), surface_, nullptr);
}

}  // namespace

HRESULT FactoryImpl::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                     IDXGISwapChain** swap_chain) {
  if (swap_chain == nullptr) return DXGI_ERROR_INVALID_CALL;
  *swap_chain = nullptr;
  if (device == nullptr || desc == nullptr) return DXGI_ERROR_INVALID_CALL;
  ID3D12CommandQueue* queue = nullptr;
  if (FAILED(device->QueryInterface(IID_PPV_ARGS(&queue)))) return DXGI_ERROR_INVALID_CALL;
  auto queue_ref = Ref<ID3D12CommandQueue>::Adopt(queue);
  auto* impl = dynamic_cast<QueueImpl*>(queue);
  if (impl == nullptr || impl->GetDesc().Type != D3D12_COMMAND_LIST_TYPE_DIRECT) {
    return DXGI_ERROR_INVALID_CALL;
  }
  Ref<SwapChainImpl> created;
  HRESULT hr = SwapChainImpl::Create(this, impl, *desc, &created);
  if (FAILED(hr)) return hr;
  *swap_chain = created.Detach();
  return S_OK;
}

HRESULT FactoryImpl::MakeWindowAssociation(HWND window, UINT flags) {
  if (flags & ~(DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN)) {
    return DXGI_ERROR_INVALID_CALL;
  }
  association_window_ = window;
  association_flags_ = flags;
  return S_OK;
}

HRESULT FactoryImpl::GetWindowAssociation(HWND* window) {
  if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
  *window = association_window_;
  return S_OK;
}

}  // namespace d3d12_impl

namespace d3d12::testing {

UINT WindowAssociationFlags(IDXGIFactory* factory) {
  auto* impl = factory ? dynamic_cast<d3d12_impl::FactoryImpl*>(factory) : nullptr;
  return impl ? impl->association_flags() : 0;
}

bool SwapChainHasSurface(IDXGISwapChain* swap_chain) {
  auto* impl = swap_chain ? dynamic_cast<d3d12_impl::SwapChainImpl*>(swap_chain) : nullptr;
  return impl && impl->has_surface();
}

UINT SwapChainFramesShown(IDXGISwapChain* swap_chain) {
  auto* impl = swap_chain ? dynamic_cast<d3d12_impl::SwapChainImpl*>(swap_chain) : nullptr;
  return impl ? impl->shown() : 0;
}

}  // namespace d3d12::testing
