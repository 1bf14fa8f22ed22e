/*
 * Checks the command queues' fence numbering and waiting, and the allocator pool's reuse rule, on
 * a fresh engine from GpuEngine in each test. A queue's fence values carry its D3D12 list type in
 * the top byte, so the manager can route any value to its queue. A value already known complete is
 * answered from a cache without asking the fence. SubmitEmpty runs one empty list end to end and
 * returns its fence value. The pool hands back a discarded allocator only once the completed value
 * passed in reaches the value it was discarded with.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/rendering/command_allocator_pool.h"
#include "core/rendering/command_manager.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/d3dx12.h"
#include "platform/d3d12/testing.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::CommandManager;
using brisnel::CommandQueue;

// Compute is list type 2 and copy is type 3, shifted into the top byte; a queue that has signalled
// nothing reports its base complete and gives base + 1 to its first submission.
constexpr std::uint64_t COMPUTE_BASE = 2ull << 56;
constexpr std::uint64_t COPY_BASE = 3ull << 56;

class CommandQueueTest : public ::testing::Test {
 protected:
  // Makes an empty list of the type and submits it on its queue.
  std::uint64_t SubmitEmpty(D3D12_COMMAND_LIST_TYPE type) {
    CommandManager* manager = brisnel::GetCommandManager();
    ID3D12GraphicsCommandList* list = nullptr;
    ID3D12CommandAllocator* allocator = nullptr;
    manager->CreateNewCommandList(type, &list, &allocator);
    EXPECT_NE(list, nullptr);
    CommandQueue& queue = manager->GetQueue(type);
    std::uint64_t fence = queue.ExecuteCommandList(list);
    // The queue's pool keeps the allocator until this fence completes, so only the list is
    // released here.
    queue.DiscardAllocator(fence, allocator);
    // Waiting makes each call finish on the GPU before the next, so consecutive values are checked
    // against a settled queue.
    manager->WaitForFence(fence);
    list->Release();
    return fence;
  }

  gpu_test::GpuEngine engine_;
};

TEST_F(CommandQueueTest, FenceValuesCarryTheQueueTypeAndCountFromOne) {
  CommandManager* manager = brisnel::GetCommandManager();
  CommandQueue& direct = manager->GetGraphicsQueue();
  // The renderer's start-up has already uploaded on the direct queue (its
  // white texture), and waited for it.
  const std::uint64_t next = direct.GetNextFenceValue();
  // Direct's list type is 0, so its values are plain counts with no top-byte base.
  EXPECT_GE(next, 1u);
  EXPECT_TRUE(direct.IsFenceComplete(next - 1));
  EXPECT_FALSE(direct.IsFenceComplete(next));
  EXPECT_EQ(SubmitEmpty(D3D12_COMMAND_LIST_TYPE_DIRECT), next);
  EXPECT_EQ(SubmitEmpty(D3D12_COMMAND_LIST_TYPE_DIRECT), next + 1);
  // Each queue counts on its own: compute's first value is its base + 1 regardless of direct's
  // submissions.
  EXPECT_EQ(SubmitEmpty(D3D12_COMMAND_LIST_TYPE_COMPUTE), COMPUTE_BASE + 1);
  EXPECT_EQ(SubmitEmpty(D3D12_COMMAND_LIST_TYPE_COPY), COPY_BASE + 1);
  EXPECT_EQ(SubmitEmpty(D3D12_COMMAND_LIST_TYPE_COPY), COPY_BASE + 2);
  EXPECT_EQ(d3d12::testing::GetName(direct.GetCommandQueue()), "CommandQueue");
  EXPECT_EQ(d3d12::testing::GetName(direct.GetFence()), "CommandQueueFence");
}

TEST_F(CommandQueueTest, IdleWaitOnAFreshQueueReturnsAtOnce) {
  CommandManager* manager = brisnel::GetCommandManager();
  manager->WaitForIdle();
  // A queue that never submitted counts its base as done, so the idle wait had nothing to block
  // on.
  EXPECT_TRUE(manager->GetComputeQueue().IsFenceComplete(COMPUTE_BASE));
  EXPECT_FALSE(manager->GetComputeQueue().IsFenceComplete(COMPUTE_BASE + 1));
}

TEST_F(CommandQueueTest, FenceValuesAreRoutedByTheirTopByte) {
  CommandManager* manager = brisnel::GetCommandManager();
  const std::uint64_t compute_value = SubmitEmpty(D3D12_COMMAND_LIST_TYPE_COMPUTE);
  ID3D12Fence* direct_fence = manager->GetGraphicsQueue().GetFence();
  ID3D12Fence* compute_fence = manager->GetComputeQueue().GetFence();
  // Snapshots of each fence's completed-value query count, taken before the wait.
  const auto direct_queries = d3d12::testing::CompletedValueQueries(direct_fence);
  const auto compute_queries = d3d12::testing::CompletedValueQueries(compute_fence);
  // Known complete after the wait: answered from the cache, asking neither fence.
  manager->WaitForFence(compute_value);
  EXPECT_TRUE(manager->IsFenceComplete(compute_value));
  EXPECT_TRUE(manager->GetComputeQueue().IsFenceComplete(compute_value));
  EXPECT_EQ(d3d12::testing::CompletedValueQueries(compute_fence), compute_queries);
  EXPECT_EQ(d3d12::testing::CompletedValueQueries(direct_fence), direct_queries);
  // The compute value is not one of the direct queue's.
  EXPECT_FALSE(manager->GetGraphicsQueue().IsFenceComplete(compute_value));
}

TEST_F(CommandQueueTest, WaitingForAValueNeverSignalledAssertsInsteadOfHanging) {
  CommandManager* manager = brisnel::GetCommandManager();
  brisnel::testing::AssertCapture capture;
  // A top byte of 4 or more reaches the direct queue, which never signals it.
  manager->WaitForFence((4ull << 56) + 1);
  EXPECT_TRUE(capture.Saw("fence_value < next_fence_value_"));
  capture.Clear();
  // This fresh engine's copy queue has issued no value yet, so COPY_BASE + 7 lies past its next
  // value and asserts.
  manager->WaitForFence(COPY_BASE + 7);
  EXPECT_TRUE(capture.Saw("fence_value < next_fence_value_"));
  capture.Clear();
  // A top byte of 1 names bundles, which have no queue.
  manager->WaitForFence((1ull << 56) + 1);
  EXPECT_TRUE(capture.Saw("type != D3D12_COMMAND_LIST_TYPE_BUNDLE"));
}

TEST_F(CommandQueueTest, WaitBlocksUntilTheCopyHasLanded) {
  ID3D12Device* device = engine_.device();
  // A 1 MiB copy; bytes follow i * 7 + 3 modulo 256, so misplaced bytes show in the final compare.
  constexpr std::uint64_t SIZE = 1 << 20;
  CD3DX12_HEAP_PROPERTIES upload_heap(D3D12_HEAP_TYPE_UPLOAD);
  CD3DX12_HEAP_PROPERTIES readback_heap(D3D12_HEAP_TYPE_READBACK);
  auto desc = CD3DX12_RESOURCE_DESC::Buffer(SIZE);
  ID3D12Resource* source = nullptr;
  ID3D12Resource* target = nullptr;
  ASSERT_EQ(device->CreateCommittedResource(&upload_heap, D3D12_HEAP_FLAG_NONE, &desc,
                                            D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                            IID_PPV_ARGS(&source)),
            S_OK);
  ASSERT_EQ(device->CreateCommittedResource(&readback_heap, D3D12_HEAP_FLAG_NONE, &desc,
                                            D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                            IID_PPV_ARGS(&target)),
            S_OK);
  std::uint8_t* in = nullptr;
  source->Map(0, nullptr, reinterpret_cast<void**>(&in));
  for (std::uint64_t i = 0; i < SIZE; ++i) in[i] = static_cast<std::uint8_t>(i * 7 + 3);

  // The copy is held back on the GPU until the CPU opens a gate 150 ms later.
  ID3D12Fence* gate = nullptr;
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&gate)), S_OK);
  CommandManager* manager = brisnel::GetCommandManager();
  CommandQueue& queue = manager->GetGraphicsQueue();
  // The queue stalls on the GPU until gate reaches 1, so the copy submitted after it cannot finish
  // before the CPU thread signals.
  queue.GetCommandQueue()->Wait(gate, 1);
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  manager->CreateNewCommandList(D3D12_COMMAND_LIST_TYPE_DIRECT, &list, &allocator);
  list->CopyBufferRegion(target, 0, source, 0, SIZE);
  const std::uint64_t fence = queue.ExecuteCommandList(list);
  queue.DiscardAllocator(fence, allocator);
  EXPECT_FALSE(queue.IsFenceComplete(fence));

  const auto start = std::chrono::steady_clock::now();
  std::thread opener([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    gate->Signal(1);
  });
  // Blocks on the CPU until the queue passes the copy's fence, which can only happen after the
  // opener signals the gate at about 150 ms.
  manager->WaitForFence(fence);
  const auto waited = std::chrono::steady_clock::now() - start;
  opener.join();
  // Allows 10 ms of slack between the thread's sleep and the measured wait.
  EXPECT_GE(waited, std::chrono::milliseconds(140));
  EXPECT_TRUE(queue.IsFenceComplete(fence));
  std::uint8_t* out = nullptr;
  target->Map(0, nullptr, reinterpret_cast<void**>(&out));
  EXPECT_EQ(std::memcmp(in, out, SIZE), 0);
  list->Release();
  gate->Release();
  target->Release();
  source->Release();
}

class AllocatorPoolTest : public ::testing::Test {
 protected:
  gpu_test::GpuEngine engine_;
  // A pool of its own for direct allocators, apart from the engine's queues, so its numbering
  // starts at 0.
  brisnel::CommandAllocatorPool pool_{D3D12_COMMAND_LIST_TYPE_DIRECT};
};

TEST_F(AllocatorPoolTest, NumbersNewAllocatorsFromZero) {
  ID3D12CommandAllocator* first = pool_.RequestAllocator(0);
  ID3D12CommandAllocator* second = pool_.RequestAllocator(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(d3d12::testing::GetName(first), "CommandAllocator 0");
  EXPECT_EQ(d3d12::testing::GetName(second), "CommandAllocator 1");
  EXPECT_EQ(pool_.Size(), 2u);
}

TEST_F(AllocatorPoolTest, ReusesAnAllocatorOnlyOnceItsFenceIsComplete) {
  ID3D12CommandAllocator* a = pool_.RequestAllocator(0);
  // Discarded with fence 5: handed back only once a request passes a completed value of 5 or more.
  pool_.DiscardAllocator(5, a);
  // A completed value of 4 is short of 5, so a second allocator is created.
  ID3D12CommandAllocator* fresh = pool_.RequestAllocator(4);
  EXPECT_NE(fresh, a);
  EXPECT_EQ(d3d12::testing::GetName(fresh), "CommandAllocator 1");
  EXPECT_EQ(pool_.RequestAllocator(5), a);
  EXPECT_EQ(pool_.Size(), 2u);
}

TEST_F(AllocatorPoolTest, LooksOnlyAtTheFrontOfTheQueue) {
  ID3D12CommandAllocator* a = pool_.RequestAllocator(0);
  ID3D12CommandAllocator* b = pool_.RequestAllocator(0);
  pool_.DiscardAllocator(3, a);
  pool_.DiscardAllocator(4, b);
  // a, discarded at 3, is at the front and is ready at completed value 3.
  EXPECT_EQ(pool_.RequestAllocator(3), a);
  // (4, B) still waits: with completed value 3 a new allocator is made.
  ID3D12CommandAllocator* c = pool_.RequestAllocator(3);
  EXPECT_NE(c, b);
  EXPECT_EQ(pool_.Size(), 3u);
  // Once the completed value reaches 4, the waiting b is handed back and the pool stays at three.
  EXPECT_EQ(pool_.RequestAllocator(4), b);
}

}  // namespace
