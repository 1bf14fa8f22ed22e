// A frame of the game's arena lit by one point light, drawn and presented
// offscreen at 1280 by 720 on the device the engine picks (lavapipe here),
// against the bare frame of the same size: clear and present, no scene.
// Times are wall times, the GPU's work included (each frame waits for it);
// their ratio is printed at the end of the run. "cpu_ms" is the main thread's
// own CPU time per frame, which leaves out the time it sleeps waiting.
#include <benchmark/benchmark.h>

#include "bench/peers.h"

#include <ctime>
#include <iostream>
#include <string>

#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/config/runtime_settings.h"
#include "core/rendering/renderer.h"
#include "core/resources/resource_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/timer.h"

namespace {

constexpr const char* ARENA = "../../models/arena/arena.obj";
constexpr std::uint64_t ENGINE_MEMORY = 400'000'000;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// An engine with the renderer at 1280 by 720 and, when asked, the demo's
// view of the arena: the model at a twentieth of its size, the camera at eye
// height, one point light above the middle.
class FrameEngine {
 public:
  explicit FrameEngine(bool with_scene) : engine_(brisnel::GameManager::Create(ENGINE_MEMORY)) {
    if (engine_ == nullptr) return;
    std::uint32_t index = 0;
    while (brisnel::RESOLUTIONS[index].width != 1280 || brisnel::RESOLUTIONS[index].height != 720) {
      ++index;
    }
    brisnel::GetRuntimeSettings().render_resolution = index;
    brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
    options.renderer = true;
    options.command_manager = true;
    options.command_context_manager = true;
    options.resources = true;
    engine_->Initialize("renderer bench", 1280, 720, options);
    if (!with_scene) return;

    brisnel::SGNode* root = brisnel::GetSceneGraph();
    const brisnel::Vector3 one(1.0f, 1.0f, 1.0f);
    brisnel::SGNode* model = root->AddChild(false, brisnel::Vector3(), brisnel::Vector3(), one);
    model->SetScale(brisnel::Vector3(0.05f, 0.05f, 0.05f));
    model->AddComponent<brisnel::Renderable>()->SetModel(
        brisnel::GetResourceManager()->GetModel(ARENA));
    brisnel::SGNode* eye =
        root->AddChild(false, brisnel::Vector3(0.0f, 1.4f, -4.0f), brisnel::Vector3(), one);
    brisnel::Camera* camera = eye->AddComponent<brisnel::Camera>();
    camera->SetFieldOfView(1.0471979f);
    camera->SetNearPlane(0.01f);
    camera->Update();
    brisnel::SGNode* lamp =
        root->AddChild(false, brisnel::Vector3(0.0f, 50.0f, 0.0f), brisnel::Vector3(), one);
    brisnel::Light* light = lamp->AddComponent<brisnel::Light>();
    light->SetType(brisnel::LightTypePoint);
    light->SetRange(brisnel::Scalar(250.0f));
  }

  ~FrameEngine() {
    if (engine_ == nullptr) return;
    engine_->Shutdown();
    engine_->Destroy();
    brisnel::GetRuntimeSettings() = brisnel::RuntimeSettings();
  }

  bool ok() const { return engine_ != nullptr && brisnel::GetRenderer() != nullptr; }

 private:
  brisnel::GameManager* engine_;
};

void RunFrames(benchmark::State& state, bool with_scene) {
  FrameEngine engine(with_scene);
  if (!engine.ok()) {
    state.SkipWithError("the engine could not start");
    return;
  }
  brisnel::Renderer* renderer = brisnel::GetRenderer();
  brisnel::Timer timer;
  // The first frame uploads the arena's meshes and maps.
  renderer->Draw(&timer);
  const double cpu_start = ThreadCpuSeconds();
  for (auto _ : state) {
    timer.Update();
    renderer->Draw(&timer);
  }
  const double cpu = ThreadCpuSeconds() - cpu_start;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_ms"] =
      state.iterations() > 0 ? cpu * 1000.0 / static_cast<double>(state.iterations()) : 0.0;
}

void BM_RendererFrame_Arena(benchmark::State& state) { RunFrames(state, true); }
void BM_ClearAndPresent(benchmark::State& state) { RunFrames(state, false); }

BENCHMARK(BM_RendererFrame_Arena)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearAndPresent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_PEER(BM_RendererFrame_Arena, BM_ClearAndPresent);

}  // namespace
