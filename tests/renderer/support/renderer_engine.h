// A headless engine with the renderer and both command managers on lavapipe
// (no settings window, no game window: the swap chain stays offscreen), a
// scene to put components on; frames are read back with gpu_test::ReadTexture.
#pragma once

#include <cstdint>

#include "core/math/vector3.h"
#include "core/scene_graph/game_manager.h"
#include "core/scene_graph/scene_graph.h"

namespace renderer_test {

class RendererEngine {
 public:
  // The swap chain takes the render resolution at `render_resolution` in the
  // resolution table (0 is 160 by 90).
  explicit RendererEngine(std::uint32_t render_resolution = 0);
  ~RendererEngine();
  RendererEngine(const RendererEngine&) = delete;
  RendererEngine& operator=(const RendererEngine&) = delete;

  brisnel::GameManager* engine() const { return engine_; }
  // A new non-static child of the scene root.
  brisnel::SGNode* AddNode(const brisnel::Vector3& position,
                           const brisnel::Vector3& rotation = brisnel::Vector3());

 private:
  brisnel::GameManager* engine_ = nullptr;
};

// Approximate equality of two row-major 4x4 matrices.
bool NearMatrix(const float (&a)[16], const float (&b)[16], float tolerance = 1e-4f);

}  // namespace renderer_test
