/*
 * Implements Win32 window, message, keyboard, mouse and cursor calls over SDL2, and uses X11
 * directly for destroy notices and error handling. All state lives in one process-wide State:
 * registered classes keyed by lowercased name, window records keyed by small-number handles, a
 * FIFO of MSG values and two key tables. Video starts lazily on the first call that needs it
 * (EnsureVideo), retrying a display that refuses. PeekMessageA and GetAsyncKeyState pump SDL, and
 * TranslateEvent turns each event into queued messages and updates the asynchronous key table.
 * Removing a key message updates the synchronous table, TranslateMessage puts WM_CHAR at the
 * queue's front, and DispatchMessageA calls the window procedure.
 */
#include "platform/win32/winuser.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/win32/win32_sdl.h"

// Window handles are small numbers, never addresses, so a stale handle can be
// recognised instead of dereferenced.
struct HWND__ {
  int unused;
};
struct HICON__ {
  int unused;
};

namespace {

// Frame sizes of the stand-in's windows; AdjustWindowRect and window creation
// share them so that the client area is exactly the size asked for.
constexpr int CAPTION_HEIGHT = 23;
constexpr int FIXED_FRAME = 3;
constexpr int SIZING_FRAME = 8;
constexpr int MENU_HEIGHT = 20;
// Reported as SM_CXDOUBLECLK and SM_CYDOUBLECLK; EnsureVideo gives SDL half of it as the
// double-click radius, so 4 becomes 2 pixels.
constexpr int DOUBLE_CLICK_SIZE = 4;
// Given to SDL as its double-click time and returned by GetDoubleClickTime, so the clicks SDL
// counts agree with what the program is told.
constexpr UINT DOUBLE_CLICK_TIME = 500;
// How long a display that refuses or drops a connection is tried again: a
// passing refusal (a server at its client limit for a moment, or one that
// resets as its last client leaves and drops what connects meanwhile, as the
// settings window's own leaving can make it) costs the player nothing. One
// that ends within five seconds is always outlasted, with room for a loaded
// machine; a lasting one is named within ten. Where no display is named,
// nothing can bring one, and it is said at once.
constexpr std::chrono::milliseconds DISPLAY_PATIENCE(8000);

// What RegisterClassA keeps per class; CreateWindowExA copies both fields into each window's
// record.
struct WindowClass {
  UINT style;
  WNDPROC proc;
};

// One per live window, owned by State::windows. The client area is always derived from `outer` and
// `style` rather than read back from SDL, and `visible` follows ShowWindow calls, not SDL.
struct WindowRecord {
  HWND handle = nullptr;
  SDL_Window* sdl = nullptr;
  // SDL's ID for the window, which SDL events carry; FindBySdlId searches for it linearly.
  Uint32 sdl_id = 0;
  // The X window behind the SDL window; 0 on other video drivers.
  ::Window x_window = 0;
  WNDPROC proc = nullptr;
  UINT class_style = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR user_data = 0;
  RECT outer{};
  bool visible = false;
};

// Indexed by virtual key 0 to 255. `toggled` flips on each up-to-down change, which gives Caps
// Lock its state.
struct KeyTable {
  std::array<bool, 256> down{};
  std::array<bool, 256> toggled{};
};

struct State {
  bool video_tried = false;
  bool video_ready = false;
  // SDL_VIDEODRIVER named the driver: only then may it be one that shows
  // nothing.
  bool driver_chosen = false;
  std::map<std::string, WindowClass> classes;
  std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows;
  std::deque<MSG> queue;
  // The handle for the next window; it starts above the desktop's handle, steps by 4 and only
  // grows, so a destroyed window's handle is not handed out again.
  ULONG_PTR next_handle = 0x10020;
  // Updated only as key messages are removed from the queue (GetKeyState, WM_CHAR).
  KeyTable sync_keys;
  // Updated as SDL events are read, whether or not their messages have been taken yet
  // (GetAsyncKeyState, MK_ flags).
  KeyTable async_keys;
  // The MK_ button flags of the mouse buttons now held.
  WPARAM mouse_buttons = 0;
  // ShowCursor's display counter: the cursor is shown while it is zero or more.
  int cursor_count = 0;
  bool clip_active = false;
  RECT clip{};
  // Set only by SetScreenSize; a positive width makes GetSystemMetrics report both overrides.
  int screen_width_override = 0;
  int screen_height_override = 0;
};

// A function-local static, built on first use.
State& GetState() {
  static State state;
  return state;
}

// A fixed handle that is never placed in State::windows, so IsWindow and the other lookups treat
// it as no window.
HWND DesktopHandle() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10010)); }

// Lowercased so that class names match regardless of ASCII case; a null name gives the empty key.
std::string ClassKey(LPCSTR name) {
  std::string key = name != nullptr ? name : "";
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

// The handler that was in place before IgnoreVanishedWindows; every other X error is passed on to
// it.
XErrorHandler g_previous_x_error_handler = nullptr;

// A window that another client destroyed gives errors for the requests that
// were already on their way to it (SDL's, and the Vulkan driver's presents).
// Xlib's default handler would end the process for them.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return g_previous_x_error_handler != nullptr ? g_previous_x_error_handler(display, error) : 0;
}

bool DisplayNamed() {
  return win32::Named("DISPLAY") != nullptr || win32::Named("WAYLAND_DISPLAY") != nullptr;
}

bool OnX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

// SDL's drivers that put a window on a window system. The others show
// nothing (offscreen, dummy, evdev) or draw on a screen that a window system
// may own (KMSDRM); they serve only when SDL_VIDEODRIVER names them.
std::string WindowSystemDrivers() {
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    // Wayland only where a compositor is named: without one libwayland
    // complains at every try and reaches nothing.
    const bool wanted =
        name == "x11" || (name == "wayland" && win32::Named("WAYLAND_DISPLAY") != nullptr);
    // Comma-separated, e.g. "x11,wayland" when both are compiled in and a compositor is named.
    if (wanted) list += (list.empty() ? "" : ",") + name;
  }
  return list;
}

