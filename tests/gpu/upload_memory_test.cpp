// Upload-heap memory of the Direct3D 12 stand-in: buffers take ranges of a
// reused pool instead of Vulkan allocations of their own, live buffers never
// share bytes, and the GPU reads each at its own place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/rendering/command_context.h"
#include "core/rendering/graphics_device.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/d3dx12.h"
#include "platform/d3d12/testing.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

class UploadMemoryTest : public ::testing::Test {
 protected:
  ID3D12Device* device() { return brisnel::GetGraphicsDevice()->GetDevice(); }

  ID3D12Resource* Make(D3D12_HEAP_TYPE type, std::uint64_t size, D3D12_RESOURCE_STATES state) {
    const CD3DX12_HEAP_PROPERTIES heap(type);
    const auto desc = CD3DX12_RESOURCE_DESC::Buffer(size);
    ID3D12Resource* resource = nullptr;
    EXPECT_EQ(device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                                IID_PPV_ARGS(&resource)),
              S_OK);
    return resource;
  }

  ID3D12Resource* MakeUpload(std::uint64_t size, std::uint8_t seed) {
    ID3D12Resource* upload =
        Make(D3D12_HEAP_TYPE_UPLOAD, size, D3D12_RESOURCE_STATE_GENERIC_READ);
    if (upload == nullptr) return nullptr;
    std::uint8_t* data = nullptr;
    EXPECT_EQ(upload->Map(0, nullptr, reinterpret_cast<void**>(&data)), S_OK);
    if (data != nullptr) {
      for (std::uint64_t i = 0; i < size; ++i) data[i] = Pattern(i, seed);
    }
    upload->Unmap(0, nullptr);
    return upload;
  }

  static std::uint8_t Pattern(std::uint64_t i, std::uint8_t seed) {
    return static_cast<std::uint8_t>(i * 7 + (i >> 8) + seed);
  }

  // What the GPU reads from the upload buffer, through a copy into a
  // default buffer.
  std::vector<std::uint8_t> ReadThroughGpu(ID3D12Resource* upload, std::uint64_t size) {
    ID3D12Resource* gpu = Make(D3D12_HEAP_TYPE_DEFAULT, size, D3D12_RESOURCE_STATE_COPY_DEST);
    if (gpu == nullptr) return {};
    brisnel::CommandContext& context = brisnel::CommandContext::Begin(L"UploadMemoryTest");
    context.GetCommandList()->CopyBufferRegion(gpu, 0, upload, 0, size);
    const auto barrier = CD3DX12_RESOURCE_BARRIER::Transition(
        gpu, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
    context.GetCommandList()->ResourceBarrier(1, &barrier);
    context.Finish(true);
    std::vector<std::uint8_t> bytes = gpu_test::ReadBuffer(gpu);
    gpu->Release();
    return bytes;
  }

  void ExpectPattern(const std::vector<std::uint8_t>& bytes, std::uint64_t size,
                     std::uint8_t seed) {
    ASSERT_EQ(bytes.size(), size);
    int wrong = 0;
    for (std::uint64_t i = 0; i < size; ++i) {
      if (bytes[i] != Pattern(i, seed) && ++wrong <= 3) {
        ADD_FAILURE() << "byte " << i << " of the buffer with seed " << int(seed);
      }
    }
  }

  gpu_test::GpuEngine engine_;
};

// The renderer's per-frame light upload makes and releases one such buffer
// in every frame.
TEST_F(UploadMemoryTest, BuffersMadeOneAfterTheOtherReuseThePoolsMemory) {
  constexpr std::uint64_t SIZE = 7168;
  std::vector<ID3D12Resource*> warm = {MakeUpload(SIZE, 1)};
  const int before = d3d12::testing::UploadMemoryAllocations(device());
  for (int frame = 0; frame < 100; ++frame) {
    ID3D12Resource* upload = MakeUpload(SIZE, static_cast<std::uint8_t>(frame));
    ASSERT_NE(upload, nullptr);
    if (frame % 25 == 0) {
      ExpectPattern(ReadThroughGpu(upload, SIZE), SIZE, static_cast<std::uint8_t>(frame));
    }
    upload->Release();
  }
  EXPECT_EQ(d3d12::testing::UploadMemoryAllocations(device()), before);
  for (ID3D12Resource* r : warm) r->Release();
}

// Small buffers share blocks and a large one gets memory of its own; while
// they live, none overwrites another, and the GPU reads each at its place.
TEST_F(UploadMemoryTest, LiveBuffersKeepTheirOwnBytes) {
  const std::vector<std::uint64_t> sizes = {256, 7168, 1000, 65536, 12u << 20, 3};
  std::vector<ID3D12Resource*> uploads;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    uploads.push_back(MakeUpload(sizes[i], static_cast<std::uint8_t>(i * 40)));
    ASSERT_NE(uploads.back(), nullptr);
  }
  // One released from the middle, and its range taken again.
  uploads[1]->Release();
  uploads[1] = MakeUpload(sizes[1], 200);
  ASSERT_NE(uploads[1], nullptr);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::uint8_t seed = i == 1 ? 200 : static_cast<std::uint8_t>(i * 40);
    ExpectPattern(ReadThroughGpu(uploads[i], sizes[i]), sizes[i], seed);
    std::uint8_t* data = nullptr;
    uploads[i]->Map(0, nullptr, reinterpret_cast<void**>(&data));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[sizes[i] - 1], Pattern(sizes[i] - 1, seed)) << "buffer " << i;
  }
  for (ID3D12Resource* r : uploads) r->Release();
}

}  // namespace
