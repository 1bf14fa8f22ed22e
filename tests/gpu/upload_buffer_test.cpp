/*
 * Checks the upload buffer template. Constant-buffer elements are padded to 256-byte multiples
 * while packed elements keep their size, and element addresses step by the padded size. CopyData
 * writes only its own element's bytes and refuses an index past the end with a log line. A buffer
 * of zero elements fails to create and reports this on release. The middle tests map the upload
 * memory directly and fill it with a known pattern, so every byte CopyData writes or skips can be
 * seen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/rendering/upload_buffer.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/debugapi.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

using brisnel::UploadBuffer;

// An opaque payload of exactly N bytes, so each element size is set by N alone.
template <std::size_t N>
struct Record {
  std::uint8_t bytes[N];
};

class UploadBufferTest : public ::testing::Test {
 protected:
  gpu_test::GpuEngine engine_;
};

TEST_F(UploadBufferTest, ConstantBufferElementsAreRoundedUpTo256Bytes) {
  // 432 rounds up to 512 (two 256-byte steps), and every size up to 256 becomes 256. With false, a
  // 96-byte record stays at 96.
  EXPECT_EQ(UploadBuffer<Record<432>>(1, true).GetElementByteSize(), 512u);
  EXPECT_EQ(UploadBuffer<Record<192>>(1, true).GetElementByteSize(), 256u);
  EXPECT_EQ(UploadBuffer<Record<160>>(1, true).GetElementByteSize(), 256u);
  EXPECT_EQ(UploadBuffer<Record<136>>(1, true).GetElementByteSize(), 256u);
  EXPECT_EQ(UploadBuffer<Record<128>>(1, true).GetElementByteSize(), 256u);
  EXPECT_EQ(UploadBuffer<Record<96>>(1, true).GetElementByteSize(), 256u);
  EXPECT_EQ(UploadBuffer<Record<96>>(1, false).GetElementByteSize(), 96u);
  UploadBuffer<Record<96>> packed(4, false);
  // Four packed 96-byte elements make a 384-byte resource in the upload heap, tracked in
  // generic-read.
  EXPECT_EQ(packed.GetResource()->GetDesc().Width, 384u);
  EXPECT_EQ(d3d12::testing::HeapType(packed.GetResource()), D3D12_HEAP_TYPE_UPLOAD);
  EXPECT_EQ(d3d12::testing::TrackedState(packed.GetResource()), D3D12_RESOURCE_STATE_GENERIC_READ);
}

TEST_F(UploadBufferTest, ElementAddressesStepByTheElementSize) {
  UploadBuffer<Record<432>> pass(1, true);
  EXPECT_EQ(pass.GetGPUVirtualAddress(0), pass.GetResource()->GetGPUVirtualAddress());
  UploadBuffer<Record<192>> objects(1024, true);
  const D3D12_GPU_VIRTUAL_ADDRESS base = objects.GetResource()->GetGPUVirtualAddress();
  // With 192-byte records padded to 256, element i sits at base + i * 256. Element 1023 is
  // therefore 1023 * 256 = 261888 bytes in.
  EXPECT_EQ(objects.GetGPUVirtualAddress(1), base + 256);
  EXPECT_EQ(objects.GetGPUVirtualAddress(1023), base + 261888);
}

TEST_F(UploadBufferTest, CopyDataWritesOnlyItsElementsRecord) {
  UploadBuffer<Record<96>> sprites(1024, true);
  std::uint8_t* memory = nullptr;
  sprites.GetResource()->Map(0, nullptr, reinterpret_cast<void**>(&memory));
  // Fills all 1024 padded elements with 0xEE. Element 3 starts at 3 * 256 = 768, so only bytes 768
  // to 863 should change. The checked range, 512 to 1279, spans elements 2 to 4 and the padding
  // after the record.
  std::memset(memory, 0xEE, 1024 * 256);
  Record<96> record;
  std::memset(record.bytes, 0x11, sizeof(record.bytes));
  sprites.CopyData(3, record);
  for (std::size_t i = 512; i < 1280; ++i) {
    const std::uint8_t expected = (i >= 768 && i < 864) ? 0x11 : 0xEE;
    ASSERT_EQ(memory[i], expected) << "byte " << i;
  }
}

TEST_F(UploadBufferTest, WritesPastTheLastElementAreRefusedWithALogLine) {
  UploadBuffer<Record<96>> sprites(2, true);
  std::uint8_t* memory = nullptr;
  sprites.GetResource()->Map(0, nullptr, reinterpret_cast<void**>(&memory));
  // Upload memory starts undefined; a known pattern shows any write.
  std::memset(memory, 0, 512);
  Record<96> record;
  std::memset(record.bytes, 0x22, sizeof(record.bytes));
  ::testing::internal::CaptureStdout();
  sprites.CopyData(2, record);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Index 2 of a two-element buffer is one past the end, and none of the 512 bytes may change.
  EXPECT_EQ(out, "DEBUG LOG: UploadBuffer: element 2 is not in a buffer of 2 elements\n");
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(memory[i], 0) << "byte " << i;
}

TEST_F(UploadBufferTest, ABufferThatCouldNotBeMadeReportsThatItReleasedNothing) {
  win32::testing::ResetDebugBreakCount();
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  {
    // No elements: the device refuses a buffer of zero bytes.
    UploadBuffer<Record<96>> empty(0, true);
    // The failed creation leaves a null resource, whose element address reads 0. Leaving the scope
    // produces the release message, and the two captured lines come with two debug breaks.
    EXPECT_EQ(empty.GetResource(), nullptr);
    EXPECT_EQ(empty.GetGPUVirtualAddress(0), 0u);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Couldn't guarantee release of object\n");
  EXPECT_EQ(err, "The parameter is incorrect.\n");
  EXPECT_EQ(win32::testing::DebugBreakCount(), 2);
}

}  // namespace