// Tries once per process and caches the answer; later calls return the cached result without
// retrying.
bool EnsureVideo() {
  State& s = GetState();
  if (s.video_tried) return s.video_ready;
  s.video_tried = true;
  // Keeps SDL from installing its own signal handlers, from posting a quit when the last window
  // closes, and from swallowing the click that focuses a window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, std::to_string(DOUBLE_CLICK_TIME).c_str());
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, std::to_string(DOUBLE_CLICK_SIZE / 2).c_str());
  // Decided before the list is built: with the variable set, SDL is left to honour it as it
  // stands.
  s.driver_chosen = win32::Named("SDL_VIDEODRIVER") != nullptr;
  // Left to itself, SDL falls back on a driver that shows nothing when the
  // display refuses it, and the program would run unseen. The list overrides
  // the variable: SDL would take an empty one over a plain hint, and then try
  // every driver.
  const std::string drivers = s.driver_chosen ? std::string() : WindowSystemDrivers();
  if (!s.driver_chosen) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  }
  s.video_ready = win32::TryForDisplay([&] {
    // An empty list would make SDL try every driver, so it fails here instead, leaving a reason
    // for the message below.
    if (!s.driver_chosen && drivers.empty()) {
      SDL_SetError("SDL has no window-system video driver");
      return false;
    }
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  });
  if (!s.video_ready) {
    std::fprintf(stderr, "win32: no window can be shown on display %s: %s\n",
                 win32::DisplayName().c_str(), SDL_GetError());
    return false;
  }
  if (OnX11()) {
    // X tells of a window destroyed by another client only through its raw
    // DestroyNotify event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // XSetErrorHandler returns the handler it replaces; keeping it lets errors other than vanished
    // windows reach it.
    g_previous_x_error_handler = XSetErrorHandler(&IgnoreVanishedWindows);
  }
  return true;
}

