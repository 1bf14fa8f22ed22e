// Creating, filling and reading back buffers through the Direct3D 12 stand-in
// against the same work written directly in Vulkan, in wall time with the
// GPU's work and the waits included. The stand-in's overhead is their ratio,
// printed at the end of the run.
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/d3d12_bench_queue.h"
#include "bench/peers.h"
#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/d3dx12.h"

namespace {

// 256 KiB (262,144 bytes), the size of each of the three buffers per round in both benchmarks.
constexpr std::uint64_t BUFFER_BYTES = 256 * 1024;

void Fill(std::uint8_t* data, std::uint64_t size, std::uint8_t seed) {
  // Byte i holds (i × 31 + seed) mod 256; for the last byte, i = 262,143, that is 225 + seed, so
  // seed 1 expects 226.
  for (std::uint64_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + seed);
}

// Per round: an upload buffer filled by the CPU, a default buffer, a readback
// buffer; copies upload -> default -> readback; wait; check; release.
void BM_D3D12StandInBufferRoundTrip(benchmark::State& state) {
  // Device, queue, list and fence are made once here; only the buffers are made and released
  // inside the timed loop.
  bench::StandInQueue gpu_queue;
  if (!gpu_queue.Create()) {
    state.SkipWithError("no device");
    return;
  }
  ID3D12Device* device = gpu_queue.device;
  ID3D12GraphicsCommandList* list = gpu_queue.list;
  const auto desc = CD3DX12_RESOURCE_DESC::Buffer(BUFFER_BYTES);
  const CD3DX12_HEAP_PROPERTIES upload_heap(D3D12_HEAP_TYPE_UPLOAD);
  const CD3DX12_HEAP_PROPERTIES default_heap(D3D12_HEAP_TYPE_DEFAULT);
  const CD3DX12_HEAP_PROPERTIES readback_heap(D3D12_HEAP_TYPE_READBACK);
  // Incremented before each fill, so every round expects different bytes and contents left from
  // the previous round would fail the check.
  std::uint8_t seed = 0;
  for (auto _ : state) {
    ID3D12Resource* upload = nullptr;
    ID3D12Resource* gpu = nullptr;
    ID3D12Resource* readback = nullptr;
    // Upload-heap resources must start in GENERIC_READ; the CPU writes them through Map below.
    device->CreateCommittedResource(&upload_heap, D3D12_HEAP_FLAG_NONE, &desc,
                                    D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                    IID_PPV_ARGS(&upload));
    device->CreateCommittedResource(&default_heap, D3D12_HEAP_FLAG_NONE, &desc,
                                    D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&gpu));
    // Readback-heap resources start in COPY_DEST, the state the second copy writes into.
    device->CreateCommittedResource(&readback_heap, D3D12_HEAP_FLAG_NONE, &desc,
                                    D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                    IID_PPV_ARGS(&readback));
    std::uint8_t* in = nullptr;
    // A null read range: the CPU only writes this mapping, and it is closed before the copies are
    // recorded.
    upload->Map(0, nullptr, reinterpret_cast<void**>(&in));
    Fill(in, BUFFER_BYTES, ++seed);
    upload->Unmap(0, nullptr);

    gpu_queue.Begin();
    list->CopyResource(gpu, upload);
    // Moves the default buffer from copy destination to copy source between the two copies, so the
    // second copy reads what the first wrote.
    auto barrier = CD3DX12_RESOURCE_BARRIER::Transition(gpu, D3D12_RESOURCE_STATE_COPY_DEST,
                                                        D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &barrier);
    list->CopyResource(readback, gpu);
    // Blocks until the GPU has run both copies, so the readback buffer holds the result when it is
    // mapped below.
    gpu_queue.SubmitAndWait();

    std::uint8_t* out = nullptr;
    readback->Map(0, nullptr, reinterpret_cast<void**>(&out));
    // Checks one byte, the last, against the same formula Fill used with this round's seed.
    if (out[BUFFER_BYTES - 1] != static_cast<std::uint8_t>((BUFFER_BYTES - 1) * 31 + seed)) {
      state.SkipWithError("read back the wrong bytes");
    }
    // Keeps the read of the mapped data from being optimised away.
    benchmark::DoNotOptimize(out[0]);
    readback->Unmap(0, nullptr);
    // Released in reverse order of creation; since buffers are made and released every round,
    // creation cost is part of the measured time.
    readback->Release();
    gpu->Release();
    upload->Release();
  }
  // One buffer's size per round, although the data is copied twice.
  state.SetBytesProcessed(state.iterations() * BUFFER_BYTES);
}

