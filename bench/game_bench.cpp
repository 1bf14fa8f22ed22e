// The whole demo (arena, walking player with its display, swinging light) at
// 1280x720 against a bare loop of the same engine that only clears and
// presents at that size. Each run starts the engine, so the first frame's
// time after start counts too. Frame times are wall times from one frame's
// start to the next, the GPU's work and the present included; their ratio,
// printed at the end of the run, is what the demo's scene costs.
#include <benchmark/benchmark.h>

#include "bench/peers.h"

#include <chrono>
#include <cstdlib>

#include "core/config/runtime_settings.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component.h"
#include "core/scene_graph/game_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "core/window/window.h"
#include "game/demo_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 10;
// 1280x720 in the list of resolutions.
constexpr std::uint32_t RESOLUTION_1280_720 = 5;

Clock::time_point g_start;
Clock::time_point g_frame_starts[FRAMES + 1];

// Notes when each frame starts (the previous one, its renderer frame
// included, is then done) and ends the run after FRAMES frames.
struct FrameClock : brisnel::Component {
  void PrePhysicsUpdate() {
    g_frame_starts[frame] = Clock::now();
    if (++frame == FRAMES + 1) brisnel::GetGameManager()->Quit();
  }
  int frame = 0;
};

void RunEngine(benchmark::State& state, bool demo) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  double frame_seconds = 0.0;
  double first_frame_seconds = 0.0;
  for (auto _ : state) {
    g_start = Clock::now();
    brisnel::GameManager* engine = brisnel::GameManager::Create(1'000'000'000);
    if (engine == nullptr) {
      state.SkipWithError("no engine");
      return;
    }
    // No settings window: the record of defaults, at 1280x720.
    brisnel::RuntimeSettings& settings = brisnel::GetRuntimeSettings();
    settings = brisnel::RuntimeSettings{};
    settings.window_resolution = RESOLUTION_1280_720;
    settings.render_resolution = RESOLUTION_1280_720;
    brisnel::ManagerOptions options;
    options.config = false;
    engine->Initialize("Marrowfeld: The FPS", 1280, 720, options);
    if (brisnel::GetWindow() == nullptr || brisnel::GetRenderer() == nullptr) {
      engine->Shutdown();
      engine->Destroy();
      state.SkipWithError("no game window or renderer (needs an X display)");
      return;
    }
    if (demo) brisnel::BuildDemoScene(settings, "../../models/arena/arena.obj");
    brisnel::SGNode* clock = brisnel::GetSceneGraph()->AddChild(
        false, brisnel::Vector3(0.0f, 0.0f, 0.0f), brisnel::Vector3(0.0f, 0.0f, 0.0f),
        brisnel::Vector3(1.0f, 1.0f, 1.0f));
    clock->AddComponent<FrameClock>();
    engine->Run();
    engine->Shutdown();
    engine->Destroy();
    // Later benchmarks start from the defaults again.
    brisnel::GetRuntimeSettings() = brisnel::RuntimeSettings{};

    // The first frame ends where the second starts; the steady frames are
    // those after it.
    first_frame_seconds += std::chrono::duration<double>(g_frame_starts[1] - g_start).count();
    const double steady =
        std::chrono::duration<double>(g_frame_starts[FRAMES] - g_frame_starts[1]).count() /
        (FRAMES - 1);
    frame_seconds += steady;
    state.SetIterationTime(steady);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["fps"] = runs / frame_seconds;
  state.counters["first_frame_s"] = first_frame_seconds / runs;
}

void BM_DemoFrame1280x720(benchmark::State& state) { RunEngine(state, true); }
void BM_ClearAndPresentFrame1280x720(benchmark::State& state) { RunEngine(state, false); }

BENCHMARK(BM_DemoFrame1280x720)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearAndPresentFrame1280x720)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_PEER(BM_DemoFrame1280x720, BM_ClearAndPresentFrame1280x720);

}  // namespace