WindowRecord* Find(HWND hwnd) {
  auto& windows = GetState().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

// A record with x_window 0 is never matched, so windows on other drivers are not confused with one
// another.
WindowRecord* FindByXWindow(::Window x_window) {
  for (auto& [handle, record] : GetState().windows) {
    if (x_window != 0 && record->x_window == x_window) return record.get();
  }
  return nullptr;
}

// Null for a window that no window system shows (SDL's dummy driver).
bool WindowSystemInfo(SDL_Window* window, SDL_SysWMinfo* info) {
  // SDL_GetWindowWMInfo requires the caller's SDL version in info before the call.
  SDL_VERSION(&info->version);
  return window != nullptr && SDL_GetWindowWMInfo(window, info) == SDL_TRUE &&
         info->subsystem != SDL_SYSWM_UNKNOWN;
}

::Window XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!WindowSystemInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

WindowRecord* FindBySdlId(Uint32 id) {
  for (auto& [handle, record] : GetState().windows) {
    if (record->sdl_id == id) return record.get();
  }
  return nullptr;
}

// Non-client sizes for a style: left, top, right, bottom.
RECT FrameFor(DWORD style) {
  int border = 0;
  if (style & WS_THICKFRAME) {
    border = SIZING_FRAME;
  } else if (style & (WS_BORDER | WS_DLGFRAME)) {
    border = FIXED_FRAME;
  }
  int caption = (style & WS_CAPTION) == WS_CAPTION ? CAPTION_HEIGHT : 0;
  return RECT{border, border + caption, border, border};
}

// E.g. outer {100, 100, 740, 580} with frame {3, 26, 3, 3} gives {103, 126, 737, 577}, a 634 by
// 451 client area. The clamps keep a frame larger than the window from giving a negative size.
RECT ClientRectOnScreen(const WindowRecord& w) {
  RECT frame = FrameFor(w.style);
  RECT r{w.outer.left + frame.left, w.outer.top + frame.top, w.outer.right - frame.right,
         w.outer.bottom - frame.bottom};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The client origin as the display has it (a window manager may have moved
// the window), else as the stand-in placed it.
POINT ClientOrigin(const WindowRecord& w) {
  RECT client = ClientRectOnScreen(w);
  POINT p{client.left, client.top};
  if (w.sdl != nullptr) {
    int x = 0;
    int y = 0;
    // SDL places a window by its content area, which here is the client area.
    SDL_GetWindowPosition(w.sdl, &x, &y);
    p = POINT{x, y};
  }
  return p;
}

// Puts the SDL window where the record says: it re-derives the client area from the unchanged
// outer rectangle and the current style, and gives or removes SDL's border to match the caption.
void ApplyGeometry(WindowRecord& w) {
  if (w.sdl == nullptr) return;
  RECT client = ClientRectOnScreen(w);
  SDL_SetWindowBordered(w.sdl, (w.style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
  // At least one pixel each way, even when the frame takes up the whole outer rectangle.
  SDL_SetWindowSize(w.sdl, std::max<int>(1, client.right - client.left),
                    std::max<int>(1, client.bottom - client.top));
  SDL_SetWindowPosition(w.sdl, client.left, client.top);
}

// Returns 0 for an unknown handle or a null procedure. The procedure is copied into a local so
// that nothing reads the record after the call, which may destroy the window.
LRESULT Send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || w->proc == nullptr) return 0;
  WNDPROC proc = w->proc;
  return proc(hwnd, message, wparam, lparam);
}

// Virtual key, scan code (PC set 1) and extended-key flag of a key.
struct KeyCode {
  int vk;
  int scan;
  bool extended;
};

// The letter's virtual key follows the layout through the keysym, while its scan code stays that
// of the physical key. E.g. a layout whose physical A key types q gives vk 'Q' with
// LETTER_SCANS[0]. Keys that are not letters are mapped by scan code alone.
KeyCode MapKey(const SDL_Keysym& sym) {
  // Letter keys follow the keyboard layout, as Windows' virtual keys do.
  static constexpr int LETTER_SCANS[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  SDL_Scancode sc = sym.scancode;
  int scan = 0;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) scan = LETTER_SCANS[sc - SDL_SCANCODE_A];
  if (sym.sym >= SDLK_a && sym.sym <= SDLK_z) {
    return {static_cast<int>('A' + (sym.sym - SDLK_a)), scan, false};
  }
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    return {static_cast<int>('A' + (sc - SDL_SCANCODE_A)), scan, false};
  }
  // E.g. the 5 key is offset 4 from the 1 key, so vk '5' and scan 0x02 + 4 = 0x06.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
    return {static_cast<int>('1' + (sc - SDL_SCANCODE_1)), 0x02 + (sc - SDL_SCANCODE_1), false};
  }
  // E.g. F3 is offset 2, so VK_F1 + 2 and scan 0x3B + 2 = 0x3D.
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    return {VK_F1 + (sc - SDL_SCANCODE_F1), 0x3B + (sc - SDL_SCANCODE_F1), false};
  }
  switch (sc) {
    case SDL_SCANCODE_0:
      return {'0', 0x0B, false};
    case SDL_SCANCODE_RETURN:
      return {VK_RETURN, 0x1C, false};
    case SDL_SCANCODE_ESCAPE:
      return {VK_ESCAPE, 0x01, false};
    case SDL_SCANCODE_BACKSPACE:
      return {VK_BACK, 0x0E, false};
    case SDL_SCANCODE_TAB:
      return {VK_TAB, 0x0F, false};
    case SDL_SCANCODE_SPACE:
      return {VK_SPACE, 0x39, false};
    case SDL_SCANCODE_MINUS:
      return {VK_OEM_MINUS, 0x0C, false};
    case SDL_SCANCODE_EQUALS:
      return {VK_OEM_PLUS, 0x0D, false};
    case SDL_SCANCODE_LEFTBRACKET:
      return {VK_OEM_4, 0x1A, false};
    case SDL_SCANCODE_RIGHTBRACKET:
      return {VK_OEM_6, 0x1B, false};
    case SDL_SCANCODE_BACKSLASH:
      return {VK_OEM_5, 0x2B, false};
    case SDL_SCANCODE_SEMICOLON:
      return {VK_OEM_1, 0x27, false};
    case SDL_SCANCODE_APOSTROPHE:
      return {VK_OEM_7, 0x28, false};
    case SDL_SCANCODE_GRAVE:
      return {VK_OEM_3, 0x29, false};
    case SDL_SCANCODE_COMMA:
      return {VK_OEM_COMMA, 0x33, false};
    case SDL_SCANCODE_PERIOD:
      return {VK_OEM_PERIOD, 0x34, false};
    case SDL_SCANCODE_SLASH:
      return {VK_OEM_2, 0x35, false};
    case SDL_SCANCODE_CAPSLOCK:
      return {VK_CAPITAL, 0x3A, false};
    // F11 and F12 carry on VK_F1's run of virtual keys, but their scan codes do not follow F10's,
    // so they are listed apart.
    case SDL_SCANCODE_F11:
      return {VK_F1 + 10, 0x57, false};
    case SDL_SCANCODE_F12:
      return {VK_F1 + 11, 0x58, false};
    case SDL_SCANCODE_PRINTSCREEN:
      return {VK_SNAPSHOT, 0x37, true};
    case SDL_SCANCODE_SCROLLLOCK:
      return {VK_SCROLL, 0x46, false};
    case SDL_SCANCODE_PAUSE:
      return {VK_PAUSE, 0x45, false};
    case SDL_SCANCODE_INSERT:
      return {VK_INSERT, 0x52, true};
    case SDL_SCANCODE_HOME:
      return {VK_HOME, 0x47, true};
    case SDL_SCANCODE_PAGEUP:
      return {VK_PRIOR, 0x49, true};
    case SDL_SCANCODE_DELETE:
      return {VK_DELETE, 0x53, true};
    case SDL_SCANCODE_END:
      return {VK_END, 0x4F, true};
    case SDL_SCANCODE_PAGEDOWN:
      return {VK_NEXT, 0x51, true};
    case SDL_SCANCODE_RIGHT:
      return {VK_RIGHT, 0x4D, true};
    case SDL_SCANCODE_LEFT:
      return {VK_LEFT, 0x4B, true};
    case SDL_SCANCODE_DOWN:
      return {VK_DOWN, 0x50, true};
    case SDL_SCANCODE_UP:
      return {VK_UP, 0x48, true};
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return {VK_NUMLOCK, 0x45, true};
    case SDL_SCANCODE_KP_DIVIDE:
      return {VK_DIVIDE, 0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY:
      return {VK_MULTIPLY, 0x37, false};
    case SDL_SCANCODE_KP_MINUS:
      return {VK_SUBTRACT, 0x4A, false};
    case SDL_SCANCODE_KP_PLUS:
      return {VK_ADD, 0x4E, false};
    case SDL_SCANCODE_KP_ENTER:
      return {VK_RETURN, 0x1C, true};
    case SDL_SCANCODE_KP_1:
      return {VK_NUMPAD0 + 1, 0x4F, false};
    case SDL_SCANCODE_KP_2:
      return {VK_NUMPAD0 + 2, 0x50, false};
    case SDL_SCANCODE_KP_3:
      return {VK_NUMPAD0 + 3, 0x51, false};
    case SDL_SCANCODE_KP_4:
      return {VK_NUMPAD0 + 4, 0x4B, false};
    case SDL_SCANCODE_KP_5:
      return {VK_NUMPAD0 + 5, 0x4C, false};
    case SDL_SCANCODE_KP_6:
      return {VK_NUMPAD0 + 6, 0x4D, false};
    case SDL_SCANCODE_KP_7:
      return {VK_NUMPAD0 + 7, 0x47, false};
    case SDL_SCANCODE_KP_8:
      return {VK_NUMPAD0 + 8, 0x48, false};
    case SDL_SCANCODE_KP_9:
      return {VK_NUMPAD0 + 9, 0x49, false};
    case SDL_SCANCODE_KP_0:
      return {VK_NUMPAD0, 0x52, false};
    case SDL_SCANCODE_KP_PERIOD:
      return {VK_DECIMAL, 0x53, false};
    case SDL_SCANCODE_APPLICATION:
      return {VK_APPS, 0x5D, true};
    case SDL_SCANCODE_LCTRL:
      return {VK_CONTROL, 0x1D, false};
    case SDL_SCANCODE_LSHIFT:
      return {VK_SHIFT, 0x2A, false};
    case SDL_SCANCODE_LALT:
      return {VK_MENU, 0x38, false};
    case SDL_SCANCODE_LGUI:
      return {VK_LWIN, 0x5B, true};
    // Right Ctrl shares the left key's virtual key and scan code and differs only in the extended
    // flag, which SidedKey reads; Right Shift instead differs by its scan code.
    case SDL_SCANCODE_RCTRL:
      return {VK_CONTROL, 0x1D, true};
    case SDL_SCANCODE_RSHIFT:
      return {VK_SHIFT, 0x36, false};
    case SDL_SCANCODE_RALT:
      return {VK_MENU, 0x38, true};
    case SDL_SCANCODE_RGUI:
      return {VK_RWIN, 0x5C, true};
    // Keys listed nowhere give vk 0, which TranslateEvent drops.
    default:
      return {0, 0, false};
  }
}

// The left or right variant that a generic modifier key message stands for.
int SidedKey(int vk, LPARAM lparam) {
  bool extended = (lparam >> 24) & 1;
  int scan = (lparam >> 16) & 0xFF;
  switch (vk) {
    case VK_SHIFT:
      return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
      return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
      return extended ? VK_RMENU : VK_LMENU;
    default:
      return 0;
  }
}

void SetKey(KeyTable& table, int vk, LPARAM lparam, bool down) {
  // Ignores keys outside 1 to 255, which the tables cannot hold.
  if (vk <= 0 || vk > 0xFF) return;
  // Only a change from up to down flips the toggle, so auto-repeat presses do not.
  if (down && !table.down[vk]) table.toggled[vk] = !table.toggled[vk];
  table.down[vk] = down;
  int sided = SidedKey(vk, lparam);
  if (sided != 0) {
    if (down && !table.down[sided]) table.toggled[sided] = !table.toggled[sided];
    table.down[sided] = down;
    // The generic key stays down while either side is held.
    int left = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    table.down[vk] = table.down[left] || table.down[left + 1];
  }
}

// Built from the asynchronous tables, so the flags describe the moment input was read rather than
// the moment the message is handled.
WPARAM MouseKeyFlags() {
  const State& s = GetState();
  WPARAM flags = s.mouse_buttons;
  if (s.async_keys.down[VK_SHIFT]) flags |= MK_SHIFT;
  if (s.async_keys.down[VK_CONTROL]) flags |= MK_CONTROL;
  return flags;
}

POINT CursorNow() {
  int x = 0;
  int y = 0;
  // Before video is ready the cursor reads as (0, 0).
  if (GetState().video_ready) SDL_GetGlobalMouseState(&x, &y);
  return POINT{x, y};
}

void Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, Uint32 time, POINT pt) {
  GetState().queue.push_back(MSG{hwnd, message, wparam, lparam, time, pt});
}

