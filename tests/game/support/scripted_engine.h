// A headless engine for the game components: the game window (on SDL's dummy
// video driver) and its input, plus sound and physics on request, driven by a
// script of window messages with a fixed frame time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/math/vector3.h"
#include "core/scene_graph/component.h"
#include "core/scene_graph/game_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "platform/win32/windows.h"

namespace game_testing {

// One window message of a scripted frame.
struct Input {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

Input KeyDown(int virtual_key);
Input KeyUp(int virtual_key);
Input ButtonDown();
Input ButtonUp();
Input MouseMove(int x, int y);

// The messages that arrive during one frame.
using Frame = std::vector<Input>;

// Frames that press and release a key, one press per frame.
std::vector<Frame> Presses(int virtual_key, int count);

class ScriptedEngine {
 public:
  struct Options {
    bool audio = false;
    bool physics = false;
    bool resources = false;
    // Between the starts of two frames, in seconds.
    double frame_time = 0.03125;
  };

  // 1/32 s: exact in binary, below the timer's 0.05 s clamp.
  static constexpr double FRAME_TIME = 0.03125;

  explicit ScriptedEngine(Options options);
  ScriptedEngine() : ScriptedEngine(Options{}) {}
  ~ScriptedEngine();
  ScriptedEngine(const ScriptedEngine&) = delete;
  ScriptedEngine& operator=(const ScriptedEngine&) = delete;

  brisnel::GameManager* engine() const { return engine_; }
  // A non-static child of the scene root (or of `parent`).
  brisnel::SGNode* AddNode(const brisnel::Vector3& position, brisnel::SGNode* parent = nullptr);

  // Runs the start pass, one frame without input (whose frame time is 0),
  // then one frame per entry of the script, each of the frame time. After every
  // frame, scripted or not, `after_frame` sees the scene with the frame's
  // number (0 for the first).
  void Run(const std::vector<Frame>& script, const std::function<void(int)>& after_frame = nullptr);

  // Shuts the engine down (the scene's components are removed) and destroys it.
  void Shutdown();

 private:
  brisnel::GameManager* engine_ = nullptr;
  double frame_time_ = FRAME_TIME;
};

// Runs a test from root/x/y of a fresh folder, so that the game's "../../"
// paths land in root; the working folder comes back at the end.
class ScopedGameRoot {
 public:
  ScopedGameRoot();
  ~ScopedGameRoot();
  ScopedGameRoot(const ScopedGameRoot&) = delete;
  ScopedGameRoot& operator=(const ScopedGameRoot&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

// How often `text` occurs in `output`.
int Count(const std::string& output, const std::string& text);

}  // namespace game_testing
