/*
 * Wraps a headless engine for renderer tests. The constructor creates and initializes it, and the
 * destructor tears it down and checks that no graphics objects outlive it. The helpers add nodes
 * to the scene and compare matrices.
 */
#include "tests/renderer/support/renderer_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/scene_graph/accessors.h"
#include "tests/support/live_objects.h"

namespace renderer_test {
namespace {

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;

}  // namespace

RendererEngine::RendererEngine(std::uint32_t render_resolution)
    : engine_(brisnel::GameManager::Create(ENGINE_MEMORY)) {
  // On failure engine_ stays null, so the destructor does nothing.
  if (engine_ == nullptr) {
    ADD_FAILURE() << "the engine could not be created";
    return;
  }
  // This is set before Initialize so that the swap chain is created at this resolution.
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
  // This check runs only after Destroy, when every graphics object should already be gone.
  brisnel::testing::ExpectNoLiveGraphicsObjects();
  // Resets the global settings so the next test starts from their defaults.
  brisnel::GetRuntimeSettings() = brisnel::RuntimeSettings();
}

brisnel::SGNode* RendererEngine::AddNode(const brisnel::Vector3& position,
                                         const brisnel::Vector3& rotation) {
  return brisnel::GetSceneGraph()->AddChild(false, position, rotation,
                                            brisnel::Vector3(1.0f, 1.0f, 1.0f));
}

bool NearMatrix(const float (&a)[16], const float (&b)[16], float tolerance) {
  for (int i = 0; i < 16; ++i) {
    // Any single element off by more than `tolerance` fails the whole comparison; with the default
    // of 1e-4, elements 0.00005 apart pass.
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

}  // namespace renderer_test