// Turns one SDL event into the messages Windows sends for the same input.
// Keys are always plain key messages, Alt held or not, so that no key can
// stick behind a system-key message that nobody handles.
void TranslateEvent(const SDL_Event& e) {
  State& s = GetState();
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      WindowRecord* w = FindBySdlId(e.window.windowID);
      // Only the close request is turned into a message; the procedure decides what to do, and
      // DefWindowProcA destroys the window.
      if (w != nullptr && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        Post(w->handle, WM_CLOSE, 0, 0, e.window.timestamp, CursorNow());
      }
      break;
    }
    case SDL_SYSWMEVENT: {
      // A window destroyed by another X client is gone as if destroyed here:
      // its procedure hears WM_DESTROY, as Windows tells a program.
      const SDL_SysWMmsg* m = e.syswm.msg;
      if (m == nullptr || m->subsystem != SDL_SYSWM_X11) break;
      const XEvent& x = m->msg.x11.event;
      if (x.type != DestroyNotify) break;
      WindowRecord* w = FindByXWindow(x.xdestroywindow.window);
      // DestroyWindow also drops any messages still queued for the handle.
      if (w != nullptr) DestroyWindow(w->handle);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The record may be missing, e.g. when the focus is on no window of this program; the key
      // tables are updated all the same, so GetAsyncKeyState still sees the key.
      WindowRecord* w = FindBySdlId(e.key.windowID);
      KeyCode key = MapKey(e.key.keysym);
      if (key.vk == 0) break;
      bool down = e.type == SDL_KEYDOWN;
      bool was_down = s.async_keys.down[key.vk] || e.key.repeat != 0;
      // The repeat count is 1, the scan code goes in bits 16 to 23 and the extended flag in bit
      // 24; bit 30 is the previous state and bit 31 the transition. E.g. a fresh Right Ctrl press
      // gives 0x011D0001 and its release gives 0xC11D0001.
      LPARAM lparam = 1 | (static_cast<LPARAM>(key.scan) << 16) |
                      (static_cast<LPARAM>(key.extended ? 1 : 0) << 24);
      if (down) {
        if (was_down) lparam |= LPARAM{1} << 30;
      } else {
        lparam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
      }
      SetKey(s.async_keys, key.vk, lparam, down);
      if (w != nullptr) {
        Post(w->handle, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(key.vk), lparam,
             e.key.timestamp, CursorNow());
      }
      break;
    }
    case SDL_MOUSEMOTION: {
      WindowRecord* w = FindBySdlId(e.motion.windowID);
      if (w == nullptr) break;
      POINT origin = ClientOrigin(*w);
      // The 16-bit casts pack negative client coordinates as Windows does; the message's point is
      // in screen coordinates.
      Post(w->handle, WM_MOUSEMOVE, MouseKeyFlags(),
           MAKELPARAM(static_cast<WORD>(e.motion.x), static_cast<WORD>(e.motion.y)),
           e.motion.timestamp, POINT{origin.x + e.motion.x, origin.y + e.motion.y});
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      UINT base = 0;
      WPARAM flag = 0;
      WORD xbutton = 0;
      int vk = 0;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT:
          base = WM_LBUTTONDOWN;
          flag = MK_LBUTTON;
          vk = VK_LBUTTON;
          break;
        case SDL_BUTTON_RIGHT:
          base = WM_RBUTTONDOWN;
          flag = MK_RBUTTON;
          vk = VK_RBUTTON;
          break;
        case SDL_BUTTON_MIDDLE:
          base = WM_MBUTTONDOWN;
          flag = MK_MBUTTON;
          vk = VK_MBUTTON;
          break;
        case SDL_BUTTON_X1:
          base = WM_XBUTTONDOWN;
          flag = MK_XBUTTON1;
          xbutton = XBUTTON1;
          vk = VK_XBUTTON1;
          break;
        case SDL_BUTTON_X2:
          base = WM_XBUTTONDOWN;
          flag = MK_XBUTTON2;
          xbutton = XBUTTON2;
          vk = VK_XBUTTON2;
          break;
        // Other buttons are dropped entirely, with no change to any state.
        default:
          return;
      }
      if (down) {
        s.mouse_buttons |= flag;
      } else {
        s.mouse_buttons &= ~flag;
      }
      // Written directly rather than through SetKey, so mouse buttons never toggle.
      s.async_keys.down[vk] = down;
      WindowRecord* w = FindBySdlId(e.button.windowID);
      if (w == nullptr) break;
      // Windows reports every second click of a series as a double click, and
      // only to windows whose class asks for it.
      UINT message = base + (down ? 0 : 1);
      // SDL counts clicks in a series, so the second, fourth and later even clicks become the
      // double-click message two after the down message (WM_LBUTTONDOWN + 2 is WM_LBUTTONDBLCLK).
      // A release is always the plain up message.
      if (down && (w->class_style & CS_DBLCLKS) && e.button.clicks % 2 == 0) message = base + 2;
      WPARAM wparam = MouseKeyFlags();
      // The X button message names its button in the high word, beside the key flags in the low
      // word.
      if (xbutton != 0) wparam = MAKEWPARAM(static_cast<WORD>(wparam), xbutton);
      POINT origin = ClientOrigin(*w);
      Post(w->handle, message, wparam,
           MAKELPARAM(static_cast<WORD>(e.button.x), static_cast<WORD>(e.button.y)),
           e.button.timestamp, POINT{origin.x + e.button.x, origin.y + e.button.y});
      break;
    }
    case SDL_MOUSEWHEEL: {
      WindowRecord* w = FindBySdlId(e.wheel.windowID);
      if (w == nullptr) break;
      // Flipped devices report reversed motion, so the sign turns it back.
      int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      POINT origin = ClientOrigin(*w);
      POINT pt{origin.x + e.wheel.mouseX, origin.y + e.wheel.mouseY};
      // The wheel message carries the cursor in screen coordinates.
      LPARAM lparam = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
      if (e.wheel.y != 0) {
        // One notch is WHEEL_DELTA (120) per unit; e.g. y = -1 gives -120, stored through SHORT so
        // that it packs into the high word as 0xFF88.
        auto delta = static_cast<WORD>(static_cast<SHORT>(sign * e.wheel.y * WHEEL_DELTA));
        Post(w->handle, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(MouseKeyFlags()), delta),
             lparam, e.wheel.timestamp, pt);
      }
      if (e.wheel.x != 0) {
        auto delta = static_cast<WORD>(static_cast<SHORT>(sign * e.wheel.x * WHEEL_DELTA));
        Post(w->handle, WM_MOUSEHWHEEL, MAKEWPARAM(static_cast<WORD>(MouseKeyFlags()), delta),
             lparam, e.wheel.timestamp, pt);
      }
      break;
    }
    default:
      break;
  }
}