// The same work on a Vulkan device of its own.
class VulkanPeer {
 public:
  // Builds instance, device, queue, command buffer and fence once; each round then only makes
  // buffers and records the copies.
  bool Start() {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    // Version 1.3 makes synchronization2 and vkCmdPipelineBarrier2, used by RoundTrip, core.
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    if (vkCreateInstance(&instance_info, nullptr, &instance_) != VK_SUCCESS) return false;
    uint32_t count = 1;
    // Asks for at most one device: with more present the call returns VK_INCOMPLETE, a positive
    // code, so only negative errors fail here and the first device is used.
    if (vkEnumeratePhysicalDevices(instance_, &count, &physical_) < 0 || count == 0) return false;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    // The queue is taken from family 0.
    queue_info.queueFamilyIndex = 0;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    v13.synchronization2 = VK_TRUE;
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.pNext = &v13;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    if (vkCreateDevice(physical_, &device_info, nullptr, &device_) != VK_SUCCESS) return false;
    vkGetDeviceQueue(device_, 0, 0, &queue_);
    // Memory types are read once here and reused by every Make call.
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // No flags: the command buffer is never reset on its own; RoundTrip resets the whole pool.
    vkCreateCommandPool(device_, &pool_info, nullptr, &pool_);
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = pool_;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    vkAllocateCommandBuffers(device_, &alloc, &cmd_);
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Created unsignalled, so the first wait only returns after a submit has signalled it.
    vkCreateFence(device_, &fence_info, nullptr, &fence_);
    return true;
  }

  ~VulkanPeer() {
    // Destroying the pool also frees cmd_; device-level objects go before the device, and the
    // device before the instance.
    if (device_ != VK_NULL_HANDLE) {
      vkDestroyFence(device_, fence_, nullptr);
      vkDestroyCommandPool(device_, pool_, nullptr);
      vkDestroyDevice(device_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
  }

  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Set only for host-visible memory, which stays mapped until Free.
    void* mapped = nullptr;
  };

  Buffer Make(VkMemoryPropertyFlags flags) {
    Buffer b;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = BUFFER_BYTES;
    // Both transfer usages, so one kind of buffer can serve as upload, device and readback buffer.
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    vkCreateBuffer(device_, &info, nullptr, &b.buffer);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, b.buffer, &req);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    // Takes the first memory type the buffer allows that has every requested flag; with flags 0
    // any allowed type matches, so the first allowed one is taken.
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
      if ((req.memoryTypeBits & (1u << i)) &&
          (memory_.memoryTypes[i].propertyFlags & flags) == flags) {
        alloc.memoryTypeIndex = i;
        break;
      }
    }
    vkAllocateMemory(device_, &alloc, nullptr, &b.memory);
    vkBindBufferMemory(device_, b.buffer, b.memory, 0);
    if (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
      // Maps the whole allocation once; it stays mapped for the buffer's life.
      vkMapMemory(device_, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped);
    }
    return b;
  }

  void Free(Buffer& b) {
    if (b.mapped) vkUnmapMemory(device_, b.memory);
    vkDestroyBuffer(device_, b.buffer, nullptr);
    vkFreeMemory(device_, b.memory, nullptr);
  }

  void RoundTrip(Buffer& upload, Buffer& gpu, Buffer& readback) {
    // Resetting the pool returns cmd_ to the initial state so it can be recorded again every
    // round.
    vkResetCommandPool(device_, pool_, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd_, &begin);
    VkBufferCopy region{0, 0, BUFFER_BYTES};
    vkCmdCopyBuffer(cmd_, upload.buffer, gpu.buffer, 1, &region);
    // Makes the first copy's writes visible to the second copy's reads and writes.
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cmd_, &dependency);
    vkCmdCopyBuffer(cmd_, gpu.buffer, readback.buffer, 1, &region);
    // The same barrier is reused, now aimed at host reads, so the CPU sees the readback contents
    // once the fence wait returns.
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    vkCmdPipelineBarrier2(cmd_, &dependency);
    vkEndCommandBuffer(cmd_);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd_;
    vkQueueSubmit(queue_, 1, &submit, fence_);
    // Waits with no timeout; resetting the fence afterwards lets the next round's submit signal it
    // again.
    vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
    vkResetFences(device_, 1, &fence_);
  }

 private:
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_{};
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
};

void BM_VulkanDirectBufferRoundTrip(benchmark::State& state) {
  VulkanPeer vulkan;
  if (!vulkan.Start()) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  const VkMemoryPropertyFlags host =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  std::uint8_t seed = 0;
  for (auto _ : state) {
    auto upload = vulkan.Make(host);
    // Flags 0: any memory type the buffer allows, with no mapping.
    auto gpu = vulkan.Make(0);
    auto readback = vulkan.Make(host);
    // The stand-in clears read-back memory on creation; so does its peer.
    std::memset(readback.mapped, 0, BUFFER_BYTES);
    Fill(static_cast<std::uint8_t*>(upload.mapped), BUFFER_BYTES, ++seed);
    vulkan.RoundTrip(upload, gpu, readback);
    auto* out = static_cast<std::uint8_t*>(readback.mapped);
    if (out[BUFFER_BYTES - 1] != static_cast<std::uint8_t>((BUFFER_BYTES - 1) * 31 + seed)) {
      state.SkipWithError("read back the wrong bytes");
    }
    benchmark::DoNotOptimize(out[0]);
    // Freed in reverse order of Make.
    vulkan.Free(readback);
    vulkan.Free(gpu);
    vulkan.Free(upload);
  }
  state.SetBytesProcessed(state.iterations() * BUFFER_BYTES);
}

}  // namespace

// UseRealTime reports wall time, so GPU work and fence waits count; kMicrosecond only sets the
// printed unit.
BENCHMARK(BM_D3D12StandInBufferRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VulkanDirectBufferRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Pairs the two so the run ends with the D3D12 path's wall time divided by this Vulkan peer's.
BENCHMARK_PEER(BM_D3D12StandInBufferRoundTrip, BM_VulkanDirectBufferRoundTrip);
