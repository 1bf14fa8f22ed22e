/*
 * Creates Direct3D 12 buffers and textures as Vulkan buffers and images, each with its own
 * dedicated memory, except upload buffers, which take a range of the device's upload pool. Create
 * copies the description and starting state, then dispatches on the dimension to CreateBuffer or
 * CreateImage. Only after that succeeds does it register the resource with the device, which
 * returns the serial the destructor later uses to unregister it. Both creation paths allocate
 * through BindMemory, and then either reserve GPU addresses or record an image layout change on
 * the device. The destructor undoes whatever was set, and Map and the subresource helpers read the
 * state creation left behind.
 */
#include <algorithm>
#include <cstring>

#include "platform/d3d12/impl/objects.h"

namespace d3d12_impl {

// Counts resources that finished creation. Create increments it after registration, and the
// destructor decrements it only for resources holding a serial, so failed creations leave it
// unchanged.
std::atomic<int> ResourceImpl::live_count_{0};

namespace {

// Accepts only plain row-major buffer descriptions: a positive width, every other dimension and
// the sample count 1, no format, zero or default alignment, and no render-target or depth-stencil
// flag. Other flags pass through.
bool ValidBufferDesc(const D3D12_RESOURCE_DESC& d) {
  return d.Width > 0 && d.Height == 1 && d.DepthOrArraySize == 1 && d.MipLevels == 1 &&
         d.Format == DXGI_FORMAT_UNKNOWN && d.SampleDesc.Count == 1 && d.SampleDesc.Quality == 0 &&
         d.Layout == D3D12_TEXTURE_LAYOUT_ROW_MAJOR &&
         (d.Alignment == 0 || d.Alignment == D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT) &&
         !(d.Flags &
           (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL));
}

// Counts the levels of a full mip chain by halving the largest extent until it reaches 1. Example:
// width 256, height 100, depth 1 gives largest 256, halved eight times, so 9 levels; a 1x1x1
// texture gives 1.
UINT FullMipCount(UINT64 width, UINT height, UINT depth) {
  UINT64 largest = std::max<UINT64>(std::max<UINT64>(width, height), depth);
  UINT count = 1;
  while (largest > 1) {
    largest >>= 1;
    ++count;
  }
  return count;
}

// Passed to RecordLayoutInit through RunNow's untyped context pointer.
struct LayoutInit {
  VkImage image;
  VkImageAspectFlags aspects;
};

// Images live in the general layout, so every later use is legal without
// tracking layouts per command list.
void RecordLayoutInit(VkCommandBuffer cmd, void* context) {
  auto* init = static_cast<LayoutInit*>(context);
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  // No source stage is needed because the image is new, and the UNDEFINED old layout lets existing
  // contents be discarded. Every later command waits for the transition and may read or write. The
  // range covers all mips and layers, so no subresource keeps the undefined layout.
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = init->image;
  barrier.subresourceRange = {init->aspects, 0, VK_REMAINING_MIP_LEVELS, 0,
                              VK_REMAINING_ARRAY_LAYERS};
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}

}  // namespace

// Fills the description, heap type, tracked state and optional clear value first, because
// CreateBuffer and CreateImage read these members. Dimensions other than buffer and the three
// texture kinds keep E_INVALIDARG. On failure the partly built resource is dropped with the local
// reference and *out is left untouched.
HRESULT ResourceImpl::Create(DeviceImpl* device, const D3D12_HEAP_PROPERTIES& heap,
                             const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES initial_state,
                             const D3D12_CLEAR_VALUE* clear_value, Ref<ResourceImpl>* out) {
  auto resource = Ref<ResourceImpl>::Adopt(new ResourceImpl(device));
  resource->desc_ = desc;
  resource->heap_type_ = heap.Type;
  resource->tracked_state_ = initial_state;
  if (clear_value) resource->clear_value_ = *clear_value;
  HRESULT hr = E_INVALIDARG;
  if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    hr = resource->CreateBuffer(heap);
  } else if (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D ||
             desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D ||
             desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D) {
    // Textures live on the default heap only, as with Direct3D's standard heaps.
    hr = heap.Type == D3D12_HEAP_TYPE_DEFAULT ? resource->CreateImage() : E_INVALIDARG;
  }
  if (FAILED(hr)) return hr;
  // Registration comes only after success, and the destructor unregisters only when serial_ is
  // non-zero.
  resource->serial_ = device->RegisterResource(resource.get());
  ++live_count_;
  *out = std::move(resource);
  return S_OK;
}