// Pumps SDL and then drains every queued event in order, so that one call turns all waiting input
// into messages; before video is ready it does nothing.
void ReadSystemInput() {
  if (!GetState().video_ready) return;
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    TranslateEvent(e);
  }
}

// A handle of -1 selects only messages posted with no window, a null handle selects every message,
// and a (0, 0) filter admits every message number.
bool Matches(const MSG& m, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (m.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && m.hwnd != hwnd) {
    return false;
  }
  if (filter_min == 0 && filter_max == 0) return true;
  return m.message >= filter_min && m.message <= filter_max;
}

// The character a key produces on a US keyboard, or 0 for none.
WPARAM CharacterFor(int vk) {
  const KeyTable& keys = GetState().sync_keys;
  bool shift = keys.down[VK_SHIFT];
  bool control = keys.down[VK_CONTROL] && !keys.down[VK_MENU];
  if (vk >= 'A' && vk <= 'Z') {
    if (control) return static_cast<WPARAM>(vk - 'A' + 1);
    bool upper = shift != keys.toggled[VK_CAPITAL];
    return static_cast<WPARAM>(upper ? vk : vk - 'A' + 'a');
  }
  // Ctrl with any key other than a letter produces no character.
  if (control) return 0;
  if (vk >= '0' && vk <= '9') return static_cast<WPARAM>(shift ? ")!@#$%^&*("[vk - '0'] : vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<WPARAM>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_BACK:
      return 0x08;
    case VK_TAB:
      return 0x09;
    case VK_RETURN:
      return 0x0D;
    case VK_ESCAPE:
      return 0x1B;
    case VK_SPACE:
      return ' ';
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return '.';
    case VK_DIVIDE:
      return '/';
    case VK_OEM_1:
      return shift ? ':' : ';';
    case VK_OEM_PLUS:
      return shift ? '+' : '=';
    case VK_OEM_COMMA:
      return shift ? '<' : ',';
    case VK_OEM_MINUS:
      return shift ? '_' : '-';
    case VK_OEM_PERIOD:
      return shift ? '>' : '.';
    case VK_OEM_2:
      return shift ? '?' : '/';
    case VK_OEM_3:
      return shift ? '~' : '`';
    case VK_OEM_4:
      return shift ? '{' : '[';
    case VK_OEM_5:
      return shift ? '|' : '\\';
    case VK_OEM_6:
      return shift ? '}' : ']';
    case VK_OEM_7:
      return shift ? '"' : '\'';
    default:
      return 0;
  }
}

}  // namespace

