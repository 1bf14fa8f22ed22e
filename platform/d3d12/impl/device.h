// The Direct3D 12 device over a Vulkan device, and the base of the objects
// made on it.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/impl/com_object.h"
#include "platform/d3d12/impl/instance.h"
#include "platform/d3d12/impl/upload_pool.h"

namespace d3d12_impl {

class ResourceImpl;
class DrawSupport;

// Gives tests the name an object was given.
class NamedObject {
 public:
  virtual ~NamedObject() = default;
  const std::string& name() const { return name_; }

 protected:
  std::string name_;
};

class DeviceImpl final : public ComObject<ID3D12Device, ID3D12Object, IUnknown>,
                         public NamedObject {
 public:
  // Null when the Vulkan device cannot be made.
  static Ref<DeviceImpl> Create(std::shared_ptr<Instance> instance,
                                VkPhysicalDevice physical_device);
  // Whether the physical device has what the stand-in needs.
  static bool Supports(VkPhysicalDevice physical_device, uint32_t* queue_family);
  ~DeviceImpl() override;

  // ID3D12Object
  HRESULT SetName(LPCWSTR name) override;
  // ID3D12Device
  UINT GetNodeCount() override { return 1; }
  HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid,
                             void** queue) override;
  HRESULT CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                 void** allocator) override;
  HRESULT CreateCommandList(UINT node_mask, D3D12_COMMAND_LIST_TYPE type,
                            ID3D12CommandAllocator* allocator, ID3D12PipelineState* initial_state,
                            REFIID riid, void** list) override;
  HRESULT CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid,
                               void** heap) override;
  UINT GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) override;
  void CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void CreateShaderResourceView(ID3D12Resource* resource,
                                const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                 const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                 D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                              D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                              D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap_properties,
                                  D3D12_HEAP_FLAGS heap_flags, const D3D12_RESOURCE_DESC* desc,
                                  D3D12_RESOURCE_STATES initial_state,
                                  const D3D12_CLEAR_VALUE* optimized_clear_value, REFIID riid,
                                  void** resource) override;
  HRESULT CreateFence(UINT64 initial_value, D3D12_FENCE_FLAGS flags, REFIID riid,
                      void** fence) override;
  HRESULT GetDeviceRemovedReason() override {
    return lost_ ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
  }
  void GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first_subresource,
                             UINT num_subresources, UINT64 base_offset,
                             D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* num_rows,
                             UINT64* row_size_in_bytes, UINT64* total_bytes) override;

  // ---- For the stand-in's own objects ----
  VkDevice vk() const { return device_; }
  VkPhysicalDevice physical_device() const { return physical_device_; }
  uint32_t queue_family() const { return queue_family_; }
  // Submits under the lock that guards the one Vulkan queue. Nothing is
  // submitted to a lost device; a submission that fails removes the device.
  VkResult Submit(const VkSubmitInfo2& submit, VkFence fence = VK_NULL_HANDLE);
  // Keeps a loss that a Vulkan call reports: the device stays removed, and
  // waits on it return at once from then on, as the GPU will finish nothing.
  VkResult Checked(VkResult result);
  bool lost() const { return lost_; }
  // Test hook: the next submission reports the device lost.
  void LoseAtNextSubmit() { lose_at_next_submit_ = true; }
  // Test hook: the fence and semaphore waits under way on this device.
  int WaitsUnderWay() const { return waits_under_way_; }
  // Waits for a timeline semaphore to reach the value, or a fence to be
  // signalled; VK_ERROR_DEVICE_LOST at once on a lost device, and within a
  // fraction of a second when the device is found lost during the wait.
  VkResult WaitTimeline(VkSemaphore semaphore, UINT64 value, UINT64 timeout_ns);
  VkResult WaitFence(VkFence fence);
  // Index of a memory type with the flags (the preferred ones if possible), or -1.
  int FindMemoryType(uint32_t type_bits, VkMemoryPropertyFlags required,
                     VkMemoryPropertyFlags preferred) const;
  // Runs a short command sequence at once and waits for it.
  bool RunNow(void (*record)(VkCommandBuffer, void*), void* context);

  // GPU virtual addresses: ranges handed to buffers and resolved back.
  D3D12_GPU_VIRTUAL_ADDRESS ReserveAddresses(UINT64 size, ResourceImpl* owner);
  void ReleaseAddresses(D3D12_GPU_VIRTUAL_ADDRESS base);
  // The resource whose range holds the address, and the offset into it; null when none.
  ResourceImpl* ResolveAddress(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64* offset);

  // Resources by serial number, so that descriptors never hold dangling pointers.
  uint64_t RegisterResource(ResourceImpl* resource);
  void UnregisterResource(uint64_t serial);
  ResourceImpl* FindResource(uint64_t serial);

  PFN_vkCmdPushDescriptorSetKHR push_descriptor_set() const { return push_descriptor_set_; }
  VkInstance instance() const { return instance_->handle(); }
  // Presents under the queue's lock.
  VkResult Present(const VkPresentInfoKHR& present);
  // Waits until the Vulkan queue has nothing left to do. A host wait on a
  // semaphore can return while the driver is still signalling it, so
  // synchronisation objects are destroyed only after this.
  void WaitQueueIdle();
  // Samplers, image defaults and the like that drawing needs.
  DrawSupport& draw_support();
  // Memory of upload-heap buffers.
  UploadPool& upload_pool() { return *upload_pool_; }
  HRESULT CreateRootSignature(UINT node_mask, const void* blob, SIZE_T blob_length, REFIID riid,
                              void** root_signature) override;
  HRESULT CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                      void** pipeline_state) override;
  HRESULT CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                     void** pipeline_state) override;
  const VkPhysicalDeviceLimits& limits() const { return limits_; }
  // Whether shader modules may keep their HLSL semantic decorations.
  bool takes_hlsl_decorations() const { return hlsl_decorations_; }

 private:
  DeviceImpl() = default;
  // Runs `wait` (taking a time-out in nanoseconds) in slices until it ends
  // otherwise than by its time-out, the time-out passes or the device is lost.
  template <class Wait>
  VkResult WaitInSlices(UINT64 timeout_ns, Wait wait);

  std::shared_ptr<Instance> instance_;
  VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t queue_family_ = 0;
  std::mutex queue_mutex_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> lose_at_next_submit_{false};
  std::atomic<int> waits_under_way_{0};
  VkPhysicalDeviceMemoryProperties memory_properties_{};
  VkPhysicalDeviceLimits limits_{};
  PFN_vkCmdPushDescriptorSetKHR push_descriptor_set_ = nullptr;
  bool hlsl_decorations_ = false;

  std::mutex immediate_mutex_;
  VkCommandPool immediate_pool_ = VK_NULL_HANDLE;
  VkFence immediate_fence_ = VK_NULL_HANDLE;

  std::mutex registry_mutex_;
  struct AddressRange {
    UINT64 size;
    ResourceImpl* owner;
  };
  std::map<D3D12_GPU_VIRTUAL_ADDRESS, AddressRange> address_ranges_;
  D3D12_GPU_VIRTUAL_ADDRESS next_address_ = 0x100000000ull;
  std::unordered_map<uint64_t, ResourceImpl*> resources_;
  uint64_t next_serial_ = 1;

  std::unique_ptr<UploadPool> upload_pool_;
  std::mutex draw_support_mutex_;
  std::unique_ptr<DrawSupport> draw_support_;
};

// Implements ID3D12Object and ID3D12DeviceChild; holds a reference on the
// device, so that the device lives until its last child is released.
template <class... Interfaces>
class DeviceChild : public ComObject<Interfaces...>, public NamedObject {
 public:
  explicit DeviceChild(DeviceImpl* device) : device_(Ref<DeviceImpl>::Share(device)) {}

  HRESULT SetName(LPCWSTR name) override {
    name_ = ToUtf8(name);
    return S_OK;
  }
  HRESULT GetDevice(REFIID riid, void** device) override { return Hand(device_, riid, device); }
  DeviceImpl* device() const { return device_.get(); }

 protected:
  Ref<DeviceImpl> device_;
};

}  // namespace d3d12_impl
