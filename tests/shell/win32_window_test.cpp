/*
 * Drives a Win32 API layer built on SDL against a real X server: windows come from
 * CreateWindowExA, real keys and clicks are sent through Xdo, and the messages taken from the
 * queue are compared with the layouts Windows gives them. SetUp registers two classes sharing
 * RecordingProc, which appends every dispatched message to g_dispatched, so tests can check both
 * what PumpUntil took and what reached the procedure. Open keeps the handle in hwnd_, which
 * TearDown destroys unless a test saw it die and cleared it.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/libloaderapi.h"
#include "platform/win32/win32_sdl.h"
#include "platform/win32/winuser.h"
#include "tests/shell/xdo.h"

namespace {

using shell_testing::MoveInto;
using shell_testing::Xdo;

// Shared by every window of both classes and cleared in SetUp, so each test sees only its own
// messages, in dispatch order.
std::vector<MSG> g_dispatched;

// Records before handling, so WM_NCCREATE is seen too, and hands everything to DefWindowProcA so
// default behaviour such as destroying on WM_CLOSE still runs; on WM_CREATE it stores the creation
// parameter in GWLP_USERDATA for CreationParameterReachesTheProcedure to read back.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  g_dispatched.push_back(MSG{hwnd, message, wparam, lparam, 0, {}});
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Returning FALSE for WM_NCCREATE makes CreateWindowExA give up and return null.
LRESULT RefusingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) return FALSE;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// A captioned window with system menu, minimise and maximise boxes but no WS_THICKFRAME.
constexpr DWORD GAME_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

void Register(const char* name, UINT style, WNDPROC proc) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW));
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
    // Only this class has CS_DBLCLKS, so only it turns a quick second click into a double-click
    // message; the second class is otherwise the same.
    Register("recording", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, RecordingProc);
    Register("no double clicks", CS_HREDRAW | CS_VREDRAW, RecordingProc);
    g_dispatched.clear();
  }
  void TearDown() override {
    // Tests that saw their window destroyed set hwnd_ to null so it is not destroyed again; the
    // clip is released whatever the test did with it.
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    ClipCursor(nullptr);
  }

  HWND Open(int x, int y, int width, int height, DWORD style, const char* cls = "recording",
            void* param = nullptr) {
    // AdjustWindowRect grows {0, 0, width, height} by the frame of style, so the outer size passed
    // to CreateWindowExA leaves a client area of exactly width by height; x and y place the outer
    // frame.
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, style, FALSE);
    hwnd_ = CreateWindowExA(WS_EX_LEFT, cls, "test window", style, x, y, r.right - r.left,
                            r.bottom - r.top, GetDesktopWindow(), nullptr,
                            GetModuleHandleA(nullptr), param);
    ShowWindow(hwnd_, SW_SHOW);
    return hwnd_;
  }

  // Takes, translates and dispatches this window's messages until `done`
  // holds for what has been taken, or two seconds have passed.
  std::vector<MSG> PumpUntil(const std::function<bool(const std::vector<MSG>&)>& done) {
    // The condition is checked after each message and again once the queue is empty, so a
    // clock-based condition ends the loop even with no messages; only hwnd_'s messages are taken,
    // so thread messages stay queued, and on timeout whatever was taken is returned for the caller
    // to assert on.
    std::vector<MSG> seen;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (hwnd_ != nullptr && PeekMessageA(&msg, hwnd_, 0, 0, PM_REMOVE)) {
        // TranslateMessage also turns key messages into WM_CHAR, which the keyboard cases expect.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        seen.push_back(msg);
        if (done(seen)) return seen;
      }
      if (done(seen)) return seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
  }

  // The condition only reads the clock, and PumpUntil's own two-second cap still bounds longer
  // times.
  std::vector<MSG> PumpFor(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    return PumpUntil(
        [end](const std::vector<MSG>&) { return std::chrono::steady_clock::now() > end; });
  }

  HWND hwnd_ = nullptr;
};

bool IsKeyboard(UINT m) {
  return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_SYSKEYDOWN ||
         m == WM_SYSKEYUP || m == WM_SYSCHAR;
}
// Covers the button down, up and double-click messages and the wheels, everything from just above
// WM_MOUSEMOVE to WM_MOUSEHWHEEL, so cursor moves are left out.
bool IsButtonOrWheel(UINT m) { return m > WM_MOUSEMOVE && m <= WM_MOUSEHWHEEL; }

struct Expected {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

TEST_F(Win32Window, ClientAreaHasExactlyTheAskedSize) {
  const int width = 1280;
  const int height = 720;
  RECT outer{0, 0, width, height};
  ASSERT_TRUE(AdjustWindowRect(&outer, GAME_STYLE, FALSE));
  EXPECT_LT(outer.left, 0);
  // The caption makes the frame reach further above the client area than to its left, so top is
  // more negative than left.
  EXPECT_LT(outer.top, outer.left);
  Open(100, 50, width, height, GAME_STYLE);
  ASSERT_NE(hwnd_, nullptr);

  RECT client;
  ASSERT_TRUE(GetClientRect(hwnd_, &client));
  EXPECT_EQ(client.right, width);
  EXPECT_EQ(client.bottom, height);
  RECT window;
  ASSERT_TRUE(GetWindowRect(hwnd_, &window));
  EXPECT_EQ(window.left, 100);
  EXPECT_EQ(window.top, 50);
  EXPECT_EQ(window.right - window.left, outer.right - outer.left);
  EXPECT_EQ(window.bottom - window.top, outer.bottom - outer.top);

  int x, y, w, h;
  ASSERT_TRUE(shell_testing::XGeometry(hwnd_, &x, &y, &w, &h));
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(hwnd_, &origin));
  EXPECT_EQ(origin.x, x);
  EXPECT_EQ(origin.y, y);
  // The window sits at (100, 50) by its outer frame, so the client origin is shifted by minus left
  // and top: with left -8 and top -31 it would be (108, 81).
  EXPECT_EQ(origin.x, 100 - outer.left);
  EXPECT_EQ(origin.y, 50 - outer.top);
  EXPECT_TRUE(IsWindowVisible(hwnd_));
}

TEST_F(Win32Window, RemovingTheStyleGivesTheFrameToTheClientArea) {
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  Open(0, 0, sw, sh, 0);
  ASSERT_NE(hwnd_, nullptr);
  // A new top-level window always has a caption.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)) & WS_CAPTION, WS_CAPTION);
  RECT client;
  GetClientRect(hwnd_, &client);
  EXPECT_LT(client.bottom, sh);

  // Clearing the style hands the caption and border space to the client area, which becomes the
  // full screen, and makes the SDL window borderless; the pump below gives the X server time
  // before its geometry is read.
  SetWindowLongA(hwnd_, GWL_STYLE, 0);
  GetClientRect(hwnd_, &client);
  EXPECT_EQ(client.right, sw);
  EXPECT_EQ(client.bottom, sh);
  EXPECT_NE(SDL_GetWindowFlags(win32::GetSdlWindow(hwnd_)) & SDL_WINDOW_BORDERLESS, 0u);
  PumpFor(std::chrono::milliseconds(100));
  int x, y, w, h;
  ASSERT_TRUE(shell_testing::XGeometry(hwnd_, &x, &y, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, sw);
  EXPECT_EQ(h, sh);
}

TEST_F(Win32Window, RealInputBecomesWindowsMessages) {
  Open(200, 200, 640, 360, GAME_STYLE);
  ASSERT_NE(hwnd_, nullptr);
  const auto at = [](int x, int y) { return MAKELPARAM(x, y); };
  struct Case {
    const char* name;
    const char* input;
    bool (*keep)(UINT);
    std::vector<Expected> expected;
  };
  // Each case clicks at its own point: clicks of separate cases must not
  // join into a double click.
  const std::vector<Case> cases = {
      {"letter",
       "key a",
       IsKeyboard,
       {{WM_KEYDOWN, 'A', 0x001E0001}, {WM_CHAR, 'a', 0x001E0001}, {WM_KEYUP, 'A', 0xC01E0001}}},
      {"shifted letter",
       "keydown shift key a keyup shift",
       IsKeyboard,
       {{WM_KEYDOWN, VK_SHIFT, 0x002A0001},
        {WM_KEYDOWN, 'A', 0x001E0001},
        {WM_CHAR, 'A', 0x001E0001},
        {WM_KEYUP, 'A', 0xC01E0001},
        {WM_KEYUP, VK_SHIFT, 0xC02A0001}}},
      {"alt held gives plain key messages",
       "keydown alt key w keyup alt",
       IsKeyboard,
       {{WM_KEYDOWN, VK_MENU, 0x00380001},
        {WM_KEYDOWN, 'W', 0x00110001},
        {WM_CHAR, 'w', 0x00110001},
        {WM_KEYUP, 'W', 0xC0110001},
        {WM_KEYUP, VK_MENU, 0xC0380001}}},
      {"escape",
       "key Escape",
       IsKeyboard,
       {{WM_KEYDOWN, VK_ESCAPE, 0x00010001},
        {WM_CHAR, 0x1B, 0x00010001},
        {WM_KEYUP, VK_ESCAPE, 0xC0010001}}},
      {"arrow is an extended key without a character",
       "key Left",
       IsKeyboard,
       {{WM_KEYDOWN, VK_LEFT, 0x014B0001}, {WM_KEYUP, VK_LEFT, 0xC14B0001}}},
      {"left double click",
       "click --repeat 2 --delay 60 1",
       IsButtonOrWheel,
       {{WM_LBUTTONDOWN, MK_LBUTTON, at(260, 20)},
        {WM_LBUTTONUP, 0, at(260, 20)},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, at(260, 20)},
        {WM_LBUTTONUP, 0, at(260, 20)}}},
      {"right click",
       "click 3",
       IsButtonOrWheel,
       {{WM_RBUTTONDOWN, MK_RBUTTON, at(310, 20)}, {WM_RBUTTONUP, 0, at(310, 20)}}},
      {"middle double click",
       "click --repeat 2 --delay 60 2",
       IsButtonOrWheel,
       {{WM_MBUTTONDOWN, MK_MBUTTON, at(360, 20)},
        {WM_MBUTTONUP, 0, at(360, 20)},
        {WM_MBUTTONDBLCLK, MK_MBUTTON, at(360, 20)},
        {WM_MBUTTONUP, 0, at(360, 20)}}},
      {"two wheel notches away, one towards",
       "click --repeat 2 4 click 5",
       IsButtonOrWheel,
       {{WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0}}},
      {"button held while shift is down",
       "keydown shift click 1 keyup shift",
       IsButtonOrWheel,
       {{WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(460, 20)},
        {WM_LBUTTONUP, MK_SHIFT, at(460, 20)}}},
  };
  // The cursor moves 50 pixels right per case, x = 10 + 50 * column, so the left double click,
  // sixth in the list, lands at (260, 20) and the shifted click, tenth, at (460, 20), as their
  // expected lParams say.
  int column = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MoveInto(hwnd_, 10 + 50 * column++, 20));
    // Takes the messages caused by the move before the input is sent.
    PumpFor(std::chrono::milliseconds(30));
    ASSERT_TRUE(Xdo(c.input));
    std::vector<MSG> kept;
    // PumpUntil passes everything taken so far, so the kept list is rebuilt on each call, and
    // pumping stops once as many are kept as expected.
    PumpUntil([&](const std::vector<MSG>& seen) {
      kept.clear();
      for (const MSG& m : seen) {
        if (c.keep(m.message)) kept.push_back(m);
      }
      return kept.size() >= c.expected.size();
    });
    ASSERT_EQ(kept.size(), c.expected.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(kept[i].hwnd, hwnd_);
      EXPECT_EQ(kept[i].message, c.expected[i].message);
      EXPECT_EQ(kept[i].wParam, c.expected[i].wparam);
      // The table holds 0 for the wheel's lParam, so the position is checked against the cursor
      // instead.
      if (kept[i].message == WM_MOUSEWHEEL) {
        // The wheel carries the cursor in screen coordinates.
        POINT cursor;
        GetCursorPos(&cursor);
        EXPECT_EQ(GET_X_LPARAM(kept[i].lParam), cursor.x);
        EXPECT_EQ(GET_Y_LPARAM(kept[i].lParam), cursor.y);
      } else {
        EXPECT_EQ(kept[i].lParam, c.expected[i].lparam);
      }
    }
    // Every message taken went through the window procedure too.
    EXPECT_GE(g_dispatched.size(), kept.size());
  }
}

TEST_F(Win32Window, ClassWithoutDoubleClicksGetsPlainClicks) {
  Open(200, 200, 320, 200, GAME_STYLE, "no double clicks");
  ASSERT_TRUE(MoveInto(hwnd_, 300, 150));
  // Without CS_DBLCLKS the second click of the pair must come as a second WM_LBUTTONDOWN.
  ASSERT_TRUE(Xdo("click --repeat 2 --delay 60 1"));
  std::vector<UINT> buttons;
  PumpUntil([&](const std::vector<MSG>& seen) {
    buttons.clear();
    for (const MSG& m : seen) {
      if (IsButtonOrWheel(m.message)) buttons.push_back(m.message);
    }
    return buttons.size() >= 4;
  });
  EXPECT_EQ(buttons,
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(Win32Window, MouseMoveCarriesClientCoordinates) {
  Open(300, 100, 400, 300, GAME_STYLE);
  // Starting at (5, 5) makes the move to (123, 234) produce a fresh WM_MOUSEMOVE.
  ASSERT_TRUE(MoveInto(hwnd_, 5, 5));
  PumpFor(std::chrono::milliseconds(30));
  ASSERT_TRUE(MoveInto(hwnd_, 123, 234));
  auto seen = PumpUntil([](const std::vector<MSG>& s) {
    return !s.empty() && s.back().message == WM_MOUSEMOVE &&
           s.back().lParam == MAKELPARAM(123, 234);
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().wParam, 0u);
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  // pt holds screen coordinates: the client origin plus the client offset.
  EXPECT_EQ(seen.back().pt.x, origin.x + 123);
  EXPECT_EQ(seen.back().pt.y, origin.y + 234);
}

TEST_F(Win32Window, KeyStateFollowsTheKeyMessages) {
  Open(200, 200, 320, 200, GAME_STYLE);
  ASSERT_TRUE(MoveInto(hwnd_, 100, 100));
  ASSERT_TRUE(Xdo("keydown shift"));
  PumpUntil([](const std::vector<MSG>& s) { return !s.empty() && s.back().message == WM_KEYDOWN; });
  // The generic and left shift codes read down; the right shift and Alt do not.
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_NE(GetKeyState(VK_LSHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_RSHIFT) & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);

  ASSERT_TRUE(Xdo("keyup shift"));
  // The asynchronous state changes when input is read, the message state
  // when its message is taken.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((GetAsyncKeyState(VK_SHIFT) & 0x8000) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  // The key-up has been read but its message not yet taken, so GetKeyState still reports shift
  // down.
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  PumpUntil([](const std::vector<MSG>& s) { return !s.empty() && s.back().message == WM_KEYUP; });
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_LSHIFT) & 0x8000, 0);
}

TEST_F(Win32Window, CloseRequestArrivesAsWmCloseAndTheDefaultDestroys) {
  Open(200, 200, 320, 200, GAME_STYLE);
  // WM_CLOSE goes through DefWindowProcA, which destroys the window before the pump returns, so
  // the handle is dead and WM_DESTROY was recorded; hwnd_ is cleared so TearDown does not destroy
  // it again.
  ASSERT_TRUE(shell_testing::RequestClose(hwnd_));
  HWND hwnd = hwnd_;
  auto seen = PumpUntil(
      [](const std::vector<MSG>& s) { return !s.empty() && s.back().message == WM_CLOSE; });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().message, WM_CLOSE);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(DestroyWindow(hwnd));
  bool destroyed = false;
  for (const MSG& m : g_dispatched) destroyed |= m.message == WM_DESTROY;
  EXPECT_TRUE(destroyed);
  hwnd_ = nullptr;
}

TEST_F(Win32Window, WindowDestroyedByAnotherClientArrivesAsWmDestroy) {
  Open(200, 200, 320, 200, GAME_STYLE);
  HWND hwnd = hwnd_;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(win32::GetSdlWindow(hwnd), &info));
  // XMapWindow below needs the X11 display and window, so the test insists on the X11 backend.
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  ASSERT_TRUE(shell_testing::DestroyFromAnotherClient(hwnd));
  // Cleared after the destroy request, so the checks below see only messages dispatched from here
  // on.
  g_dispatched.clear();
  // Sent to the procedure while messages are taken, as Windows sends it.
  const auto told = [] {
    return std::any_of(g_dispatched.begin(), g_dispatched.end(),
                       [](const MSG& m) { return m.message == WM_NCDESTROY; });
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Takes messages for every window, with a null filter, for up to thirty seconds, until
  // WM_NCDESTROY has reached the procedure.
  while (!told() && std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(told());
  std::vector<UINT> last;
  for (const MSG& m : g_dispatched) last.push_back(m.message);
  ASSERT_GE(last.size(), 2u);
  EXPECT_EQ(std::vector<UINT>(last.end() - 2, last.end()),
            (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(win32::GetSdlWindow(hwnd), nullptr);
  EXPECT_FALSE(DestroyWindow(hwnd));
  // A request still on its way to the dead window fails at the X server; the
  // process lives on.
  XMapWindow(info.info.x11.display, info.info.x11.window);
  // XSync waits for the server's answer, so the error from mapping the destroyed window arrives
  // during this test.
  XSync(info.info.x11.display, False);
  hwnd_ = nullptr;
}

TEST_F(Win32Window, CreationParameterReachesTheProcedure) {
  int marker = 0;
  // The marker's address goes in as the creation parameter and must come back from GWLP_USERDATA;
  // WM_NCCREATE must come before WM_CREATE.
  Open(10, 10, 100, 100, GAME_STYLE, "recording", &marker);
  ASSERT_NE(hwnd_, nullptr);
  EXPECT_EQ(GetWindowLongPtrA(hwnd_, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&marker));
  ASSERT_GE(g_dispatched.size(), 2u);
  EXPECT_EQ(g_dispatched[0].message, WM_NCCREATE);
  EXPECT_EQ(g_dispatched[1].message, WM_CREATE);

  Register("refusing", 0, RefusingProc);
  // Creation fails both when the procedure refuses WM_NCCREATE and when the class was never
  // registered.
  EXPECT_EQ(CreateWindowExA(0, "refusing", "x", GAME_STYLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  EXPECT_EQ(CreateWindowExA(0, "no such class", "x", GAME_STYLE, 0, 0, 50, 50, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
}

TEST_F(Win32Window, ThreadMessagesAreNotTakenForAWindow) {
  Open(10, 10, 100, 100, GAME_STYLE);
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 1, 2));
  ASSERT_TRUE(PostMessageA(hwnd_, WM_USER + 1, 3, 4));
  MSG msg;
  std::vector<UINT> taken;
  while (PeekMessageA(&msg, hwnd_, WM_USER, WM_USER + 1, PM_REMOVE)) taken.push_back(msg.message);
  // A window filter takes only the window's message; the thread message stays queued until a null
  // filter takes it.
  EXPECT_EQ(taken, std::vector<UINT>{WM_USER + 1});
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(msg.lParam, 2);
}

TEST_F(Win32Window, CursorPositionClipAndDisplayCount) {
  Open(400, 300, 400, 300, GAME_STYLE);
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  // Setting the cursor inside the client area produces a move carrying the client point (100, 50).
  ASSERT_TRUE(SetCursorPos(origin.x + 100, origin.y + 50));
  auto seen = PumpUntil([](const std::vector<MSG>& s) {
    return !s.empty() && s.back().message == WM_MOUSEMOVE && s.back().lParam == MAKELPARAM(100, 50);
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().lParam, MAKELPARAM(100, 50));
  POINT cursor;
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor.x, origin.x + 100);
  EXPECT_EQ(cursor.y, origin.y + 50);

  RECT clip{origin.x, origin.y, origin.x + 399, origin.y + 299};
  ASSERT_TRUE(ClipCursor(&clip));
  RECT current;
  ASSERT_TRUE(GetClipCursor(&current));
  EXPECT_EQ(current.left, clip.left);
  EXPECT_EQ(current.bottom, clip.bottom);
  // The clip's right and bottom are exclusive: a cursor sent left of and below it lands on
  // clip.left and clip.bottom - 1, that is origin.y + 298.
  SetCursorPos(origin.x - 50, origin.y + 1000);
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, clip.left);
  EXPECT_EQ(cursor.y, clip.bottom - 1);
  ASSERT_TRUE(ClipCursor(nullptr));
  GetClipCursor(&current);
  // Releasing the clip lets the cursor reach the whole screen again.
  EXPECT_EQ(current.right, GetSystemMetrics(SM_CXSCREEN));

  // ShowCursor keeps a display count starting at 0: FALSE lowers it, TRUE raises it, and the SDL
  // cursor stays hidden while it is below 0 and shows again at 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(Win32Window, SystemMetricsReportTheScreen) {
  int width = 0;
  int height = 0;
  ASSERT_TRUE(shell_testing::DisplaySize(&width, &height));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height);
  // SetScreenSize overrides the reported metrics; 0, 0 gives the real display size back.
  win32::testing::SetScreenSize(1680, 1050);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1680);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1050);
  win32::testing::SetScreenSize(0, 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  // A named module such as other.dll gives null here.
  EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
}

}  // namespace