// A name already registered, in any case, fails with 0. Otherwise the atom is 0xC000 plus the
// class count, so the first class gets 0xC001; atoms are never used to look classes up.
ATOM RegisterClassA(const WNDCLASSA* wnd_class) {
  if (wnd_class == nullptr || wnd_class->lpszClassName == nullptr) return 0;
  State& s = GetState();
  std::string key = ClassKey(wnd_class->lpszClassName);
  if (s.classes.count(key) != 0) return 0;
  s.classes[key] = WindowClass{wnd_class->style, wnd_class->lpfnWndProc};
  return static_cast<ATOM>(0xC000 + s.classes.size());
}

// Compares the name pointer with IDC_ARROW and hands out the same static cursor on every call; any
// other name gives null.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
  static HICON__ arrow{0};
  return name == IDC_ARROW ? &arrow : nullptr;
}

// Undoes ClientRectOnScreen for the same style: a client {0, 0, 640, 480} with WS_CAPTION alone
// becomes {-3, -26, 643, 483}. A menu only raises the top by MENU_HEIGHT.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  if (rect == nullptr) return FALSE;
  RECT frame = FrameFor(style);
  rect->left -= frame.left;
  rect->top -= frame.top + (menu ? MENU_HEIGHT : 0);
  rect->right += frame.right;
  rect->bottom += frame.bottom;
  return TRUE;
}

HWND GetDesktopWindow() { return DesktopHandle(); }

// Fails with null for an unknown class, when no video driver starts, or when the procedure refuses
// creation. The parent, menu and instance are only passed on to the procedure in CREATESTRUCTA.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  State& s = GetState();
  auto cls = s.classes.find(ClassKey(class_name));
  if (cls == s.classes.end() || !EnsureVideo()) return nullptr;

  auto record = std::make_unique<WindowRecord>();
  record->handle = reinterpret_cast<HWND>(s.next_handle);
  s.next_handle += 4;
  record->proc = cls->second.proc;
  record->class_style = cls->second.style;
  // A top-level window that is not a pop-up always gets a caption.
  record->style = (style & WS_POPUP) ? style : (style | WS_CAPTION);
  record->ex_style = ex_style;
  // The position and size are the outer frame's; a caller that wants an exact client size passes
  // the rectangle from AdjustWindowRect.
  record->outer = RECT{x, y, x + width, y + height};

  RECT client = ClientRectOnScreen(*record);
  // Created hidden; the window appears only through ShowWindow, whether called by the caller or
  // for WS_VISIBLE below.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if ((record->style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
  int cw = std::max<int>(1, client.right - client.left);
  int ch = std::max<int>(1, client.bottom - client.top);
  const char* title = window_name != nullptr ? window_name : "";
  // The Vulkan flag lets the graphics layer make a surface; drivers without
  // Vulkan still get a window.
  record->sdl = SDL_CreateWindow(title, client.left, client.top, cw, ch, flags | SDL_WINDOW_VULKAN);
  // Without Vulkan, creation is tried once more as a plain window. The reason is printed only when
  // that window is on a window system, so drivers that show nothing stay quiet.
  if (record->sdl == nullptr) {
    const std::string reason = SDL_GetError();
    record->sdl = SDL_CreateWindow(title, client.left, client.top, cw, ch, flags);
    SDL_SysWMinfo info;
    if (WindowSystemInfo(record->sdl, &info)) {
      std::fprintf(stderr, "win32: SDL made the window \"%s\" without Vulkan: %s\n", title,
                   reason.c_str());
    }
  }
  if (record->sdl == nullptr) return nullptr;
  record->sdl_id = SDL_GetWindowID(record->sdl);
  record->x_window = XWindowOf(record->sdl);

  HWND hwnd = record->handle;
  // The record goes into the map before the creation messages are sent, so a procedure can already
  // call SetWindowLongPtrA and the other calls on the handle.
  s.windows[hwnd] = std::move(record);

  // Fields in the Windows order, with height before width; the style passed on is the caller's,
  // without the caption added above.
  CREATESTRUCTA create{
      param,       instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
      window_name, class_name, ex_style};
  // WM_NCCREATE returning FALSE or WM_CREATE returning -1 aborts creation. A class with a null
  // procedure always aborts here, as Send then returns 0.
  if (Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE ||
      Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  State& s = GetState();
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return FALSE;
  Send(hwnd, WM_DESTROY, 0, 0);
  Send(hwnd, WM_NCDESTROY, 0, 0);
  // Looked up again because a procedure may have destroyed the window itself while handling those
  // messages; it is then already gone and counts as done.
  w = Find(hwnd);
  if (w == nullptr) return TRUE;
  if (w->sdl != nullptr) SDL_DestroyWindow(w->sdl);
  s.windows.erase(hwnd);
  // Drops queued messages to the handle, so none is dispatched to a window that no longer exists.
  std::erase_if(s.queue, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) != nullptr ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w != nullptr && w->visible ? TRUE : FALSE;
}

// Any command other than SW_HIDE shows the window and also raises and focuses it. Returns whether
// the window was visible before the call.
BOOL ShowWindow(HWND hwnd, int command) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return FALSE;
  BOOL was_visible = w->visible ? TRUE : FALSE;
  if (command == SW_HIDE) {
    if (w->sdl != nullptr) SDL_HideWindow(w->sdl);
    w->visible = false;
  } else {
    if (w->sdl != nullptr) {
      SDL_ShowWindow(w->sdl);
      SDL_RaiseWindow(w->sdl);
      SDL_SetWindowInputFocus(w->sdl);
    }
    w->visible = true;
  }
  return was_visible;
}

