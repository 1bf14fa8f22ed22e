/*
 * Checks CommandContext against a D3D12 layer whose testing hooks expose the barriers, heap
 * bindings and states each command list recorded. Each test runs on the engine GpuEngine starts,
 * and every context a test begins is ended with Finish(true). The fixture zeroes the device's
 * barrier-mismatch counter before each test and expects it still zero afterwards, so a test that
 * provokes a mismatch on purpose must reset it itself. The tests cover barrier batching, split
 * transitions, context reuse, flushing, buffer and texture uploads and asserting stubs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/rendering/command_context.h"
#include "core/rendering/command_context_manager.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/gpu_buffer.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/graphics_device.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/d3dx12.h"
#include "platform/d3d12/testing.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::ByteAddressBuffer;
using brisnel::CommandContext;

// A texture holder the way the engine's textures hold theirs: created in the
// copy-destination state, and tracked as such.
class TestTexture : public brisnel::GpuResource {
 public:
  TestTexture(std::uint32_t width, std::uint32_t height) {
    auto desc = CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_R8G8B8A8_UNORM, width, height, 1, 1);
    CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_DEFAULT);
    EXPECT_EQ(brisnel::GetGraphicsDevice()->GetDevice()->CreateCommittedResource(
                  &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                  IID_PPV_ARGS(&resource_)),
              S_OK);
    usage_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
  }
};

class CommandContextTest : public ::testing::Test {
 protected:
  void SetUp() override { d3d12::testing::ResetBarrierStateMismatches(); }
  void TearDown() override { EXPECT_EQ(d3d12::testing::BarrierStateMismatches(), 0u); }

  // Each buffer is one element of 4 bytes (element count, then size, as the 16 × 4 = 64-byte
  // buffer below shows); unique_ptr keeps every buffer at one address as the vector grows.
  std::vector<std::unique_ptr<ByteAddressBuffer>> MakeBuffers(int count) {
    std::vector<std::unique_ptr<ByteAddressBuffer>> buffers;
    for (int i = 0; i < count; ++i) {
      buffers.push_back(std::make_unique<ByteAddressBuffer>());
      buffers.back()->Create(L"Barrier", 1, 4);
    }
    return buffers;
  }

  gpu_test::GpuEngine engine_;
};

TEST_F(CommandContextTest, SixteenWaitingBarriersAreRecordedTogetherAndTheSeventeenthWaits) {
  auto buffers = MakeBuffers(17);
  CommandContext& context = CommandContext::Begin(L"Batch");
  ID3D12GraphicsCommandList* list = context.GetCommandList();
  // Fifteen transitions stay queued, so nothing reaches the list yet.
  for (int i = 0; i < 15; ++i) {
    context.TransitionResource(*buffers[i], D3D12_RESOURCE_STATE_COPY_DEST);
  }
  EXPECT_TRUE(d3d12::testing::RecordedBarriers(list).empty());
  EXPECT_EQ(context.GetWaitingBarrierCount(), 15u);
  // The sixteenth fills the batch, which goes to the list as one barrier call of 16 entries and
  // empties the queue.
  context.TransitionResource(*buffers[15], D3D12_RESOURCE_STATE_COPY_DEST);
  auto recorded = d3d12::testing::RecordedBarriers(list);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].size(), 16u);
  EXPECT_EQ(context.GetWaitingBarrierCount(), 0u);
  context.TransitionResource(*buffers[16], D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(d3d12::testing::RecordedBarriers(list).size(), 1u);
  EXPECT_EQ(context.GetWaitingBarrierCount(), 1u);
  // The tracked state changes when a transition is queued, not when it is recorded, so even the
  // still-waiting seventeenth already reads copy-destination.
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(buffers[i]->GetUsageState(), D3D12_RESOURCE_STATE_COPY_DEST);
  }
  // Finish records the leftover barrier as a second call holding only buffers[16].
  context.Finish(true);
  recorded = d3d12::testing::RecordedBarriers(list);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].size(), 1u);
  EXPECT_EQ(recorded[1][0].Transition.pResource, buffers[16]->GetResource());
}

TEST_F(CommandContextTest, TransitionToTheSameStateQueuesNothingButStillFlushes) {
  auto buffers = MakeBuffers(2);
  CommandContext& context = CommandContext::Begin();
  ID3D12GraphicsCommandList* list = context.GetCommandList();
  context.TransitionResource(*buffers[0], D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // buffers[1] is already in the common state, so this queues nothing, but its flush flag still
  // records buffer 0's waiting barrier.
  context.TransitionResource(*buffers[1], D3D12_RESOURCE_STATE_COMMON, true);
  auto recorded = d3d12::testing::RecordedBarriers(list);
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_EQ(recorded[0].size(), 1u);
  EXPECT_EQ(recorded[0][0].Transition.pResource, buffers[0]->GetResource());
  // Unordered access to unordered access: no UAV barrier.
  context.TransitionResource(*buffers[0], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, true);
  EXPECT_EQ(d3d12::testing::RecordedBarriers(list).size(), 1u);
  context.Finish(true);
}

TEST_F(CommandContextTest, SplitTransitionsBeginAndEnd) {
  auto buffers = MakeBuffers(2);
  CommandContext& context = CommandContext::Begin();
  ID3D12GraphicsCommandList* list = context.GetCommandList();
  ByteAddressBuffer& buffer = *buffers[0];
  context.TransitionResource(buffer, D3D12_RESOURCE_STATE_COPY_DEST, true);
  // The begin-only half is recorded at once, while the tracked state stays copy-destination until
  // a matching transition ends the split.
  context.BeginResourceTransition(buffer, D3D12_RESOURCE_STATE_GENERIC_READ, true);
  EXPECT_EQ(buffer.GetUsageState(), D3D12_RESOURCE_STATE_COPY_DEST);
  // Transitioning to the split's target records the end-only half and only then updates the
  // tracked state.
  context.TransitionResource(buffer, D3D12_RESOURCE_STATE_GENERIC_READ, true);
  EXPECT_EQ(buffer.GetUsageState(), D3D12_RESOURCE_STATE_GENERIC_READ);
  // Unordered access already: the begin becomes a UAV barrier.
  context.TransitionResource(*buffers[1], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, true);
  context.BeginResourceTransition(*buffers[1], D3D12_RESOURCE_STATE_UNORDERED_ACCESS, true);
  auto recorded = d3d12::testing::RecordedBarriers(list);
  // Five calls: the first transition, the begin, the end, buffers[1]'s move to unordered access
  // and the UAV barrier.
  ASSERT_EQ(recorded.size(), 5u);
  EXPECT_EQ(recorded[1][0].Flags, D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY);
  EXPECT_EQ(recorded[1][0].Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(recorded[1][0].Transition.StateAfter, D3D12_RESOURCE_STATE_GENERIC_READ);
  EXPECT_EQ(recorded[2][0].Flags, D3D12_RESOURCE_BARRIER_FLAG_END_ONLY);
  EXPECT_EQ(recorded[4][0].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
  // A second split to the same state after the end starts afresh.
  context.BeginResourceTransition(buffer, D3D12_RESOURCE_STATE_COPY_DEST, true);
  EXPECT_EQ(d3d12::testing::RecordedBarriers(list).back()[0].Flags,
            D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY);
  context.TransitionResource(buffer, D3D12_RESOURCE_STATE_COPY_DEST, true);
  context.Finish(true);
}

TEST_F(CommandContextTest, FinishedContextsAreReusedWithTheirHeapsBoundAgain) {
  brisnel::CommandContextManager* manager = brisnel::GetCommandContextManager();
  CommandContext& first = CommandContext::Begin(L"First");
  CommandContext& second = CommandContext::Begin(L"Second");
  EXPECT_NE(&first, &second);
  EXPECT_EQ(manager->ContextCount(D3D12_COMMAND_LIST_TYPE_DIRECT), 2u);

  D3D12_DESCRIPTOR_HEAP_TYPE types[] = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                        D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER};
  ID3D12DescriptorHeap* heaps[] = {brisnel::GetCbvSrvUavHeap()->GetHeap(),
                                   brisnel::GetSamplerHeap()->GetHeap()};
  first.SetDescriptorHeaps(2, types, heaps);
  // The identical second call is skipped, so the list sees a single SetDescriptorHeaps.
  first.SetDescriptorHeaps(2, types, heaps);
  EXPECT_EQ(d3d12::testing::SetDescriptorHeapsCalls(first.GetCommandList()), 1);
  second.Finish(true);
  first.Finish(true);
  // Finish gives up the allocator, and each finished context joins the free list behind the one
  // finished before it.
  EXPECT_EQ(first.GetAllocator(), nullptr);
  EXPECT_EQ(manager->FreeContextCount(D3D12_COMMAND_LIST_TYPE_DIRECT), 2u);

  // The context freed longest ago comes back first.
  CommandContext& again = CommandContext::Begin(L"Again");
  EXPECT_EQ(&again, &second);
  CommandContext& later = CommandContext::Begin(L"Later");
  EXPECT_EQ(&later, &first);
  // The reused context takes an allocator again, and the heaps set before Finish are bound on its
  // new recording.
  EXPECT_NE(later.GetAllocator(), nullptr);
  auto bound = d3d12::testing::BoundDescriptorHeaps(later.GetCommandList());
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[0], heaps[0]);
  EXPECT_EQ(bound[1], heaps[1]);
  again.Finish(true);
  later.Finish(true);
}

TEST_F(CommandContextTest, FlushRecordsWaitingBarriersAndRebindsHeaps) {
  auto buffers = MakeBuffers(1);
  CommandContext& context = CommandContext::Begin();
  ID3D12GraphicsCommandList* list = context.GetCommandList();
  ID3D12DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap()->GetHeap();
  context.SetDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, heap);
  context.TransitionResource(*buffers[0], D3D12_RESOURCE_STATE_COPY_DEST);
  // Flush records the waiting barrier and starts the list recording afresh, which is why the hook
  // below reports no barriers.
  context.Flush(true);
  EXPECT_EQ(context.GetWaitingBarrierCount(), 0u);
  // The list records afresh, with the heap bound again.
  EXPECT_TRUE(d3d12::testing::RecordedBarriers(list).empty());
  auto bound = d3d12::testing::BoundDescriptorHeaps(list);
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0], heap);
  // The buffer is tracked as copy-destination after the flush, so this queues a real transition
  // for Finish to record.
  context.TransitionResource(*buffers[0], D3D12_RESOURCE_STATE_GENERIC_READ);
  context.Finish(true);
}

TEST_F(CommandContextTest, OffsetBufferUploadWritesOnlyItsRange) {
  std::array<std::uint8_t, 64> initial;
  // Byte i starts as i, so each byte shows whether the patch touched it.
  for (std::size_t i = 0; i < initial.size(); ++i) initial[i] = static_cast<std::uint8_t>(i);
  ByteAddressBuffer buffer;
  buffer.Create(L"Offset", 16, 4, initial.data());
  EXPECT_EQ(buffer.GetUsageState(), D3D12_RESOURCE_STATE_GENERIC_READ);
  const std::uint8_t patch[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  // Writes the 8 bytes at offset 20, bytes 20 to 27: byte 19 stays 19, byte 20 becomes 0xA0, byte
  // 27 becomes 0xA7 and byte 28 stays 28.
  CommandContext::InitializeBuffer(buffer, patch, sizeof(patch), true, 20);
  EXPECT_EQ(buffer.GetUsageState(), D3D12_RESOURCE_STATE_GENERIC_READ);
  std::vector<std::uint8_t> bytes = gpu_test::ReadBuffer(buffer.GetResource());
  ASSERT_EQ(bytes.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    std::uint8_t expected = (i >= 20 && i < 28) ? patch[i - 20] : initial[i];
    EXPECT_EQ(bytes[i], expected) << "byte " << i;
  }
}

TEST_F(CommandContextTest, TextureUploadsRoundTripAtOddWidths) {
  // Rows of 4, 12 and 260 bytes, none a multiple of D3D12's 256-byte row-pitch alignment, so the
  // upload and the read-back both go through rows laid out at a different pitch.
  for (std::uint32_t width : {1u, 3u, 65u}) {
    const std::uint32_t height = 3;
    std::vector<std::uint8_t> pixels(width * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // Wraps modulo 256 and shifts with width, so each width's texture holds a different pattern.
      pixels[i] = static_cast<std::uint8_t>(i * 13 + width);
    }
    TestTexture texture(width, height);
    D3D12_SUBRESOURCE_DATA data{pixels.data(), static_cast<LONG_PTR>(width * 4),
                                static_cast<LONG_PTR>(pixels.size())};
    CommandContext::InitializeTexture(texture, 1, &data);
    EXPECT_EQ(texture.GetUsageState(), D3D12_RESOURCE_STATE_GENERIC_READ);
    // The device's own record of the state is checked as well as the engine's, so the two cannot
    // drift apart unnoticed.
    EXPECT_EQ(d3d12::testing::TrackedState(texture.GetResource()),
              D3D12_RESOURCE_STATE_GENERIC_READ);
    EXPECT_EQ(gpu_test::ReadTexture(texture.GetResource(), 4), pixels) << "width " << width;
  }
}

TEST_F(CommandContextTest, AWronglyTrackedTextureStateIsCaughtByTheDevice) {
  // A texture created in the copy-destination state but tracked as common is
  // the fault the engine's textures must not have: the device reports it.
  TestTexture texture(4, 4);
  // A second holder of the same resource that claims the common state; the AddRef gives it a
  // reference of its own.
  brisnel::GpuResource wrong(texture.GetResource(), D3D12_RESOURCE_STATE_COMMON);
  texture.GetResource()->AddRef();
  CommandContext& context = CommandContext::Begin();
  // The barrier's before-state is common, which differs from the copy-destination state the
  // texture really has.
  context.TransitionResource(wrong, D3D12_RESOURCE_STATE_GENERIC_READ);
  ::testing::internal::CaptureStderr();
  // The waiting barrier is only recorded by Finish, so stderr is captured around Finish rather
  // than around the transition.
  context.Finish(true);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(d3d12::testing::BarrierStateMismatches(), 1u);
  EXPECT_NE(err.find("but it is in state 0x400"), std::string::npos);
  std::vector<std::string> reported = d3d12::testing::TakeReportedErrors();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("but it is in state 0x400"), std::string::npos);
  // Reset so that the fixture's TearDown, which expects no mismatches, passes.
  d3d12::testing::ResetBarrierStateMismatches();
}

TEST_F(CommandContextTest, ComputeContextsHaveNoGraphicsView) {
  // Collects failed assertions instead of letting them stop the test, so the test can go on past
  // the compute context's failure.
  brisnel::testing::AssertCapture capture;
  CommandContext* compute =
      brisnel::GetCommandContextManager()->RequestContext(D3D12_COMMAND_LIST_TYPE_COMPUTE);
  compute->GetGraphicsContext();
  EXPECT_TRUE(capture.Saw("type_ != D3D12_COMMAND_LIST_TYPE_COMPUTE"));
  capture.Clear();
  brisnel::GraphicsContext& graphics = brisnel::GraphicsContext::Begin(L"Graphics");
  EXPECT_TRUE(capture.assertions().empty());
  graphics.Finish(true);
  compute->Finish(true);
  EXPECT_TRUE(capture.assertions().empty());
}

TEST_F(CommandContextTest, UnimplementedOperationsAssertFalse) {
  ByteAddressBuffer buffer;
  buffer.Create(L"Fill", 1, 4);
  brisnel::testing::AssertCapture capture;
  CommandContext& context = CommandContext::Begin();
  // Both stubs hit an assertion of false and return 0.
  EXPECT_EQ(context.FillBuffer(buffer, 0, brisnel::FillValue(7), 4), 0u);
  EXPECT_EQ(context.Unimplemented(buffer, 0, 0), 0u);
  ASSERT_EQ(capture.assertions().size(), 2u);
  EXPECT_EQ(capture.assertions()[0].expression, "false");
  context.Finish(true);
}

}  // namespace