// Allocates one block of exactly the required size, from the memory type the device picks using
// the allowed type bits and the required and preferred flags; callers bind at offset 0. A negative
// type means no type fits. memory_ is reset after a failed allocation so the destructor does not
// free it.
HRESULT ResourceImpl::BindMemory(VkMemoryRequirements requirements, VkMemoryPropertyFlags required,
                                 VkMemoryPropertyFlags preferred) {
  int type = device_->FindMemoryType(requirements.memoryTypeBits, required, preferred);
  if (type < 0) return E_OUTOFMEMORY;
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = static_cast<uint32_t>(type);
  if (vkAllocateMemory(device_->vk(), &info, nullptr, &memory_) != VK_SUCCESS) {
    memory_ = VK_NULL_HANDLE;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ResourceImpl::CreateBuffer(const D3D12_HEAP_PROPERTIES& heap) {
  if (!ValidBufferDesc(desc_)) return E_INVALIDARG;
  // Default-heap buffers need no property flags and prefer device-local memory. Upload and
  // readback buffers must be host visible and coherent, so their mapping needs no flushes, and
  // readback ones also prefer cached memory for CPU reads.
  VkMemoryPropertyFlags required = 0;
  VkMemoryPropertyFlags preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  switch (heap.Type) {
    case D3D12_HEAP_TYPE_DEFAULT:
      break;
    case D3D12_HEAP_TYPE_UPLOAD:
      // Direct3D keeps upload buffers readable by the GPU for their whole life.
      if (tracked_state_ != D3D12_RESOURCE_STATE_GENERIC_READ) return E_INVALIDARG;
      required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      preferred = required;
      break;
    case D3D12_HEAP_TYPE_READBACK:
      if (tracked_state_ != D3D12_RESOURCE_STATE_COPY_DEST) return E_INVALIDARG;
      required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      preferred = required | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
      break;
    default:
      return E_INVALIDARG;
  }
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = desc_.Width;
  // Every buffer usage is enabled, so any later view, binding or copy of the buffer is legal
  // whatever its heap.
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
               VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
               VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
               VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device_->vk(), &info, nullptr, &buffer_) != VK_SUCCESS) {
    buffer_ = VK_NULL_HANDLE;
    return E_OUTOFMEMORY;
  }
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device_->vk(), buffer_, &requirements);
  if (heap.Type == D3D12_HEAP_TYPE_UPLOAD) {
    // Upload buffers come and go with every blocking upload: their memory
    // is a range of the device's pool, already mapped. Direct3D leaves its
    // contents undefined, so it is not cleared.
    if (!device_->upload_pool().Allocate(requirements, &upload_range_)) return E_OUTOFMEMORY;
    if (vkBindBufferMemory(device_->vk(), buffer_, upload_range_.memory, upload_range_.offset) !=
        VK_SUCCESS) {
      return E_OUTOFMEMORY;
    }
    // The pool range is already mapped, so mapped_ points into it and memory_ stays null; the
    // destructor hands the range back to the pool instead of freeing memory.
    mapped_ = upload_range_.mapped;
    address_ = device_->ReserveAddresses(desc_.Width, this);
    return S_OK;
  }
  HRESULT hr = BindMemory(requirements, required, preferred);
  if (FAILED(hr)) return hr;
  if (vkBindBufferMemory(device_->vk(), buffer_, memory_, 0) != VK_SUCCESS) return E_OUTOFMEMORY;
  // Only readback buffers reach this mapping, since upload buffers returned above. Default-heap
  // buffers keep mapped_ null, so Map on them fails. The mapping lasts until the destructor.
  if (heap.Type != D3D12_HEAP_TYPE_DEFAULT &&
      vkMapMemory(device_->vk(), memory_, 0, VK_WHOLE_SIZE, 0, &mapped_) != VK_SUCCESS) {
    return E_OUTOFMEMORY;
  }
  // Direct3D leaves new memory undefined; zeros make read-backs reproducible.
  if (mapped_ != nullptr) std::memset(mapped_, 0, desc_.Width);
  // Reserves a GPU address range of the buffer's width, tied to this resource; the destructor
  // releases it.
  address_ = device_->ReserveAddresses(desc_.Width, this);
  return S_OK;
}

