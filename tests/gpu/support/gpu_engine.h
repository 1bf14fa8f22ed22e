// A headless engine with the renderer's device and heaps and both command
// managers (on lavapipe), and helpers that read GPU memory back.
#pragma once

#include <cstdint>
#include <vector>

#include "core/scene_graph/game_manager.h"
#include "platform/d3d12/d3d12.h"

namespace gpu_test {

class GpuEngine {
 public:
  GpuEngine();
  ~GpuEngine();
  GpuEngine(const GpuEngine&) = delete;
  GpuEngine& operator=(const GpuEngine&) = delete;

  brisnel::GameManager* engine() const { return engine_; }
  ID3D12Device* device() const;

 private:
  brisnel::GameManager* engine_ = nullptr;
};

// Takes slots of the renderer's CBV/SRV/UAV heap with constant-buffer views
// until only `left` are free: the heap of a long run, cheaply.
void FillViewHeap(std::uint32_t left);

// Copies a buffer (in the generic-read state) into readback memory through
// the engine's direct queue and returns its bytes.
std::vector<std::uint8_t> ReadBuffer(ID3D12Resource* buffer);
// Copies subresource 0 of a 2D texture (in the generic-read state) out and
// returns its rows packed tightly.
std::vector<std::uint8_t> ReadTexture(ID3D12Resource* texture, std::uint32_t bytes_per_texel);
// Copies the `width` by `height` texels at (x, y) of subresource 0 of a 2D
// texture out and returns them packed tightly: a few texels of a texture too
// large to read back whole.
std::vector<std::uint8_t> ReadTextureRegion(ID3D12Resource* texture, std::uint32_t bytes_per_texel,
                                            std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                            std::uint32_t height);
// The rows of a `width` by `height` subresource copied to `mapped` at
// `footprint`, packed tightly.
std::vector<std::uint8_t> PackRows(const std::uint8_t* mapped,
                                   const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint,
                                   std::uint64_t width, std::uint32_t height,
                                   std::uint32_t bytes_per_texel);

}  // namespace gpu_test
