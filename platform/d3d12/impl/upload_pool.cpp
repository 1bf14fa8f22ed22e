/*
 * Hands out sub-ranges of host-visible, host-coherent Vulkan memory that stay mapped for as long
 * as their block lives. Allocate first searches the shared blocks with the same memory type, first
 * fit. If none has room, it creates either a shared block of BLOCK_SIZE or a dedicated block sized
 * to the request. Each shared block keeps a map of free ranges, offset to length: TakeFrom carves
 * ranges out of it and Free merges them back. A Range records its block index and memory, so Free
 * can find its block and ignore stale ranges. One mutex guards blocks_ in Allocate and Free.
 */
#include "platform/d3d12/impl/upload_pool.h"

#include <iterator>

#include "platform/d3d12/impl/device.h"
#include "platform/d3d12/testing.h"

namespace d3d12_impl {

// Slots emptied by giving back a dedicated block hold no memory and are skipped.
UploadPool::~UploadPool() {
  for (Block& block : blocks_) {
    if (block.memory == VK_NULL_HANDLE) continue;
    vkUnmapMemory(device_->vk(), block.memory);
    vkFreeMemory(device_->vk(), block.memory, nullptr);
  }
}

// First fit in offset order, with the start rounded up to the alignment. Example: a free entry
// {10:200}, size 50 and alignment 16 give start 16, leaving {10:6} and {66:144}.
bool UploadPool::TakeFrom(Block& block, VkDeviceSize size, VkDeviceSize alignment,
                          VkDeviceSize* offset) {
  for (auto it = block.free.begin(); it != block.free.end(); ++it) {
    const VkDeviceSize start = (it->first + alignment - 1) / alignment * alignment;
    const VkDeviceSize end = it->first + it->second;
    if (start + size > end) continue;
    const VkDeviceSize before = start - it->first;
    const VkDeviceSize after = end - (start + size);
    if (before > 0) {
      it->second = before;
    } else {
      block.free.erase(it);
    }
    // The new key lies past the entry just shrunk or erased, so it does not overwrite another
    // entry.
    if (after > 0) block.free[start + size] = after;
    *offset = start;
    return true;
  }
  return false;
}

// Returns the slot index, or -1 when allocating or mapping fails. A failed map frees the memory
// again, so no block is left half made.
int UploadPool::AllocateBlock(VkDeviceSize size, std::uint32_t type, bool dedicated) {
  Block block;
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = size;
  info.memoryTypeIndex = type;
  if (vkAllocateMemory(device_->vk(), &info, nullptr, &block.memory) != VK_SUCCESS) return -1;
  void* mapped = nullptr;
  if (vkMapMemory(device_->vk(), block.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    vkFreeMemory(device_->vk(), block.memory, nullptr);
    return -1;
  }
  // Counts only blocks that were created successfully; the testing hook UploadMemoryAllocations
  // reports this count.
  ++allocations_;
  block.mapped = static_cast<std::uint8_t*>(mapped);
  block.size = size;
  block.type = type;
  block.dedicated = dedicated;
  block.free[0] = size;
  // A slot of a block given back earlier is used again.
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].memory == VK_NULL_HANDLE) {
      blocks_[i] = std::move(block);
      return static_cast<int>(i);
    }
  }
  blocks_.push_back(std::move(block));
  return static_cast<int>(blocks_.size() - 1);
}

bool UploadPool::Allocate(const VkMemoryRequirements& requirements, Range* out) {
  const VkMemoryPropertyFlags host =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  const int found = device_->FindMemoryType(requirements.memoryTypeBits, host, host);
  // Requests that no host-visible, coherent type can hold, and empty requests, are refused before
  // the lock is taken.
  if (found < 0 || requirements.size == 0) return false;
  const auto type = static_cast<std::uint32_t>(found);
  const VkDeviceSize alignment = requirements.alignment > 0 ? requirements.alignment : 1;
  std::lock_guard<std::mutex> lock(mutex_);
  auto take = [&](int index) {
    Block& block = blocks_[index];
    VkDeviceSize offset = 0;
    if (block.memory == VK_NULL_HANDLE || block.type != type ||
        !TakeFrom(block, requirements.size, alignment, &offset)) {
      return false;
    }
    *out = {block.memory, offset, requirements.size, block.mapped + offset, index};
    return true;
  };
  // Dedicated blocks hold exactly one range, so the search skips them.
  for (int i = 0; i < static_cast<int>(blocks_.size()); ++i) {
    if (!blocks_[i].dedicated && take(i)) return true;
  }
  // A request larger than half a block gets memory of its own, returned to
  // Vulkan when it is given back, so the shared blocks stay small.
  const bool dedicated = requirements.size > BLOCK_SIZE / 2;
  const int index = AllocateBlock(dedicated ? requirements.size : BLOCK_SIZE, type, dedicated);
  return index >= 0 && take(index);
}

void UploadPool::Free(const Range& range) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A range whose slot is out of bounds, or whose slot now holds other memory, is ignored.
  if (range.block < 0 || range.block >= static_cast<int>(blocks_.size())) return;
  Block& block = blocks_[range.block];
  if (block.memory != range.memory) return;
  // A dedicated block goes back to Vulkan whole, and its slot is reset so AllocateBlock can reuse
  // it.
  if (block.dedicated) {
    vkUnmapMemory(device_->vk(), block.memory);
    vkFreeMemory(device_->vk(), block.memory, nullptr);
    block = Block();
    return;
  }
  // Merges the range with free neighbours that touch it. Example: with {0:64} and {128:64} free,
  // freeing offset 64, size 64 leaves a single {0:192}.
  auto next = block.free.lower_bound(range.offset);
  VkDeviceSize start = range.offset;
  VkDeviceSize size = range.size;
  if (next != block.free.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      size += previous->second;
      block.free.erase(previous);
    }
  }
  if (next != block.free.end() && start + size == next->first) {
    size += next->second;
    block.free.erase(next);
  }
  block.free[start] = size;
}

}  // namespace d3d12_impl

namespace d3d12::testing {

// A device this implementation did not create reports 0.
int UploadMemoryAllocations(ID3D12Device* device) {
  auto* impl = dynamic_cast<d3d12_impl::DeviceImpl*>(device);
  return impl ? impl->upload_pool().allocations() : 0;
}

}  // namespace d3d12::testing
