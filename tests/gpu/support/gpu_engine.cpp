/*
 * Starts a headless engine for GPU tests and reads GPU buffers and textures back into CPU byte
 * vectors. Each read creates a readback buffer, records the copy into a command context through
 * CopyOut, finishes the context, then maps the buffer and copies the bytes out before releasing
 * it. CopyOut adds state transitions only when the device's tracked state needs them, so the
 * engine's own record of the state stays true. Texture reads go through the footprint rules for
 * row pitch, and PackRows strips the row padding.
 */
#include "tests/gpu/support/gpu_engine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/rendering/command_context.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/renderer.h"
#include "core/rendering/upload_buffer.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/d3dx12.h"
#include "platform/d3d12/testing.h"
#include "tests/support/live_objects.h"

namespace gpu_test {
namespace {

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;

// The buffer is created in the copy-destination state so the GPU can copy into it and the CPU can
// map it; on failure the EXPECT records it and the pointer stays null, which callers check.
ID3D12Resource* MakeReadback(std::uint64_t size) {
  ID3D12Device* device = brisnel::GetGraphicsDevice()->GetDevice();
  CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_READBACK);
  auto desc = CD3DX12_RESOURCE_DESC::Buffer(size);
  ID3D12Resource* readback = nullptr;
  EXPECT_EQ(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                            D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                            IID_PPV_ARGS(&readback)),
            S_OK);
  return readback;
}

// Records the copy out of `resource` between a transition to the copy-source
// state and one back, when the state the device tracks for it does not allow
// the copy already, so the engine's own record of the state stays true.
template <typename Copy>
void CopyOut(brisnel::CommandContext& context, ID3D12Resource* resource, Copy copy) {
  // Copies from COMMON need no barrier, and neither do states that already include COPY_SOURCE; a
  // state such as PIXEL_SHADER_RESOURCE is moved to COPY_SOURCE and then restored.
  const D3D12_RESOURCE_STATES state = d3d12::testing::TrackedState(resource);
  const bool move =
      state != D3D12_RESOURCE_STATE_COMMON && !(state & D3D12_RESOURCE_STATE_COPY_SOURCE);
  ID3D12GraphicsCommandList* list = context.GetCommandList();
  if (move) {
    auto to =
        CD3DX12_RESOURCE_BARRIER::Transition(resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &to);
  }
  copy(list);
  if (move) {
    auto back =
        CD3DX12_RESOURCE_BARRIER::Transition(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    list->ResourceBarrier(1, &back);
  }
}

}  // namespace

// If creation fails, engine_ stays null and the destructor skips all teardown.
GpuEngine::GpuEngine() : engine_(brisnel::GameManager::Create(ENGINE_MEMORY)) {
  if (engine_ == nullptr) {
    ADD_FAILURE() << "the engine could not be created";
    return;
  }
  brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
  options.renderer = true;
  options.command_manager = true;
  options.command_context_manager = true;
  // Without a settings window the device runs on WARP, with its notice.
  ::testing::internal::CaptureStdout();
  // Stdout is captured only to swallow the WARP notice; the captured text is thrown away.
  engine_->Initialize("gpu", 640, 480, options);
  ::testing::internal::GetCapturedStdout();
}

GpuEngine::~GpuEngine() {
  if (engine_ == nullptr) return;
  // Shutdown comes before Destroy, and the live-object check runs last, after everything has been
  // released.
  engine_->Shutdown();
  engine_->Destroy();
  brisnel::testing::ExpectNoLiveGraphicsObjects();
}

ID3D12Device* GpuEngine::device() const { return brisnel::GetGraphicsDevice()->GetDevice(); }

// Adds constant buffer views over the first material-constants element until exactly `left` free
// slots remain; the ASSERT_GE stops early when the heap already has fewer free slots than that.
void FillViewHeap(std::uint32_t left) {
  brisnel::DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap();
  auto* constants = brisnel::GetRenderer()->GetMaterialConstants();
  ASSERT_NE(constants, nullptr);
  const D3D12_CONSTANT_BUFFER_VIEW_DESC view{constants->GetGPUVirtualAddress(0),
                                             constants->GetElementByteSize()};
  ASSERT_GE(heap->GetFreeCount(), left);
  while (heap->GetFreeCount() > left) heap->CreateConstantBufferView(&view);
}

