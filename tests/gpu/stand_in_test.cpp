// The stand-in's own rules that the engine relies on: footprints by
// Direct3D's layout rules, events, fences and allocator reuse.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/d3dx12.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/synchapi.h"

namespace {

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device_)), S_OK);
  }
  void TearDown() override {
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u);
    }
  }
  ID3D12Device* device_ = nullptr;
};

TEST_F(StandInTest, FootprintsAlignRowsTo256AndSubresourcesTo512) {
  struct Case {
    UINT width, height;
    DXGI_FORMAT format;
    UINT pitch;
    UINT64 total;
  };
  const Case cases[] = {
      {1, 3, DXGI_FORMAT_R8G8B8A8_UNORM, 256, 256 * 2 + 4},
      {3, 3, DXGI_FORMAT_R8G8B8A8_UNORM, 256, 256 * 2 + 12},
      {65, 3, DXGI_FORMAT_R8G8B8A8_UNORM, 512, 512 * 2 + 260},
      {64, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 256, 256},
      {100, 2, DXGI_FORMAT_R32_FLOAT, 512, 512 + 400},
  };
  for (const Case& c : cases) {
    auto desc = CD3DX12_RESOURCE_DESC::Tex2D(c.format, c.width, c.height, 1, 1);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout{};
    UINT rows = 0;
    UINT64 row_size = 0, total = 0;
    device_->GetCopyableFootprints(&desc, 0, 1, 0, &layout, &rows, &row_size, &total);
    EXPECT_EQ(layout.Offset, 0u);
    EXPECT_EQ(layout.Footprint.RowPitch, c.pitch) << c.width;
    EXPECT_EQ(layout.Footprint.Width, c.width);
    EXPECT_EQ(rows, c.height);
    EXPECT_EQ(total, c.total) << c.width;
  }
  // Mips follow each other at 512-byte boundaries.
  auto desc = CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_R8G8B8A8_UNORM, 65, 3, 1, 2);
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT layouts[2];
  UINT64 total = 0;
  device_->GetCopyableFootprints(&desc, 0, 2, 0, layouts, nullptr, nullptr, &total);
  EXPECT_EQ(layouts[1].Offset, 1536u);
  EXPECT_EQ(layouts[1].Footprint.Width, 32u);
  EXPECT_EQ(layouts[1].Footprint.Height, 1u);
  EXPECT_EQ(total, 1536u + 128);
  // A subresource past the end is reported with all-ones.
  device_->GetCopyableFootprints(&desc, 2, 1, 0, layouts, nullptr, nullptr, &total);
  EXPECT_EQ(total, UINT64_MAX);
}