HRESULT ResourceImpl::CreateImage() {
  FormatInfo format = GetFormatInfo(desc_.Format);
  // Rejects unknown formats, empty extents, multisampling, any layout other than unknown, and
  // widths that do not fit Vulkan's 32-bit extent.
  if (format.vk == VK_FORMAT_UNDEFINED || desc_.Width == 0 || desc_.Height == 0 ||
      desc_.DepthOrArraySize == 0 || desc_.SampleDesc.Count != 1 ||
      desc_.Layout != D3D12_TEXTURE_LAYOUT_UNKNOWN || desc_.Width > UINT32_MAX) {
    return E_INVALIDARG;
  }
  const bool depth_stencil = desc_.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
  const bool render_target = desc_.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  // A depth-stencil texture needs a depth format and cannot also be a render target. A render
  // target of a depth family is allowed only in the typeless form, which becomes a colour image
  // below. Depth-stencil targets must be 2D.
  if (depth_stencil && (!format.depth || render_target)) return E_INVALIDARG;
  if (render_target && format.depth && !format.typeless) return E_INVALIDARG;
  if (desc_.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D && depth_stencil) return E_INVALIDARG;

  // A 3D texture uses DepthOrArraySize as its depth, with one layer; 1D and 2D textures use it as
  // the layer count. Example: a 2D array of 6 gives depth 1 and 6 layers.
  const UINT depth =
      desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? desc_.DepthOrArraySize : 1;
  const UINT layers =
      desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? 1 : desc_.DepthOrArraySize;
  // Zero mip levels asks for a full chain. desc_ is updated so that subresource_count and
  // SplitSubresource see the real count.
  if (desc_.MipLevels == 0) {
    desc_.MipLevels = static_cast<UINT16>(FullMipCount(desc_.Width, desc_.Height, depth));
  }

  // A depth family is a depth image when it may be a depth target, or when
  // its format is a depth format itself; otherwise a colour image.
  const bool is_depth =
      depth_stencil || (format.depth && !format.typeless && format.vk == format.depth_vk);
  // Depth images take the family's depth format and the depth aspect, plus stencil when the format
  // has one; colour images keep format.vk.
  vk_format_ = is_depth ? format.depth_vk : format.vk;
  aspects_ = is_depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  if (is_depth && format.stencil) aspects_ |= VK_IMAGE_ASPECT_STENCIL_BIT;

  VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                            VK_IMAGE_USAGE_SAMPLED_BIT;
  if (render_target) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (depth_stencil) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  if (desc_.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) {
    // Unordered access is refused on depth images, since storage usage is added only to colour
    // images.
    if (is_depth) return E_INVALIDARG;
    usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  }

  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D   ? VK_IMAGE_TYPE_1D
                   : desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? VK_IMAGE_TYPE_3D
                                                                           : VK_IMAGE_TYPE_2D;
  info.format = vk_format_;
  info.extent = {static_cast<uint32_t>(desc_.Width), desc_.Height, depth};
  info.mipLevels = desc_.MipLevels;
  info.arrayLayers = layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Typeless colour images take views of the other formats of their family.
  if (format.typeless && !is_depth) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;

  VkImageFormatProperties properties;
  // Extents, mip counts and layer counts beyond what the device supports for this format, type,
  // tiling, usage and flags are reported as invalid arguments before any image is created.
  if (vkGetPhysicalDeviceImageFormatProperties(device_->physical_device(), info.format,
                                               info.imageType, info.tiling, info.usage, info.flags,
                                               &properties) != VK_SUCCESS ||
      info.mipLevels > properties.maxMipLevels || info.arrayLayers > properties.maxArrayLayers ||
      info.extent.width > properties.maxExtent.width ||
      info.extent.height > properties.maxExtent.height) {
    return E_INVALIDARG;
  }
  if (vkCreateImage(device_->vk(), &info, nullptr, &image_) != VK_SUCCESS) {
    image_ = VK_NULL_HANDLE;
    return E_OUTOFMEMORY;
  }
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_->vk(), image_, &requirements);
  // Images accept any memory type and prefer device-local memory.
  HRESULT hr = BindMemory(requirements, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (FAILED(hr)) return hr;
  if (vkBindImageMemory(device_->vk(), image_, memory_, 0) != VK_SUCCESS) return E_OUTOFMEMORY;
  // init lives on this stack frame, so the barrier must be recorded before RunNow returns. A false
  // return is reported as out of memory.
  LayoutInit init{image_, aspects_};
  if (!device_->RunNow(&RecordLayoutInit, &init)) return E_OUTOFMEMORY;
  return S_OK;
}