std::vector<std::uint8_t> ReadBuffer(ID3D12Resource* buffer) {
  // A buffer's Width is its size in bytes, so the whole buffer is copied.
  const std::uint64_t size = buffer->GetDesc().Width;
  ID3D12Resource* readback = MakeReadback(size);
  if (readback == nullptr) return {};
  brisnel::CommandContext& context = brisnel::CommandContext::Begin(L"ReadBuffer");
  CopyOut(context, buffer, [&](ID3D12GraphicsCommandList* list) {
    list->CopyBufferRegion(readback, 0, buffer, 0, size);
  });
  // The context is finished before Map, so the readback holds the copied bytes when they are read.
  context.Finish(true);
  std::vector<std::uint8_t> bytes(size);
  void* data = nullptr;
  readback->Map(0, nullptr, &data);
  std::memcpy(bytes.data(), data, size);
  readback->Unmap(0, nullptr);
  readback->Release();
  return bytes;
}

std::vector<std::uint8_t> ReadTexture(ID3D12Resource* texture, std::uint32_t bytes_per_texel) {
  const D3D12_RESOURCE_DESC desc = texture->GetDesc();
  return ReadTextureRegion(texture, bytes_per_texel, 0, 0, static_cast<std::uint32_t>(desc.Width),
                           desc.Height);
}

std::vector<std::uint8_t> ReadTextureRegion(ID3D12Resource* texture, std::uint32_t bytes_per_texel,
                                            std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                            std::uint32_t height) {
  // The desc is shrunk to the region, so the footprint describes only the copied box: a 65x3 RGBA8
  // region gets a 512-byte pitch and a total of 512*2+260 = 1284 bytes.
  D3D12_RESOURCE_DESC desc = texture->GetDesc();
  desc.Width = width;
  desc.Height = height;
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT64 total = 0;
  brisnel::GetGraphicsDevice()->GetDevice()->GetCopyableFootprints(&desc, 0, 1, 0, &footprint,
                                                                   nullptr, nullptr, &total);
  ID3D12Resource* readback = MakeReadback(total);
  if (readback == nullptr) return {};
  brisnel::CommandContext& context = brisnel::CommandContext::Begin(L"ReadTextureRegion");
  D3D12_TEXTURE_COPY_LOCATION dst{};
  dst.pResource = readback;
  dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  dst.PlacedFootprint = footprint;
  D3D12_TEXTURE_COPY_LOCATION src{};
  src.pResource = texture;
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  src.SubresourceIndex = 0;
  // The box's right and bottom edges are exclusive, and it covers depth slice 0 only.
  const D3D12_BOX box{x, y, 0, x + width, y + height, 1};
  CopyOut(context, texture, [&](ID3D12GraphicsCommandList* list) {
    list->CopyTextureRegion(&dst, 0, 0, 0, &src, &box);
  });
  context.Finish(true);
  std::uint8_t* data = nullptr;
  readback->Map(0, nullptr, reinterpret_cast<void**>(&data));
  std::vector<std::uint8_t> bytes = PackRows(data, footprint, width, height, bytes_per_texel);
  readback->Unmap(0, nullptr);
  readback->Release();
  return bytes;
}

// Copies width*bytes_per_texel bytes per row from footprint.Offset + y*RowPitch into a tightly
// packed vector. For a 65-texel, 4-byte row (260 bytes, pitch 512), row 2 is read from byte 1024.
std::vector<std::uint8_t> PackRows(const std::uint8_t* mapped,
                                   const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint,
                                   std::uint64_t width, std::uint32_t height,
                                   std::uint32_t bytes_per_texel) {
  const std::size_t row = static_cast<std::size_t>(width) * bytes_per_texel;
  std::vector<std::uint8_t> bytes(row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(bytes.data() + y * row,
                mapped + footprint.Offset + y * footprint.Footprint.RowPitch, row);
  }
  return bytes;
}

}  // namespace gpu_test