TEST_F(StandInTest, EventsResetThemselvesAndTimeOut) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  EXPECT_EQ(CloseHandle(event), TRUE);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST_F(StandInTest, AFenceEventWaitsForTheValue) {
  ID3D12Fence* fence = nullptr;
  ASSERT_EQ(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(fence->SetEventOnCompletion(2, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
  std::thread signaller([fence] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fence->Signal(2);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(fence->GetCompletedValue(), 2u);
  signaller.join();
  // Already reached: the event is set at once.
  ASSERT_EQ(fence->SetEventOnCompletion(1, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // A fence only rises.
  EXPECT_EQ(fence->Signal(1), E_INVALIDARG);
  CloseHandle(event);
  fence->Release();
}

// A wait on another thread, judged with a generous bound so that a wait that
// never ends fails the test instead of hanging it.
template <class Wait>
bool EndsWithin30Seconds(std::future<Wait>& wait) {
  return wait.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// Whether `count` waits are under way on the device within 30 seconds.
bool WaitsBegin(ID3D12Device* device, int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (d3d12::testing::WaitsUnderWay(device) < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(StandInTest, AnEventSetWhileAFenceIsWaitedForEndsTheWait) {
  ID3D12Fence* fence = nullptr;
  ASSERT_EQ(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Nothing will signal the fence; the event is set by hand instead.
  ASSERT_EQ(fence->SetEventOnCompletion(1, event), S_OK);
  auto wait =
      std::async(std::launch::async, [event] { return WaitForSingleObject(event, INFINITE); });
  // Set while the fence is waited for.
  EXPECT_TRUE(WaitsBegin(device_, 1));
  SetEvent(event);
  const bool ended = EndsWithin30Seconds(wait);
  if (!ended) fence->Signal(1);
  EXPECT_TRUE(ended);
  EXPECT_EQ(wait.get(), WAIT_OBJECT_0);
  CloseHandle(event);
  fence->Release();
}

TEST_F(StandInTest, AFenceWaitEndsWhenTheDeviceIsLostMeanwhile) {
  D3D12_COMMAND_QUEUE_DESC queue_desc{D3D12_COMMAND_LIST_TYPE_DIRECT, 0,
                                      D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
  ID3D12CommandQueue* queue = nullptr;
  ASSERT_EQ(device_->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue)), S_OK);
  ID3D12Fence* gate = nullptr;
  ID3D12Fence* done = nullptr;
  ID3D12Fence* other = nullptr;
  device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&gate));
  device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&done));
  device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&other));
  // Held back by a gate that nobody opens.
  queue->Wait(gate, 1);
  queue->Signal(done, 1);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(done->SetEventOnCompletion(1, event), S_OK);
  auto by_event =
      std::async(std::launch::async, [event] { return WaitForSingleObject(event, INFINITE); });
  auto blocking =
      std::async(std::launch::async, [done] { return done->SetEventOnCompletion(1, nullptr); });
  EXPECT_TRUE(WaitsBegin(device_, 2));
  // The next submission loses the device: the GPU will finish nothing more.
  d3d12::testing::LoseDeviceAtNextSubmit(device_);
  queue->Signal(other, 1);
  const bool ended = EndsWithin30Seconds(by_event) && EndsWithin30Seconds(blocking);
  // Opened at last, so that a failed test still ends.
  gate->Signal(1);
  EXPECT_TRUE(ended);
  EXPECT_EQ(by_event.get(), WAIT_OBJECT_0);
  EXPECT_EQ(blocking.get(), S_OK);
  EXPECT_EQ(device_->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
  CloseHandle(event);
  for (ID3D12Fence* fence : {gate, done, other}) fence->Release();
  queue->Release();
}

TEST_F(StandInTest, AllocatorsRefuseAResetWhileTheirWorkRuns) {
  D3D12_COMMAND_QUEUE_DESC queue_desc{D3D12_COMMAND_LIST_TYPE_DIRECT, 0,
                                      D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
  ID3D12CommandQueue* queue = nullptr;
  ASSERT_EQ(device_->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue)), S_OK);
  ID3D12CommandAllocator* allocator = nullptr;
  ASSERT_EQ(
      device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator)),
      S_OK);
  ID3D12GraphicsCommandList* list = nullptr;
  ASSERT_EQ(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                       IID_PPV_ARGS(&list)),
            S_OK);
  // Recording: neither the allocator nor the list may be reset.
  EXPECT_EQ(allocator->Reset(), E_FAIL);
  EXPECT_EQ(list->Reset(allocator, nullptr), E_FAIL);
  ID3D12Fence* gate = nullptr;
  ID3D12Fence* done = nullptr;
  device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&gate));
  device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&done));
  ASSERT_EQ(list->Close(), S_OK);
  queue->Wait(gate, 1);
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);
  queue->Signal(done, 1);
  // The submission is held back, so its allocator must not be reset.
  EXPECT_EQ(allocator->Reset(), E_FAIL);
  gate->Signal(1);
  ASSERT_EQ(done->SetEventOnCompletion(1, nullptr), S_OK);
  EXPECT_EQ(allocator->Reset(), S_OK);
  EXPECT_EQ(list->Reset(allocator, nullptr), S_OK);
  EXPECT_EQ(list->Close(), S_OK);
  list->Release();
  allocator->Release();
  gate->Release();
  done->Release();
  queue->Release();
}

}  // namespace
