/*
 * Tests that run the engine with only its window and input managers against a real X display,
 * sending input through the Xdo helpers and checking window geometry and style, per-frame key,
 * button and wheel state, cursor locking, and how Escape, a close request or destruction by
 * another client ends the run. The fixture skips without DISPLAY, Start builds and initialises the
 * engine, Frame pumps messages then updates input, and FramesUntil polls frames against a
 * deadline. The last three tests hand control to engine_->Run and steer it from inside through a
 * Script component, whose act fires on frame 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/input/input_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component.h"
#include "core/scene_graph/component_manager.h"
#include "core/scene_graph/game_manager.h"
#include "core/window/window.h"
#include "platform/win32/windows.h"
#include "tests/shell/xdo.h"

namespace {

using brisnel::GameManager;
using brisnel::InputManager;
using brisnel::ManagerOptions;
using brisnel::Window;
using shell_testing::MoveInto;
using shell_testing::Xdo;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;

// An engine with only the game window and the input.
class EngineWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP here skips the body, but TearDown still runs; engine_ is then null, so only the
    // settings are reset.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  }
  void TearDown() override {
    // engine_ is null when the test was skipped or when a test already shut the engine down itself
    // and cleared the pointer, so shutdown never runs twice.
    if (engine_ != nullptr) {
      engine_->Shutdown();
      engine_->Destroy();
    }
    // Undoes settings a test changed before Start, such as fullscreen, so they do not reach the
    // next test.
    brisnel::GetRuntimeSettings() = brisnel::RuntimeSettings{};
  }

  void Start(int width, int height) {
    engine_ = GameManager::Create(ENGINE_MEMORY);
    ASSERT_NE(engine_, nullptr);
    // Headless options with window and input switched back on; the pointers below come from the
    // global accessors once Initialize has run.
    ManagerOptions options = ManagerOptions::Headless();
    options.window = true;
    options.input = true;
    engine_->Initialize("Marrowfeld shell test", width, height, options);
    window_ = brisnel::GetWindow();
    input_ = brisnel::GetInputManager();
    ASSERT_NE(window_, nullptr);
    ASSERT_NE(input_, nullptr);
    ASSERT_NE(window_->GetHandle(), nullptr);
  }

  // The two steps of a frame that concern input: the pump and the update.
  void Frame() {
    // Pumping comes before the update; the pressed and released checks below depend on this order.
    window_->ProcessMessages();
    input_->Update();
  }

  // Runs frames until `done` holds after one of them, for at most two seconds.
  bool FramesUntil(const std::function<bool()>& done) {
    // Returns false on timeout; some callers ignore it and judge the outcome by their later
    // expectations.
    auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
      Frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  GameManager* engine_ = nullptr;
  Window* window_ = nullptr;
  InputManager* input_ = nullptr;
};

TEST_F(EngineWindow, OpensCentredWithTheClientAreaAtTheAskedSize) {
  Start(1280, 720);
  EXPECT_EQ(window_->GetWidth(), 1280u);
  EXPECT_EQ(window_->GetHeight(), 720u);
  int x, y, w, h;
  ASSERT_TRUE(shell_testing::XGeometry(window_->GetHandle(), &x, &y, &w, &h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  int ox = 0;
  int oy = 0;
  window_->GetClientOrigin(ox, oy);
  // The X window's position equals the client origin, so the X window is the client area, not the
  // outer frame.
  EXPECT_EQ(ox, x);
  EXPECT_EQ(oy, y);

  // The outer frame is centred, each half rounded toward zero.
  RECT outer;
  ASSERT_TRUE(GetWindowRect(window_->GetHandle(), &outer));
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  // Example: a 1920-wide screen and a 1291-wide frame give 960 - 645 = 315.
  EXPECT_EQ(outer.left, sw / 2 - (outer.right - outer.left) / 2);
  EXPECT_EQ(outer.top, sh / 2 - (outer.bottom - outer.top) / 2);
  // Every style bit except WS_VISIBLE is compared with one fixed value; visibility is checked on
  // its own below.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window_->GetHandle(), GWL_STYLE)) & ~WS_VISIBLE,
            0xCB0000u);
  EXPECT_TRUE(IsWindowVisible(window_->GetHandle()));
}

TEST_F(EngineWindow, FullScreenCoversTheScreenWithoutFrame) {
  // Set before Start so that Initialize sees it.
  brisnel::GetRuntimeSettings().fullscreen = true;
  Start(160, 90);
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(window_->GetWidth(), static_cast<std::uint32_t>(sw));
  EXPECT_EQ(window_->GetHeight(), static_cast<std::uint32_t>(sh));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window_->GetHandle(), GWL_STYLE)) & WS_CAPTION, 0u);
  // The X geometry is read only after one pump; the engine's own size is checked before it.
  Frame();
  int x, y, w, h;
  ASSERT_TRUE(shell_testing::XGeometry(window_->GetHandle(), &x, &y, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, sw);
  EXPECT_EQ(h, sh);
}

TEST_F(EngineWindow, RealKeysAndButtonsBecomeFrameState) {
  Start(640, 360);
  std::vector<UINT> handled;
  // Each message is recorded and then forwarded; without the forwarding the input manager would
  // see no keys.
  window_->SetMessageCallback([&](MSG msg) {
    handled.push_back(msg.message);
    input_->OnMessage(msg);
  });
  ASSERT_TRUE(MoveInto(window_->GetHandle(), 100, 100));

  ASSERT_TRUE(Xdo("keydown w"));
  // Pressed holds only in the frame the key went down; one frame later it is still down but no
  // longer pressed.
  ASSERT_TRUE(FramesUntil([&] { return input_->IsKeyPressed('W'); }));
  EXPECT_TRUE(input_->IsKeyDown('W'));
  Frame();
  EXPECT_FALSE(input_->IsKeyPressed('W'));
  EXPECT_TRUE(input_->IsKeyDown('W'));
  ASSERT_TRUE(Xdo("keyup w"));
  ASSERT_TRUE(FramesUntil([&] { return input_->IsKeyReleased('W'); }));
  EXPECT_FALSE(input_->IsKeyDown('W'));
  // The character message follows its key message to the handler.
  auto down = std::find(handled.begin(), handled.end(), WM_KEYDOWN);
  ASSERT_NE(down, handled.end());
  ASSERT_NE(down + 1, handled.end());
  EXPECT_EQ(*(down + 1), static_cast<UINT>(WM_CHAR));

  // A fast double click: one press, a double-click message, two releases.
  handled.clear();
  // Both edges are collected across frames, since a press and its release may fall in the same
  // frame.
  bool pressed = false;
  int released_frames = 0;
  // Two clicks 40 ms apart; the second press arrives as WM_LBUTTONDBLCLK instead of a plain down.
  ASSERT_TRUE(Xdo("click --repeat 2 --delay 40 1"));
  FramesUntil([&] {
    pressed |= input_->IsMouseButtonPressed(brisnel::MOUSE_BUTTON_LEFT);
    released_frames += input_->IsMouseButtonReleased(brisnel::MOUSE_BUTTON_LEFT) ? 1 : 0;
    return std::count(handled.begin(), handled.end(), WM_LBUTTONUP) == 2;
  });
  EXPECT_TRUE(pressed);
  EXPECT_GE(released_frames, 1);
  EXPECT_FALSE(input_->IsMouseButtonDown(brisnel::MOUSE_BUTTON_LEFT));
  std::vector<UINT> buttons;
  for (UINT m : handled) {
    // This range holds just the left button's down, up and double-click messages.
    if (m >= WM_LBUTTONDOWN && m <= WM_LBUTTONDBLCLK) buttons.push_back(m);
  }
  EXPECT_EQ(buttons,
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));

  // The wheel reads one notch per frame, however many arrived.
  ASSERT_TRUE(Xdo("click 5"));
  ASSERT_TRUE(FramesUntil([&] { return input_->GetMouseWheel() != 0.0f; }));
  EXPECT_EQ(input_->GetMouseWheel(), -120.0f);

  // Movement inside the client area.
  ASSERT_TRUE(MoveInto(window_->GetHandle(), 300, 200));
  // Positions are in client coordinates, so they match the values given to MoveInto.
  ASSERT_TRUE(FramesUntil(
      [&] { return input_->GetMousePosition().x == 300 && input_->GetMousePosition().y == 200; }));
}

TEST_F(EngineWindow, LockedCursorIsConfinedAndMeasuredFromTheCentre) {
  Start(640, 360);
  HWND hwnd = window_->GetHandle();
  // Puts the cursor at a known point first, so the first locked delta has a known origin.
  ASSERT_TRUE(MoveInto(hwnd, 10, 10));
  ASSERT_TRUE(FramesUntil([&] { return input_->GetMousePosition().x == 10; }));

  input_->LockCursor();
  EXPECT_TRUE(input_->IsCursorLocked());
  int ox = 0;
  int oy = 0;
  window_->GetClientOrigin(ox, oy);
  RECT clip;
  ASSERT_TRUE(GetClipCursor(&clip));
  EXPECT_EQ(clip.left, ox);
  EXPECT_EQ(clip.top, oy);
  // The clip rectangle's right edge is inclusive: for width 640 it is ox + 639.
  EXPECT_EQ(clip.right, ox + 639);
  EXPECT_EQ(clip.bottom, oy + 359);

  // The first move counts from the last position; the cursor goes back to
  // the centre and its return adds nothing.
  brisnel::ScreenPoint total;
  auto sum = [&] {
    total.x += input_->GetMouseDelta().x;
    total.y += input_->GetMouseDelta().y;
  };
  // Target (350, 160); counted from (10, 10) the delta is 340 by 150, and the warp back to the
  // centre (320, 180) must add nothing.
  ASSERT_TRUE(MoveInto(hwnd, 320 + 30, 180 - 20));
  FramesUntil([&] {
    sum();
    POINT cursor;
    GetCursorPos(&cursor);
    return cursor.x == ox + 320 && cursor.y == oy + 180 && total.x != 0;
  });
  // Extra frames show that the warp back to the centre leaves the totals unchanged.
  for (int i = 0; i < 5; ++i) {
    Frame();
    sum();
  }
  EXPECT_EQ(total.x, 320 + 30 - 10);
  EXPECT_EQ(total.y, 180 - 20 - 10);
  EXPECT_EQ(input_->GetMousePosition().x, 320);
  EXPECT_EQ(input_->GetMousePosition().y, 180);

  // From then on each movement is an offset from the centre.
  total = brisnel::ScreenPoint{};
  // Starting at the centre, the relative move must show up as exactly -7 and 5.
  ASSERT_TRUE(Xdo("mousemove_relative --sync -- -7 5"));
  FramesUntil([&] {
    sum();
    return total.x != 0;
  });
  for (int i = 0; i < 5; ++i) {
    Frame();
    sum();
  }
  EXPECT_EQ(total.x, -7);
  EXPECT_EQ(total.y, 5);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, ox + 320);
  EXPECT_EQ(cursor.y, oy + 180);

  input_->UnlockCursor();
  EXPECT_FALSE(input_->IsCursorLocked());
  GetClipCursor(&clip);
  // Unlocking releases the clip to the whole screen.
  EXPECT_EQ(clip.left, 0);
  EXPECT_EQ(clip.right, GetSystemMetrics(SM_CXSCREEN));
}

// Drives a run of the engine's loop: `act` runs in the update pass of frame
// 2; the run is cut off after ten seconds.
struct Script : brisnel::Component {
  // Called once per frame by the engine loop once the component is registered; it records Escape's
  // pressed state for each frame and quits the run after the deadline.
  void Update() {
    ++frame;
    escape_pressed.push_back(brisnel::GetInputManager()->IsKeyPressed(VK_ESCAPE));
    if (frame == 2) act();
    if (Clock::now() > deadline) {
      timed_out = true;
      brisnel::GetGameManager()->Quit();
    }
  }
  std::function<void()> act;
  int frame = 0;
  std::vector<bool> escape_pressed;
  bool timed_out = false;
  // Set when the Script is built, so the ten seconds count from construction.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
};

TEST_F(EngineWindow, EscapeEndsTheRunAfterItsFrame) {
  Start(320, 200);
  ASSERT_TRUE(MoveInto(window_->GetHandle(), 50, 50));
  Script script;
  script.act = [] { Xdo("key Escape"); };
  script.SetOwner(nullptr, typeid(Script));
  // Registration is what makes Run call Update.
  brisnel::GetComponentManager()->AddComponent(&script);
  engine_->Run();
  EXPECT_FALSE(script.timed_out);
  ASSERT_GT(script.frame, 2);
  // Escape stopped the loop in the frame it arrived, whose update still ran
  // and saw it pressed.
  EXPECT_TRUE(script.escape_pressed.back());
  // Escape was pressed in exactly one frame, the last, so the loop ended in that same frame.
  EXPECT_EQ(std::count(script.escape_pressed.begin(), script.escape_pressed.end(), true), 1);
}

TEST_F(EngineWindow, CloseEndsTheRunAndHidesTheWindowUntilShutdown) {
  Start(320, 200);
  HWND hwnd = window_->GetHandle();
  Script script;
  script.act = [hwnd] { shell_testing::RequestClose(hwnd); };
  script.SetOwner(nullptr, typeid(Script));
  brisnel::GetComponentManager()->AddComponent(&script);
  ::testing::internal::CaptureStdout();
  engine_->Run();
  EXPECT_FALSE(script.timed_out);
  EXPECT_GT(script.frame, 2);
  // Still there for the frame's presentation, but no longer shown.
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  engine_->Shutdown();
  engine_->Destroy();
  // Cleared so TearDown does not shut the engine down a second time.
  engine_ = nullptr;
  EXPECT_FALSE(IsWindow(hwnd));
  // Closed, then destroyed by its owner: nothing is said of a lost window.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("destroyed"), std::string::npos) << out;
}

TEST_F(EngineWindow, WindowDestroyedByAnotherClientEndsTheRunWithOneLine) {
  Start(320, 200);
  HWND hwnd = window_->GetHandle();
  Script script;
  script.act = [hwnd] { ASSERT_TRUE(shell_testing::DestroyFromAnotherClient(hwnd)); };
  script.SetOwner(nullptr, typeid(Script));
  brisnel::GetComponentManager()->AddComponent(&script);
  ::testing::internal::CaptureStdout();
  engine_->Run();
  EXPECT_FALSE(script.timed_out);
  EXPECT_GT(script.frame, 2);
  EXPECT_FALSE(IsWindow(hwnd));
  // The shutdown's own destruction of the window is no loss and says nothing.
  engine_->Shutdown();
  engine_->Destroy();
  engine_ = nullptr;
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string line = "DEBUG LOG: The game window was destroyed; the game ends\n";
  ASSERT_NE(out.find(line), std::string::npos) << out;
  // The first and last matches coincide, so the line was logged only once.
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
}

}  // namespace
