/*
 * Drives a headless engine from a script of window messages, one entry per frame. Run passes the
 * script, the callback and the frame length to two components through file-scope pointers, which
 * are valid only while Run is on the stack. Each frame, InputScript posts and pumps that frame's
 * messages and advances the manual performance counter, and ZFrameProbe reports the finished
 * frame. A temporary working folder and a substring counter round out the test support.
 */
#include "tests/game/support/scripted_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/scene_graph/accessors.h"
#include "core/window/window.h"
#include "tests/support/live_objects.h"

namespace game_testing {

namespace {

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;
// Counter ticks per second of frame time: the default 0.03125 s advances the counter by
// 31,250,000.
constexpr LONGLONG COUNTS_PER_SECOND = 1'000'000'000;

const std::vector<Frame>* g_script = nullptr;
const std::function<void(int)>* g_after_frame = nullptr;
double g_frame_time = ScriptedEngine::FRAME_TIME;

// Delivers each frame's messages through the game window before the input
// manager's update of that frame, and sets the next frame's length. Declares
// only the pass before physics, which no game component has.
struct InputScript : brisnel::Component {
  void PrePhysicsUpdate() {
    // Frame 0 is the unscripted first frame and posts nothing; frame n posts entry n - 1, so a
    // two-entry script posts in frames 1 and 2.
    if (frame > 0 && frame <= static_cast<int>(g_script->size())) {
      brisnel::Window* window = brisnel::GetWindow();
      for (const Input& input : (*g_script)[frame - 1]) {
        PostMessageA(window->GetHandle(), input.message, input.wparam, input.lparam);
      }
      window->ProcessMessages();
    }
    // Quit is requested in the frame that delivers the last entry, or already in frame 0 when the
    // script is empty.
    if (frame == static_cast<int>(g_script->size())) brisnel::GetGameManager()->Quit();
    win32::testing::AdvancePerformanceCounter(
        static_cast<LONGLONG>(g_frame_time * COUNTS_PER_SECOND));
    ++frame;
  }
  int frame = 0;
};

// Its class name sorts after every game component's, so the update pass
// visits it last in each frame.
struct ZFrameProbe : brisnel::Component {
  void Update() {
    // An after_frame left at its nullptr default is an empty std::function, which tests false, so
    // nothing is called.
    if (*g_after_frame) (*g_after_frame)(frame);
    ++frame;
  }
  int frame = 0;
};

// Going through SHORT keeps the low 16 bits of each coordinate, so negative positions survive: x =
// -1 becomes 0xFFFF in the low word.
LPARAM Point(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)),
                    static_cast<WORD>(static_cast<SHORT>(y)));
}

}  // namespace

Input KeyDown(int virtual_key) { return Input{WM_KEYDOWN, static_cast<WPARAM>(virtual_key), 1}; }

Input KeyUp(int virtual_key) {
  // Repeat count one, plus bit 30 for the key having been down and bit 31 for the release, the
  // bits Win32 sets on WM_KEYUP.
  return Input{WM_KEYUP, static_cast<WPARAM>(virtual_key),
               static_cast<LPARAM>(1 | (1u << 30) | (1u << 31))};
}

Input ButtonDown() { return Input{WM_LBUTTONDOWN, MK_LBUTTON, Point(0, 0)}; }

Input ButtonUp() { return Input{WM_LBUTTONUP, 0, Point(0, 0)}; }

Input MouseMove(int x, int y) { return Input{WM_MOUSEMOVE, 0, Point(x, y)}; }

std::vector<Frame> Presses(int virtual_key, int count) {
  return std::vector<Frame>(static_cast<size_t>(count),
                            Frame{KeyDown(virtual_key), KeyUp(virtual_key)});
}

ScriptedEngine::ScriptedEngine(Options options) : frame_time_(options.frame_time) {
  // The game window needs no display on SDL's dummy driver.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  win32::testing::UseManualPerformanceCounter();
  engine_ = brisnel::GameManager::Create(ENGINE_MEMORY);
  // A failed Create leaves engine_ null: Run then fails its first assertion and Shutdown does
  // nothing.
  if (engine_ == nullptr) return;
  brisnel::ManagerOptions managers = brisnel::ManagerOptions::Headless();
  managers.window = true;
  managers.input = true;
  managers.audio = options.audio;
  managers.physics = options.physics;
  managers.resources = options.resources;
  engine_->Initialize("Marrowfeld game test", 320, 200, managers);
}

ScriptedEngine::~ScriptedEngine() {
  Shutdown();
  win32::testing::UseRealPerformanceCounter();
}

brisnel::SGNode* ScriptedEngine::AddNode(const brisnel::Vector3& position,
                                         brisnel::SGNode* parent) {
  if (parent == nullptr) parent = brisnel::GetSceneGraph();
  return parent->AddChild(false, position, brisnel::Vector3(0.0f, 0.0f, 0.0f),
                          brisnel::Vector3(1.0f, 1.0f, 1.0f));
}

void ScriptedEngine::Run(const std::vector<Frame>& script,
                         const std::function<void(int)>& after_frame) {
  // ASSERT_* returns from Run on failure, so engine_->Run never starts without a window or input
  // manager.
  ASSERT_NE(engine_, nullptr);
  ASSERT_NE(brisnel::GetWindow(), nullptr);
  ASSERT_NE(brisnel::GetInputManager(), nullptr);
  brisnel::SGNode* driver = AddNode(brisnel::Vector3(0.0f, 0.0f, 0.0f));
  ASSERT_NE(driver, nullptr);
  g_script = &script;
  g_after_frame = &after_frame;
  g_frame_time = frame_time_;
  ASSERT_NE(driver->AddComponent<InputScript>(), nullptr);
  ASSERT_NE(driver->AddComponent<ZFrameProbe>(), nullptr);
  engine_->Run();
  g_script = nullptr;
  g_after_frame = nullptr;
}

void ScriptedEngine::Shutdown() {
  if (engine_ == nullptr) return;
  engine_->Shutdown();
  engine_->Destroy();
  engine_ = nullptr;
  // Checked after Destroy, so graphics objects the engine still held at that point count as leaks.
  brisnel::testing::ExpectNoLiveGraphicsObjects();
}

ScopedGameRoot::ScopedGameRoot() : previous_(std::filesystem::current_path()) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "marrowfeld-game-XXXXXX").string();
  root_ = mkdtemp(pattern.data());
  std::filesystem::create_directories(root_ / "x" / "y");
  std::filesystem::current_path(root_ / "x" / "y");
}

ScopedGameRoot::~ScopedGameRoot() {
  // Restored before removal, since the current folder lies inside the tree until then.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

int Count(const std::string& output, const std::string& text) {
  int count = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa". An empty
  // text matches at every position including the end, giving size + 1.
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace game_testing