// Tears down in dependency order. It unregisters and releases addresses, destroys views before
// their buffer or image, unmaps before freeing, and destroys the buffer or image before its memory
// or pool range is given back. Each step checks its own handle, so a resource whose creation
// stopped part way is also torn down.
ResourceImpl::~ResourceImpl() {
  if (serial_ != 0) {
    device_->UnregisterResource(serial_);
    --live_count_;
  }
  if (address_ != 0) device_->ReleaseAddresses(address_);
  DestroyViews();
  VkDevice vk = device_->vk();
  if (mapped_ != nullptr && memory_ != VK_NULL_HANDLE) vkUnmapMemory(vk, memory_);
  if (buffer_ != VK_NULL_HANDLE) vkDestroyBuffer(vk, buffer_, nullptr);
  if (upload_range_.memory != VK_NULL_HANDLE) device_->upload_pool().Free(upload_range_);
  if (image_ != VK_NULL_HANDLE) vkDestroyImage(vk, image_, nullptr);
  if (memory_ != VK_NULL_HANDLE) vkFreeMemory(vk, memory_, nullptr);
}

// Hands out the persistent mapping for subresource 0 only, and the read range is ignored.
// Default-heap buffers and textures have no mapping and fail, with *data cleared.
HRESULT ResourceImpl::Map(UINT subresource, const D3D12_RANGE*, void** data) {
  if (subresource != 0 || mapped_ == nullptr) {
    if (data) *data = nullptr;
    return E_INVALIDARG;
  }
  if (data) *data = mapped_;
  return S_OK;
}

void ResourceImpl::Unmap(UINT, const D3D12_RANGE*) {
  // The memory stays mapped for the resource's life, and it is coherent.
}

// A texture has mip levels times layers times planes subresources, where a 3D texture counts one
// layer. Example: a 2D array of 6 with 10 mips and one plane gives 60.
UINT ResourceImpl::subresource_count() const {
  if (is_buffer()) return 1;
  UINT layers = desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? 1 : desc_.DepthOrArraySize;
  return desc_.MipLevels * layers * PlaneCount(desc_.Format);
}

// Inverts the subresource order in which the mip varies fastest, then the layer, then the plane.
// Example: 10 mips, 6 layers and index 23 give mip 3, slice 2, plane 0. At least one mip is
// assumed so the divisions never divide by zero.
void ResourceImpl::SplitSubresource(UINT index, UINT* mip, UINT* slice, UINT* plane) const {
  UINT layers = desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? 1 : desc_.DepthOrArraySize;
  UINT mips = std::max<UINT>(1, desc_.MipLevels);
  *mip = index % mips;
  *slice = (index / mips) % layers;
  *plane = index / (mips * layers);
}

}  // namespace d3d12_impl
