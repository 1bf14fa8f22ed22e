// Host-visible memory for upload-heap buffers, taken from a few large mapped
// blocks and given back when the buffer is released, so that making an
// upload buffer (every blocking upload makes one) allocates no Vulkan memory.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace d3d12_impl {

class DeviceImpl;

class UploadPool {
 public:
  struct Range {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void* mapped = nullptr;
    int block = -1;
  };

  explicit UploadPool(DeviceImpl* device) : device_(device) {}
  ~UploadPool();
  UploadPool(const UploadPool&) = delete;
  UploadPool& operator=(const UploadPool&) = delete;

  // A mapped range that fits the requirements; false when no memory could
  // be had. Its contents are whatever the range held before.
  bool Allocate(const VkMemoryRequirements& requirements, Range* out);
  void Free(const Range& range);

  // Vulkan allocations made so far, for tests.
  int allocations() const { return allocations_; }

  // Blocks are this large unless one request needs more.
  static constexpr VkDeviceSize BLOCK_SIZE = 8ull << 20;

 private:
  struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint8_t* mapped = nullptr;
    VkDeviceSize size = 0;
    std::uint32_t type = 0;
    // Free ranges by offset, merged with their neighbours when given back.
    std::map<VkDeviceSize, VkDeviceSize> free;
    bool dedicated = false;
  };
  // The index of a new block, or -1.
  int AllocateBlock(VkDeviceSize size, std::uint32_t type, bool dedicated);
  static bool TakeFrom(Block& block, VkDeviceSize size, VkDeviceSize alignment,
                       VkDeviceSize* offset);

  DeviceImpl* device_;
  std::mutex mutex_;
  std::vector<Block> blocks_;
  int allocations_ = 0;
};

}  // namespace d3d12_impl
