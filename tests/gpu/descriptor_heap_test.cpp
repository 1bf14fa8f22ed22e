/*
 * Exercises the engine's DescriptorHeap wrapper on a running GPU test engine. It checks the four
 * heaps the renderer makes at start-up, how ids and CPU and GPU handles are derived from a heap's
 * start and descriptor size, and the assertions for a full heap, a GPU handle of an id not yet
 * handed out, a view on a heap of another type, and a heap destroyed without being created.
 * AssertCapture collects assertions so each can be matched by its expression text. The last test
 * watches stdout, the debug output sink and the debug-break count together.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/rendering/descriptor_heap.h"
#include "core/rendering/gpu_buffer.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/debugapi.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::DescriptorHeap;

class DescriptorHeapTest : public ::testing::Test {
 protected:
  // Brought up before each test body and torn down after it; the renderer's global heaps read in
  // the first test exist while it lives.
  gpu_test::GpuEngine engine_;
};

TEST_F(DescriptorHeapTest, TheRenderersHeapsHaveTheirSizesAndFlags) {
  struct Row {
    DescriptorHeap* heap;
    D3D12_DESCRIPTOR_HEAP_TYPE type;
    D3D12_DESCRIPTOR_HEAP_FLAGS flags;
    UINT count;
  };
  // The RTV and DSV heaps are CPU-only (FLAG_NONE), while the CBV/SRV/UAV and sampler heaps are
  // shader visible. The counts are each heap's full capacity.
  const Row rows[] = {
      {brisnel::GetRtvHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
       4096},
      {brisnel::GetDsvHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_DSV, D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
       4096},
      {brisnel::GetCbvSrvUavHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 16384},
      {brisnel::GetSamplerHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER,
       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 1024},
  };
  for (const Row& row : rows) {
    ASSERT_NE(row.heap->GetHeap(), nullptr);
    D3D12_DESCRIPTOR_HEAP_DESC desc = row.heap->GetHeap()->GetDesc();
    EXPECT_EQ(desc.Type, row.type);
    EXPECT_EQ(desc.Flags, row.flags);
    EXPECT_EQ(desc.NumDescriptors, row.count);
    // Start-up makes views of its own (the pass record, the back buffers, the
    // scene buffers), so only the room left is known.
    EXPECT_LT(row.heap->GetAllocationCount(), row.count);
  }
}

// Ids start at 0 and rise by one per view in creation order, whatever the view's kind.
TEST_F(DescriptorHeapTest, IdsCountUpAndHandlesStepByTheDescriptorSize) {
  DescriptorHeap heap;
  heap.Create(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 8);
  brisnel::ByteAddressBuffer buffer;
  buffer.Create(L"Viewed", 4, 4);
  // 256 bytes, since a constant-buffer view's size must be a multiple of 256.
  D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{buffer.GetGpuVirtualAddress(), 256};
  EXPECT_EQ(heap.CreateConstantBufferView(&cbv), 0u);
  EXPECT_EQ(heap.CreateShaderResourceView(buffer.GetResource(), nullptr), 1u);
  const std::uint32_t size = heap.GetDescriptorSize();
  ASSERT_GT(size, 0u);
  // The handle of id n is the heap start plus n times the descriptor size, so ids 1 and 0 differ
  // by exactly one size on both the CPU and GPU sides.
  EXPECT_EQ(heap.GetCPUHandle(1).ptr - heap.GetCPUHandle(0).ptr, size);
  EXPECT_EQ(heap.GetGPUHandle(1).ptr - heap.GetGPUHandle(0).ptr, size);
  EXPECT_EQ(heap.GetCPUHandle(0).ptr, heap.GetHeap()->GetCPUDescriptorHandleForHeapStart().ptr);

  // Reads back what was written at the handle, so the kinds, resource and size recorded by the
  // wrapper can be checked.
  auto info = d3d12::testing::DescribeDescriptor(heap.GetCPUHandle(0));
  EXPECT_EQ(info.kind, d3d12::testing::DescriptorKind::ConstantBuffer);
  EXPECT_EQ(info.resource, buffer.GetResource());
  EXPECT_EQ(info.cbv.SizeInBytes, 256u);
  info = d3d12::testing::DescribeDescriptor(heap.GetCPUHandle(1));
  EXPECT_EQ(info.kind, d3d12::testing::DescriptorKind::ShaderResource);
  // The shader-resource view was made with a null description, and none is recorded for it.
  EXPECT_FALSE(info.has_desc);
}

TEST_F(DescriptorHeapTest, AFullHeapAndUnhandedGpuIdsTripTheirAssertions) {
  DescriptorHeap heap;
  heap.Create(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 4);
  D3D12_SAMPLER_DESC sampler{};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
  brisnel::testing::AssertCapture capture;
  // A capacity of 4 takes ids 0 to 3 without any assertion.
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(heap.CreateSampler(&sampler), i);
  EXPECT_TRUE(capture.assertions().empty());
  // The fifth sampler trips the capacity check (4 + 1 <= 4 is false), and the count stays at 4.
  heap.CreateSampler(&sampler);
  ASSERT_EQ(capture.assertions().size(), 1u);
  EXPECT_EQ(capture.assertions()[0].expression,
            "current_allocations_ + 1 <= heap_desc_.NumDescriptors");
  EXPECT_EQ(heap.GetAllocationCount(), 4u);
  // Cleared so the GPU-handle check below is counted from zero.
  capture.Clear();

  DescriptorHeap views;
  views.Create(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE,
               4);
  // The CPU handle of an id not yet handed out is computed without a check.
  EXPECT_EQ(views.GetCPUHandle(2).ptr - views.GetCPUHandle(0).ptr, 2u * views.GetDescriptorSize());
  EXPECT_TRUE(capture.assertions().empty());
  // No view was made on this heap, so 2 < 0 fails and exactly one assertion is raised, unlike the
  // CPU handle above.
  views.GetGPUHandle(2);
  ASSERT_EQ(capture.assertions().size(), 1u);
  EXPECT_EQ(capture.assertions()[0].expression, "id < current_allocations_");
}

TEST_F(DescriptorHeapTest, ViewsOnAHeapOfAnotherTypeTripTheTypeAssertion) {
  DescriptorHeap cbv_heap;
  cbv_heap.Create(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 4);
  DescriptorHeap rtv_heap;
  rtv_heap.Create(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 4);
  D3D12_SAMPLER_DESC sampler{};
  D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{};
  struct Case {
    std::function<void()> create;
    std::string text;
  };
  // Each case makes one view on a heap of the wrong type and names the exact assertion expected.
  // Shader-resource and unordered-access views share the CBV_SRV_UAV check with constant buffers.
  const Case cases[] = {
      {[&] { cbv_heap.CreateRenderTargetView(nullptr, nullptr); },
       "heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV"},
      {[&] { cbv_heap.CreateDepthStencilView(nullptr, nullptr); },
       "heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV"},
      {[&] { cbv_heap.CreateSampler(&sampler); },
       "heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER"},
      {[&] { rtv_heap.CreateConstantBufferView(&cbv); },
       "heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV"},
      {[&] { rtv_heap.CreateShaderResourceView(nullptr, nullptr); },
       "heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV"},
      {[&] { rtv_heap.CreateUnorderedAccessView(nullptr, nullptr, nullptr); },
       "heap_desc_.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so each case counts only its own assertion.
    brisnel::testing::AssertCapture capture;
    c.create();
    ASSERT_EQ(capture.assertions().size(), 1u) << c.text;
    EXPECT_EQ(capture.assertions()[0].expression, c.text);
  }
  // Nothing was handed out by the refused creations.
  EXPECT_EQ(cbv_heap.GetAllocationCount(), 0u);
  EXPECT_EQ(rtv_heap.GetAllocationCount(), 0u);
}

TEST_F(DescriptorHeapTest, AHeapNeverCreatedReportsThatItReleasedNothing) {
  // Reset so the count read at the end belongs to this test alone.
  win32::testing::ResetDebugBreakCount();
  std::vector<std::string> channel;
  // Collects whatever is written to the debug channel during the scope below.
  win32::testing::SetDebugOutputSink([&](const std::string& s) { channel.push_back(s); });
  ::testing::internal::CaptureStdout();
  { DescriptorHeap never_created; }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Couldn't guarantee release of object\n");
  // The sink is cleared while `channel` is still alive, since the lambda holds a reference to it.
  win32::testing::SetDebugOutputSink({});
  ASSERT_EQ(channel.size(), 1u);
  EXPECT_EQ(channel[0], "Couldn't guarantee release of object");
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
}

}  // namespace
