// The stand-in's debugging aids: the Vulkan validation layer's errors on the
// debug channel, a lost device kept as removed, and the live-object report.
#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <string>
#include <vector>

#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/d3dx12.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/synchapi.h"

namespace {

// Creates a device on the default adapter at feature level 11_0. A failed creation is only
// recorded by EXPECT_EQ and null is still returned, so every caller checks the pointer before
// using it.
ID3D12Device* MakeDevice() {
  ID3D12Device* device = nullptr;
  EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)), S_OK);
  return device;
}

TEST(DebugLayerTest, AWrongVulkanUseIsReportedOnTheDebugChannel) {
  // The layer is requested only around this one creation and switched off right after, so later
  // MakeDevice calls in the process do not ask for it.
  d3d12::testing::RequestValidationLayer(true);
  ID3D12Device* device = MakeDevice();
  d3d12::testing::RequestValidationLayer(false);
  ASSERT_NE(device, nullptr);
  // The device is released before skipping, so a machine without the layer still leaves no live
  // device behind.
  if (!d3d12::testing::ValidationLayerActive()) {
    device->Release();
    GTEST_SKIP() << "the Khronos validation layer is not installed";
  }
  // A buffer of no bytes is invalid usage that only the layer notices.
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = 0;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkDevice vk = d3d12::testing::VulkanDevice(device);
  VkBuffer buffer = VK_NULL_HANDLE;
  // Whether creation succeeds or fails with size 0, only a buffer that was actually made is
  // destroyed. The test relies only on the layer's message.
  if (vkCreateBuffer(vk, &info, nullptr, &buffer) == VK_SUCCESS) {
    vkDestroyBuffer(vk, buffer, nullptr);
  }
  const std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
  ASSERT_FALSE(errors.empty());
  // The first error taken from the debug channel must carry the validation ID for a zero buffer
  // size.
  EXPECT_NE(errors[0].find("VUID-VkBufferCreateInfo-size-00912"), std::string::npos) << errors[0];
  // A count of 0 shows that the test held the last reference and that the error report kept none
  // of its own.
  EXPECT_EQ(device->Release(), 0u);
}

TEST(DebugLayerTest, ALostDeviceStaysRemovedAndItsFencesReadComplete) {
  ID3D12Device* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  // A fresh device reports no removal before anything is armed.
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  D3D12_COMMAND_QUEUE_DESC queue_desc{D3D12_COMMAND_LIST_TYPE_DIRECT, 0,
                                      D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
  ID3D12CommandQueue* queue = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Fence* fence = nullptr;
  ASSERT_EQ(device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue)), S_OK);
  ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                           IID_PPV_ARGS(&allocator)),
            S_OK);
  ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                      IID_PPV_ARGS(&list)),
            S_OK);
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);
  // The list is closed empty, so the submission that loses the device carries no work.
  ASSERT_EQ(list->Close(), S_OK);

  // Arms the loss; it takes effect only when the queue next executes lists.
  d3d12::testing::LoseDeviceAtNextSubmit(device);
  // Nothing is lost before the submission.
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);
  queue->Signal(fence, 1);
  // Once the submission has run, the removed reason stays DXGI_ERROR_DEVICE_REMOVED from then on.
  EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);

  // The GPU will finish nothing more: waits return instead of hanging.
  EXPECT_EQ(fence->GetCompletedValue(), UINT64_MAX);
  // An auto-reset event that starts unsignalled, so only the fence can set it.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Only 1 was ever signalled, yet asking for 7 must fire the event, because a removed device's
  // fence reads UINT64_MAX. The 60-second wait bounds the test if that ever regresses.
  ASSERT_EQ(fence->SetEventOnCompletion(7, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_OBJECT_0);
  // With a null event, SetEventOnCompletion blocks until the value is reached. It returns S_OK
  // here only because the completed value already exceeds 8.
  EXPECT_EQ(fence->SetEventOnCompletion(8, nullptr), S_OK);
  CloseHandle(event);

  // Later submissions keep it removed.
  ASSERT_EQ(allocator->Reset(), S_OK);
  ASSERT_EQ(list->Reset(allocator, nullptr), S_OK);
  ASSERT_EQ(list->Close(), S_OK);
  queue->ExecuteCommandLists(1, lists);
  EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);

  // Children go first, so the device's own last Release returns 0.
  list->Release();
  allocator->Release();
  fence->Release();
  queue->Release();
  EXPECT_EQ(device->Release(), 0u);

  // A new device starts whole.
  ID3D12Device* fresh = MakeDevice();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetDeviceRemovedReason(), S_OK);
  fresh->Release();
}

TEST(DebugLayerTest, TheLiveObjectReportCountsEachKindUntilReleased) {
  using d3d12::testing::CountLiveObjects;
  // Objects may already be live from start-up or earlier tests, so every check compares against
  // this baseline, not against zero.
  const d3d12::testing::LiveObjects before = CountLiveObjects();
  ID3D12Device* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  D3D12_COMMAND_QUEUE_DESC queue_desc{D3D12_COMMAND_LIST_TYPE_DIRECT, 0,
                                      D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
  ID3D12CommandQueue* queue = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Fence* fence = nullptr;
  ID3D12DescriptorHeap* heap = nullptr;
  ID3D12Resource* resource = nullptr;
  ASSERT_EQ(device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue)), S_OK);
  ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                           IID_PPV_ARGS(&allocator)),
            S_OK);
  ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                      IID_PPV_ARGS(&list)),
            S_OK);
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4,
                                       D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ASSERT_EQ(device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&heap)), S_OK);
  CD3DX12_HEAP_PROPERTIES upload(D3D12_HEAP_TYPE_UPLOAD);
  auto buffer_desc = CD3DX12_RESOURCE_DESC::Buffer(256);
  ASSERT_EQ(device->CreateCommittedResource(&upload, D3D12_HEAP_FLAG_NONE, &buffer_desc,
                                            D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                            IID_PPV_ARGS(&resource)),
            S_OK);

  // One object of each of the seven kinds was made above, so each kind's count rises by exactly 1
  // and the total by 7.
  const d3d12::testing::LiveObjects during = CountLiveObjects();
  EXPECT_EQ(during.devices - before.devices, 1);
  EXPECT_EQ(during.command_queues - before.command_queues, 1);
  EXPECT_EQ(during.command_allocators - before.command_allocators, 1);
  EXPECT_EQ(during.command_lists - before.command_lists, 1);
  EXPECT_EQ(during.fences - before.fences, 1);
  EXPECT_EQ(during.descriptor_heaps - before.descriptor_heaps, 1);
  EXPECT_EQ(during.resources - before.resources, 1);
  EXPECT_EQ(during.Total() - before.Total(), 7);
  // Describe names the kinds with their counts, such as the one descriptor heap made here.
  EXPECT_NE(during.Describe().find("1 descriptor heap"), std::string::npos) << during.Describe();

  // Children keep the device alive until the last of them goes.
  EXPECT_GT(device->Release(), 0u);
  EXPECT_EQ(CountLiveObjects().devices - before.devices, 1);
  resource->Release();
  heap->Release();
  fence->Release();
  list->Release();
  allocator->Release();
  queue->Release();
  // With the last child released, the device goes too, and every kind returns to the baseline.
  const d3d12::testing::LiveObjects after = CountLiveObjects();
  EXPECT_EQ(after.Total(), before.Total()) << after.Describe();
  // A report of no objects describes itself as the empty string.
  EXPECT_EQ(d3d12::testing::LiveObjects{}.Describe(), "");
}

}  // namespace
