/*
 * Exercises brisnel's ByteAddressBuffer, StructuredBuffer and TypedBuffer on the engine that
 * gpu_test::GpuEngine sets up. Each test creates buffers and then reads back the resources, their
 * descriptors and their initial data. Create takes a name, an element count, an element size and
 * optional initial data, and the resource width is count times size. Views go into the shared heap
 * from brisnel::GetCbvSrvUavHeap, so several tests record its allocation or free count first and
 * check the difference. FailedCreationTest forces resource creation to fail and checks that each
 * failure is reported once and leaves no half-built buffer behind.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/rendering/command_context.h"
#include "core/rendering/command_context_manager.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/gpu_buffer.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/debugapi.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::ByteAddressBuffer;
using brisnel::StructuredBuffer;
using brisnel::TypedBuffer;

// Each test builds its own gpu_test::GpuEngine member, so the device and heaps reached through
// brisnel's accessors exist for the whole test body.
class GpuBufferTest : public ::testing::Test {
 protected:
  gpu_test::GpuEngine engine_;
};

TEST_F(GpuBufferTest, DataLeavesTheBufferReadableAndNoDataLeavesItCommon) {
  std::array<std::uint32_t, 8> values{1, 2, 3, 5, 8, 13, 21, 34};
  ByteAddressBuffer with_data;
  // 8 elements of 4 bytes each: the checks below expect a 32-byte resource in a default heap that
  // allows unordered access.
  with_data.Create(L"WithData", 8, 4, values.data());
  ByteAddressBuffer without_data;
  without_data.Create(L"WithoutData", 8, 4);
  // With initial data the buffer ends in GENERIC_READ; with none it stays in COMMON.
  EXPECT_EQ(with_data.GetUsageState(), D3D12_RESOURCE_STATE_GENERIC_READ);
  EXPECT_EQ(without_data.GetUsageState(), D3D12_RESOURCE_STATE_COMMON);
  for (ByteAddressBuffer* b : {&with_data, &without_data}) {
    D3D12_RESOURCE_DESC desc = b->GetResource()->GetDesc();
    EXPECT_EQ(desc.Flags, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(d3d12::testing::HeapType(b->GetResource()), D3D12_HEAP_TYPE_DEFAULT);
    EXPECT_EQ(b->GetGpuVirtualAddress(), b->GetResource()->GetGPUVirtualAddress());
    EXPECT_NE(b->GetGpuVirtualAddress(), 0u);
  }
  EXPECT_EQ(d3d12::testing::GetName(with_data.GetResource()), "WithData");
  // The read-back bytes match the source array byte for byte, so the initial data reached the GPU
  // resource.
  std::vector<std::uint8_t> bytes = gpu_test::ReadBuffer(with_data.GetResource());
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(std::memcmp(bytes.data(), values.data(), 32), 0);
}

// Nothing draws through a buffer's views: once the view heap is down to what
// is kept for the interface's textures, buffers are made without them.
TEST_F(GpuBufferTest, BuffersGoWithoutViewsOnceTheViewHeapIsDownToItsReserve) {
  brisnel::DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap();
  const std::uint32_t reserve = brisnel::Renderer::INTERFACE_VIEW_RESERVE;
  // Room above the reserve for one structured buffer's four views.
  gpu_test::FillViewHeap(reserve + 4);
  StructuredBuffer last_viewed;
  last_viewed.Create(L"LastViewed", 2, 8);
  // reserve + 4 free entries minus the structured buffer's 4 views leaves exactly the reserve, so
  // the next buffers start at the limit.
  EXPECT_EQ(heap->GetFreeCount(), reserve);
  EXPECT_NE(last_viewed.GetSRV(), static_cast<std::uint32_t>(-1));
  EXPECT_NE(last_viewed.GetUAV(), static_cast<std::uint32_t>(-1));

  const std::array<std::uint32_t, 4> values{7, 11, 13, 17};
  // Each of the three buffers below holds 16 bytes: 2 × 8 for the structured one and 4 × 4 for the
  // other two, all filled from the same four values.
  StructuredBuffer structured;
  structured.Create(L"Structured", 2, 8, values.data());
  ByteAddressBuffer raw;
  raw.Create(L"Raw", 4, 4, values.data());
  TypedBuffer typed(DXGI_FORMAT_R32_UINT);
  typed.Create(L"Typed", 4, 4, values.data());
  EXPECT_EQ(heap->GetFreeCount(), reserve);
  // At the reserve the structured buffer also gets no counter resource.
  EXPECT_EQ(structured.GetCounterBuffer().GetResource(), nullptr);
  for (brisnel::GpuBuffer* buffer :
       std::initializer_list<brisnel::GpuBuffer*>{&structured, &raw, &typed}) {
    // 0xFFFFFFFF (uint32 -1) marks a view that was never allocated.
    EXPECT_EQ(buffer->GetSRV(), static_cast<std::uint32_t>(-1));
    EXPECT_EQ(buffer->GetUAV(), static_cast<std::uint32_t>(-1));
    // The buffer itself is made and holds its data.
    ASSERT_NE(buffer->GetResource(), nullptr);
    const std::vector<std::uint8_t> bytes = gpu_test::ReadBuffer(buffer->GetResource());
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), values.data(), 16), 0);
  }
}

TEST_F(GpuBufferTest, RawViewsCountWholeWords) {
  ByteAddressBuffer indices;
  // 3 elements of 2 bytes make a 6-byte buffer. Raw views count whole 32-bit words, so 6 / 4 gives
  // 1 and both views below cover only the first 4 bytes.
  indices.Create(L"IndexBuffer", 3, 2);
  brisnel::DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap();
  auto srv = d3d12::testing::DescribeDescriptor(heap->GetCPUHandle(indices.GetSRV()));
  auto uav = d3d12::testing::DescribeDescriptor(heap->GetCPUHandle(indices.GetUAV()));
  EXPECT_EQ(srv.kind, d3d12::testing::DescriptorKind::ShaderResource);
  EXPECT_EQ(srv.srv.Format, DXGI_FORMAT_R32_TYPELESS);
  EXPECT_EQ(srv.srv.Buffer.NumElements, 1u);
  EXPECT_EQ(srv.srv.Buffer.Flags, D3D12_BUFFER_SRV_FLAG_RAW);
  EXPECT_EQ(srv.srv.Shader4ComponentMapping, D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING);
  EXPECT_EQ(uav.kind, d3d12::testing::DescriptorKind::UnorderedAccess);
  EXPECT_EQ(uav.uav.Buffer.NumElements, 1u);
  EXPECT_EQ(uav.uav.Buffer.Flags, D3D12_BUFFER_UAV_FLAG_RAW);
  // A raw UAV gets no counter resource, and its descriptor sits in the slot right after the SRV.
  EXPECT_EQ(uav.counter, nullptr);
  EXPECT_EQ(indices.GetUAV(), indices.GetSRV() + 1);
}

TEST_F(GpuBufferTest, AStructuredBufferTakesTwoResourcesAndFourDescriptors) {
  brisnel::DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap();
  // Counts are taken before the scope, so the checks measure only what this buffer adds and what
  // its destruction gives back.
  const std::uint32_t descriptors = heap->GetAllocationCount();
  const int resources = d3d12::testing::LiveResourceCount();
  {
    StructuredBuffer lights;
    // 64 elements of 112 bytes; both views carry the 112-byte stride.
    lights.Create(L"LightBuffer", 64, 112);
    EXPECT_EQ(heap->GetAllocationCount(), descriptors + 4);
    // Two live resources: the buffer and its counter buffer, named StructuredBuffer::Counter.
    EXPECT_EQ(d3d12::testing::LiveResourceCount(), resources + 2);
    EXPECT_EQ(d3d12::testing::GetName(lights.GetResource()), "LightBuffer");
    EXPECT_EQ(d3d12::testing::GetName(lights.GetCounterBuffer().GetResource()),
              "StructuredBuffer::Counter");
    auto srv = d3d12::testing::DescribeDescriptor(heap->GetCPUHandle(lights.GetSRV()));
    EXPECT_EQ(srv.srv.Format, DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(srv.srv.Buffer.NumElements, 64u);
    EXPECT_EQ(srv.srv.Buffer.StructureByteStride, 112u);
    auto uav = d3d12::testing::DescribeDescriptor(heap->GetCPUHandle(lights.GetUAV()));
    EXPECT_EQ(uav.uav.Buffer.StructureByteStride, 112u);
    // The UAV is created with the counter resource attached.
    EXPECT_EQ(uav.counter, lights.GetCounterBuffer().GetResource());
    // Order: the buffer's SRV, the counter's two views, then the buffer's UAV.
    EXPECT_EQ(lights.GetSRV(), descriptors);
    EXPECT_EQ(lights.GetCounterBuffer().GetSRV(), descriptors + 1);
    EXPECT_EQ(lights.GetUAV(), descriptors + 3);
  }
  // Leaving the scope releases both resources, bringing the live count back to where it started.
  EXPECT_EQ(d3d12::testing::LiveResourceCount(), resources);
}

TEST_F(GpuBufferTest, TypedViewsUseTheFormat) {
  TypedBuffer typed(DXGI_FORMAT_R32_FLOAT);
  // 5 elements of 4 bytes viewed as R32_FLOAT: a typed view takes its format from the constructor
  // and has no structure stride.
  typed.Create(L"Typed", 5, 4);
  auto srv =
      d3d12::testing::DescribeDescriptor(brisnel::GetCbvSrvUavHeap()->GetCPUHandle(typed.GetSRV()));
  EXPECT_EQ(srv.srv.Format, DXGI_FORMAT_R32_FLOAT);
  EXPECT_EQ(srv.srv.Buffer.NumElements, 5u);
  EXPECT_EQ(srv.srv.Buffer.StructureByteStride, 0u);
}

TEST_F(GpuBufferTest, BufferViewsDescribeTheBuffer) {
  ByteAddressBuffer wide;
  wide.Create(L"Wide", 6, 4);
  ByteAddressBuffer narrow;
  narrow.Create(L"Narrow", 6, 2);
  // The element size picks the index format: 4 bytes gives R32_UINT and 2 gives R16_UINT. The
  // whole view of wide is 6 × 4 = 24 bytes.
  EXPECT_EQ(wide.IndexBufferView().Format, DXGI_FORMAT_R32_UINT);
  EXPECT_EQ(wide.IndexBufferView().SizeInBytes, 24u);
  EXPECT_EQ(narrow.IndexBufferView().Format, DXGI_FORMAT_R16_UINT);
  // The argument is an element offset scaled by the element size. For narrow, 2 elements × 2 bytes
  // moves the start 4 bytes. For wide, 1 × 4 moves it 4 bytes and shrinks the vertex view to 24 −
  // 4 = 20 bytes with a 4-byte stride.
  EXPECT_EQ(narrow.IndexBufferView(2).BufferLocation, narrow.GetGpuVirtualAddress() + 4);
  D3D12_VERTEX_BUFFER_VIEW vertices = wide.VertexBufferView(1);
  EXPECT_EQ(vertices.BufferLocation, wide.GetGpuVirtualAddress() + 4);
  EXPECT_EQ(vertices.SizeInBytes, 20u);
  EXPECT_EQ(vertices.StrideInBytes, 4u);
}

TEST_F(GpuBufferTest, AZeroSizedBufferAssertsAndMakesNothing) {
  // AssertCapture lets the test check which assertions fired while execution continues, so the
  // state left after the failed assertion can still be inspected.
  brisnel::testing::AssertCapture capture;
  ByteAddressBuffer empty;
  // Zero elements trips the buffer_size_ != 0 assertion, and no resource or view is made.
  empty.Create(L"Empty", 0, 4);
  EXPECT_TRUE(capture.Saw("buffer_size_ != 0"));
  EXPECT_EQ(empty.GetResource(), nullptr);
  EXPECT_EQ(empty.GetSRV(), 0xFFFFFFFFu);
}

TEST_F(GpuBufferTest, OnlyEmptyHoldersMayBeCopied) {
  brisnel::testing::AssertCapture capture;
  brisnel::GpuResource empty;
  brisnel::GpuResource copy;
  // Copying a GpuResource that holds nothing raises no assertion.
  copy = empty;
  EXPECT_TRUE(capture.assertions().empty());
  ByteAddressBuffer holder;
  holder.Create(L"Held", 1, 4);
  // Copying from a buffer that holds a resource trips the assertion named below.
  copy = holder;
  EXPECT_TRUE(capture.Saw("Only a GpuResource without a resource may be copied"));
  // The copy took no pointer, so the resource is released once, by its holder.
  EXPECT_EQ(copy.GetResource(), nullptr);
}

TEST_F(GpuBufferTest, DestroyingABufferNeverCreatedReportsNothing) {
  // Counters are reset and stdout is captured before the scope, so only the destructor of a
  // never-created buffer is measured: no output, no debug break and no change in live resources.
  win32::testing::ResetDebugBreakCount();
  const int resources = d3d12::testing::LiveResourceCount();
  ::testing::internal::CaptureStdout();
  { StructuredBuffer never; }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(win32::testing::DebugBreakCount(), 0);
  EXPECT_EQ(d3d12::testing::LiveResourceCount(), resources);
}

}  // namespace

namespace {

class FailedCreationTest : public ::testing::Test {
 protected:
  // SetUp zeroes the debug break count so each test sees only the breaks its own failure causes;
  // TearDown calls ResetAdapters after every test.
  void SetUp() override { win32::testing::ResetDebugBreakCount(); }
  void TearDown() override { d3d12::testing::ResetAdapters(); }
  gpu_test::GpuEngine engine_;
};

TEST_F(FailedCreationTest, ABufferWhoseResourceFailsIsReportedAndLeftEmpty) {
  brisnel::DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap();
  const std::uint32_t descriptors = heap->GetAllocationCount();
  const std::uint32_t data[4] = {1, 2, 3, 4};
  // With resource creation forced to fail, Create reports the failing result once: its message
  // text goes to stderr with a newline and one debug break is counted.
  d3d12::testing::SetResourceCreationFails(true);
  ::testing::internal::CaptureStderr();
  StructuredBuffer buffer;
  buffer.Create(L"Failing", 4, 4, data);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Not enough memory resources are available to complete this operation.\n");
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
  // No address, upload, name or views of the missing resource.
  EXPECT_EQ(buffer.GetResource(), nullptr);
  EXPECT_EQ(buffer.GetGpuVirtualAddress(), 0u);
  EXPECT_EQ(buffer.GetSRV(), 0xFFFFFFFFu);
  EXPECT_EQ(buffer.GetUAV(), 0xFFFFFFFFu);
  // The allocation count is unchanged, so the failing Create took no descriptors.
  EXPECT_EQ(heap->GetAllocationCount(), descriptors);
}

TEST_F(FailedCreationTest, AnUploadWithoutItsUploadBufferLeavesTheDestinationAlone) {
  const std::uint32_t before[4] = {9, 9, 9, 9};
  ByteAddressBuffer buffer;
  // Created while creation still works, so the buffer holds the four 9s that must survive the
  // failed upload.
  buffer.Create(L"Kept", 4, 4, before);
  brisnel::CommandContextManager* contexts = brisnel::GetCommandContextManager();
  // Records the free direct contexts, to prove that InitializeBuffer returns its context even when
  // it gives up.
  const std::size_t free_contexts = contexts->FreeContextCount(D3D12_COMMAND_LIST_TYPE_DIRECT);
  const std::uint32_t after[4] = {1, 2, 3, 4};
  d3d12::testing::SetResourceCreationFails(true);
  ::testing::internal::CaptureStderr();
  // The upload buffer this call needs cannot be created, so the copy is skipped and one failure is
  // reported as one debug break.
  brisnel::CommandContext::InitializeBuffer(buffer, after, sizeof(after));
  ::testing::internal::GetCapturedStderr();
  // Creation works again before the read-back below.
  d3d12::testing::SetResourceCreationFails(false);
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
  // The context went back to its pool all the same.
  EXPECT_EQ(contexts->FreeContextCount(D3D12_COMMAND_LIST_TYPE_DIRECT), free_contexts);
  std::vector<std::uint8_t> bytes = gpu_test::ReadBuffer(buffer.GetResource());
  ASSERT_EQ(bytes.size(), sizeof(before));
  EXPECT_EQ(std::memcmp(bytes.data(), before, sizeof(before)), 0);
}

}  // namespace
