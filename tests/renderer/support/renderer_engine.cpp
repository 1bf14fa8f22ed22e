#include "tests/renderer/support/renderer_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/rendering/command_context.h"
#include "core/rendering/graphics_device.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/d3dx12.h"

namespace renderer_test {
namespace {

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;

}  // namespace

RendererEngine::RendererEngine(std::uint32_t render_resolution)
    : engine_(brisnel::GameManager::Create(ENGINE_MEMORY)) {
  if (engine_ == nullptr) {
    ADD_FAILURE() << "the engine could not be created";
    return;
  }
  brisnel::GetRuntimeSettings().render_resolution = render_resolution;
  brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
  options.renderer = true;
  options.command_manager = true;
  options.command_context_manager = true;
  // Without a settings window the device runs on WARP, with its notice.
  ::testing::internal::CaptureStdout();
  engine_->Initialize("renderer", 640, 480, options);
  ::testing::internal::GetCapturedStdout();
}

RendererEngine::~RendererEngine() {
  if (engine_ == nullptr) return;
  engine_->Shutdown();
  engine_->Destroy();
  brisnel::GetRuntimeSettings() = brisnel::RuntimeSettings();
}

brisnel::SGNode* RendererEngine::AddNode(const brisnel::Vector3& position,
                                         const brisnel::Vector3& rotation) {
  return brisnel::GetSceneGraph()->AddChild(false, position, rotation,
                                            brisnel::Vector3(1.0f, 1.0f, 1.0f));
}

std::vector<std::uint8_t> ReadTexture(ID3D12Resource* texture) {
  ID3D12Device* device = brisnel::GetGraphicsDevice()->GetDevice();
  const D3D12_RESOURCE_DESC desc = texture->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT rows = 0;
  UINT64 row_size = 0;
  UINT64 total = 0;
  device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &row_size, &total);
  CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_READBACK);
  auto buffer_desc = CD3DX12_RESOURCE_DESC::Buffer(total);
  ID3D12Resource* readback = nullptr;
  if (device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer_desc,
                                      D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                      IID_PPV_ARGS(&readback)) != S_OK) {
    ADD_FAILURE() << "no readback buffer";
    return {};
  }
  brisnel::CommandContext& context = brisnel::CommandContext::Begin(L"ReadTexture");
  D3D12_TEXTURE_COPY_LOCATION dst{};
  dst.pResource = readback;
  dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  dst.PlacedFootprint = footprint;
  D3D12_TEXTURE_COPY_LOCATION src{};
  src.pResource = texture;
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  src.SubresourceIndex = 0;
  context.GetCommandList()->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  context.Finish(true);
  const std::size_t packed_row = static_cast<std::size_t>(desc.Width) * 4;
  std::vector<std::uint8_t> bytes(packed_row * desc.Height);
  std::uint8_t* data = nullptr;
  readback->Map(0, nullptr, reinterpret_cast<void**>(&data));
  for (UINT y = 0; y < desc.Height; ++y) {
    std::memcpy(bytes.data() + y * packed_row,
                data + footprint.Offset + y * footprint.Footprint.RowPitch, packed_row);
  }
  readback->Unmap(0, nullptr);
  readback->Release();
  return bytes;
}

bool NearMatrix(const float (&a)[16], const float (&b)[16], float tolerance) {
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

}  // namespace renderer_test