// Truncates the pointer-sized value to 32 bits in both directions.
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

LONG GetWindowLongA(HWND hwnd, int index) {
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return 0;
  // Read through GetWindowLongPtrA, so the previous style includes WS_VISIBLE while the window is
  // shown; an unknown index changes nothing and returns 0.
  LONG_PTR previous = GetWindowLongPtrA(hwnd, index);
  switch (index) {
    case GWL_STYLE:
      // The outer rectangle stays; the client area takes what the frame gives up.
      w->style = static_cast<DWORD>(value);
      ApplyGeometry(*w);
      break;
    case GWL_EXSTYLE:
      w->ex_style = static_cast<DWORD>(value);
      break;
    case GWLP_USERDATA:
      w->user_data = value;
      break;
    default:
      return 0;
  }
  return previous;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (index) {
    case GWL_STYLE:
      // WS_VISIBLE comes from the visible flag, so the style reports ShowWindow's latest state.
      return static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->ex_style);
    case GWLP_USERDATA:
      return w->user_data;
    default:
      return 0;
  }
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || rect == nullptr) return FALSE;
  RECT client = ClientRectOnScreen(*w);
  *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
  return TRUE;
}

// Takes its position from the display and its size from the record. E.g. a client origin of (103,
// 126), a 634 by 451 client area and a frame of {3, 26, 3, 3} give {100, 100, 740, 580}.
BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || rect == nullptr) return FALSE;
  RECT client = ClientRectOnScreen(*w);
  RECT frame = FrameFor(w->style);
  POINT origin = ClientOrigin(*w);
  *rect = RECT{origin.x - frame.left, origin.y - frame.top,
               origin.x + (client.right - client.left) + frame.right,
               origin.y + (client.bottom - client.top) + frame.bottom};
  return TRUE;
}

// The same origin as ScreenToClient, so the two calls undo each other.
BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || point == nullptr) return FALSE;
  POINT origin = ClientOrigin(*w);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || point == nullptr) return FALSE;
  POINT origin = ClientOrigin(*w);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

// WM_NCCREATE answers TRUE so that creation goes on, WM_CLOSE destroys the window, and every other
// message gives 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

// Reads system input first, then takes the oldest matching message. The synchronous key table
// changes only when a key message is removed, so a peek with PM_NOREMOVE leaves GetKeyState
// unchanged.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  if (msg == nullptr) return FALSE;
  ReadSystemInput();
  State& s = GetState();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!Matches(*it, hwnd, filter_min, filter_max)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) {
      // The message is already copied out, and the loop is left at once, so the erased iterator is
      // not used again.
      s.queue.erase(it);
      if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
        SetKey(s.sync_keys, static_cast<int>(msg->wParam), msg->lParam, msg->message == WM_KEYDOWN);
      }
    }
    return TRUE;
  }
  return FALSE;
}

// Returns TRUE for every key message but makes a character only for WM_KEYDOWN; the system key
// messages are accepted even though TranslateEvent never posts them.
BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  bool key_message = msg->message == WM_KEYDOWN || msg->message == WM_KEYUP ||
                     msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSKEYUP;
  if (!key_message) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    WPARAM ch = CharacterFor(static_cast<int>(msg->wParam));
    // The character is the very next message, ahead of input read since.
    if (ch != 0) {
      // The character carries the key-down's lparam, time and point.
      GetState().queue.push_front(MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt});
    }
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  // Messages posted with no window are not delivered to any procedure and give 0.
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A null handle posts a message for no window. The time is SDL's millisecond count since its
// start.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (hwnd != nullptr && Find(hwnd) == nullptr) return FALSE;
  Post(hwnd, message, wparam, lparam, SDL_GetTicks(), CursorNow());
  return TRUE;
}

// 0xFF80 sets the sign bit, so the result is negative while the key is down, and bit 0 holds the
// toggle; e.g. Caps Lock held and toggled gives 0xFF81, which is -127.
SHORT GetKeyState(int virtual_key) {
  if (virtual_key <= 0 || virtual_key > 0xFF) return 0;
  const KeyTable& keys = GetState().sync_keys;
  return static_cast<SHORT>((keys.down[virtual_key] ? 0xFF80 : 0) |
                            (keys.toggled[virtual_key] ? 1 : 0));
}

SHORT GetAsyncKeyState(int virtual_key) {
  if (virtual_key <= 0 || virtual_key > 0xFF) return 0;
  // Reads input first, so the answer reflects events that arrived since the last peek; no toggle
  // bit is reported.
  ReadSystemInput();
  return static_cast<SHORT>(GetState().async_keys.down[virtual_key] ? 0x8000 : 0);
}

int ShowCursor(BOOL show) {
  State& s = GetState();
  // The count changes even when no video is available. E.g. two hides and one show leave -1, so
  // the cursor stays hidden.
  s.cursor_count += show ? 1 : -1;
  if (EnsureVideo()) SDL_ShowCursor(s.cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return s.cursor_count;
}

BOOL SetCursorPos(int x, int y) {
  State& s = GetState();
  if (!EnsureVideo()) return FALSE;
  if (s.clip_active) {
    // The rectangle's right and bottom are excluded: with a clip of {0, 0, 800, 600}, x = 900
    // becomes 799. The max keeps the bounds ordered for an empty rectangle.
    x = std::clamp<int>(x, s.clip.left, std::max(s.clip.left, s.clip.right - 1));
    y = std::clamp<int>(y, s.clip.top, std::max(s.clip.top, s.clip.bottom - 1));
  }
  return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr || !EnsureVideo()) return FALSE;
  *point = CursorNow();
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  State& s = GetState();
  if (!EnsureVideo()) return FALSE;
  // Every window's confinement is cleared first, so at most one window holds the rectangle
  // afterwards; a null rectangle then releases the clip.
  for (auto& [handle, w] : s.windows) {
    if (w->sdl != nullptr) SDL_SetWindowMouseRect(w->sdl, nullptr);
  }
  if (rect == nullptr) {
    s.clip_active = false;
    return TRUE;
  }
  s.clip = *rect;
  s.clip_active = true;
  // SDL confines the cursor per window: give the rectangle to the window whose
  // client area holds its corner.
  for (auto& [handle, w] : s.windows) {
    if (w->sdl == nullptr) continue;
    POINT origin = ClientOrigin(*w);
    RECT client = ClientRectOnScreen(*w);
    int cw = client.right - client.left;
    int ch = client.bottom - client.top;
    if (rect->left >= origin.x && rect->left < origin.x + cw && rect->top >= origin.y &&
        rect->top < origin.y + ch) {
      SDL_Rect area{rect->left - origin.x, rect->top - origin.y, rect->right - rect->left,
                    rect->bottom - rect->top};
      SDL_SetWindowMouseRect(w->sdl, &area);
      break;
    }
  }
  POINT cursor = CursorNow();
  if (cursor.x < rect->left || cursor.x >= rect->right || cursor.y < rect->top ||
      cursor.y >= rect->bottom) {
    // clip_active is already set, so moving to the current position clamps the cursor into the new
    // rectangle.
    SetCursorPos(cursor.x, cursor.y);
  }
  return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
  if (rect == nullptr) return FALSE;
  const State& s = GetState();
  // Without a clip, the whole screen is reported, using the same size GetSystemMetrics gives.
  if (s.clip_active) {
    *rect = s.clip;
  } else {
    *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return TRUE;
}

int GetSystemMetrics(int index) {
  State& s = GetState();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      // The width alone decides whether the overrides apply; both are then reported as set.
      if (s.screen_width_override > 0) {
        return index == SM_CXSCREEN ? s.screen_width_override : s.screen_height_override;
      }
      SDL_DisplayMode mode;
      // Reads the desktop mode of display 0 and gives 0 when video cannot start or the mode cannot
      // be read.
      if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
      return index == SM_CXSCREEN ? mode.w : mode.h;
    }
    case SM_CYCAPTION:
      return CAPTION_HEIGHT;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      return FIXED_FRAME;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return DOUBLE_CLICK_SIZE;
    default:
      // Any other metric reads as 0.
      return 0;
  }
}

UINT GetDoubleClickTime() { return DOUBLE_CLICK_TIME; }

namespace win32 {

const char* Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

SDL_Window* GetSdlWindow(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w != nullptr ? w->sdl : nullptr;
}

bool ShownNowhere(HWND hwnd) {
  SDL_SysWMinfo info;
  SDL_Window* window = GetSdlWindow(hwnd);
  // True only when SDL_VIDEODRIVER chose the driver and SDL knows no window system for the window;
  // a window made through the driver list is never reported.
  return window != nullptr && GetState().driver_chosen && !WindowSystemInfo(window, &info);
}

std::string DisplayName() {
  const char* x = Named("DISPLAY");
  const char* wayland = Named("WAYLAND_DISPLAY");
  std::string name;
  // E.g. DISPLAY ":0" and WAYLAND_DISPLAY "wayland-0" give "\":0\" or Wayland \"wayland-0\"".
  if (x != nullptr) name = std::string("\"") + x + "\"";
  if (wayland != nullptr) {
    name += (name.empty() ? "" : " or ") + std::string("Wayland \"") + wayland + "\"";
  }
  return name.empty() ? "(none: DISPLAY is not set)" : name;
}

bool TryForDisplay(const std::function<bool()>& connect) {
  // A driver chosen by name may need no display (dummy, KMSDRM): it gets its
  // one try.
  if (!DisplayNamed()) return connect();
  using Clock = std::chrono::steady_clock;
  // Pauses start at 50 ms and double up to 1 s (50, 100, 200, 400, 800, then 1000 each). The last
  // pause is cut to the time left, and connect is tried once more at the deadline before giving
  // up.
  const auto give_up = Clock::now() + DISPLAY_PATIENCE;
  auto pause = std::chrono::milliseconds(50);
  while (!connect()) {
    const auto now = Clock::now();
    if (now >= give_up) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, give_up - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(1000));
  }
  return true;
}

bool CatchUpWithWindowSystem(HWND hwnd) {
  SDL_SysWMinfo info;
  if (WindowSystemInfo(GetSdlWindow(hwnd), &info) && info.subsystem == SDL_SYSWM_X11) {
    // A round trip: every event the server sent before it has arrived.
    XSync(info.info.x11.display, False);
  }
  // Translates what arrived, so a DestroyNotify becomes DestroyWindow before the handle is
  // checked.
  ReadSystemInput();
  return IsWindow(hwnd) != FALSE;
}

// The new window takes SDL's current client position and size, its title and its border, and keeps
// the same handle, so queued messages and the caller's HWND stay valid. The old window is
// destroyed only after the new one exists.
bool RemakeSdlWindow(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || w->sdl == nullptr) {
    SDL_SetError("no such window");
    return false;
  }
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(w->sdl, &x, &y);
  SDL_GetWindowSize(w->sdl, &width, &height);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_VULKAN;
  if (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_BORDERLESS) flags |= SDL_WINDOW_BORDERLESS;
  const std::string title = SDL_GetWindowTitle(w->sdl);
  SDL_Window* made = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
  if (made == nullptr) return false;
  SDL_DestroyWindow(w->sdl);
  w->sdl = made;
  w->sdl_id = SDL_GetWindowID(made);
  // Replaced before any further input is read, so the DestroyNotify for the old X window matches
  // no record and does not destroy the window.
  w->x_window = XWindowOf(made);
  if (w->visible) {
    SDL_ShowWindow(made);
    SDL_RaiseWindow(made);
    SDL_SetWindowInputFocus(made);
  }
  return true;
}

}  // namespace win32

namespace win32::testing {

// Both values are stored as given; GetSystemMetrics applies them only while the width is positive.
void SetScreenSize(int width, int height) {
  GetState().screen_width_override = width;
  GetState().screen_height_override = height;
}

}  // namespace win32::testing
