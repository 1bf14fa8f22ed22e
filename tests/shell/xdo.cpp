#include "tests/shell/xdo.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/win32/win32_sdl.h"
#include "platform/win32/winuser.h"
#include "tests/support/x_session.h"

namespace shell_testing {

namespace {

using brisnel::testing::XSession;
using brisnel::testing::XWindow;

// Opened at the first use and held until the suite ends.
XSession& Session() {
  static XSession session;
  return session;
}

// xdotool's short names of the modifier keys; other names are X's own.
std::string KeySymbol(const std::string& name) {
  if (name == "shift") return "Shift_L";
  if (name == "ctrl") return "Control_L";
  if (name == "alt") return "Alt_L";
  if (name == "super") return "Super_L";
  return name;
}

// The X window behind the handle; 0 when it names none.
XWindow XWindowOf(HWND hwnd) {
  SDL_Window* window = win32::GetSdlWindow(hwnd);
  if (window == nullptr) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// One command and its arguments, taken from the words; false for one it
// does not know or that fails.
bool Run(std::istringstream& words) {
  std::string command;
  words >> command;
  XSession& x = Session();
  if (command == "key" || command == "keydown" || command == "keyup") {
    std::string key;
    if (!(words >> key)) return false;
    const std::string symbol = KeySymbol(key);
    const bool down = command != "keyup" && x.Key(symbol.c_str(), true);
    const bool up = command != "keydown" && x.Key(symbol.c_str(), false);
    return command == "key" ? down && up : down || up;
  }
  if (command == "click") {
    // As xdotool: a tenth of a second between the clicks of a series.
    int repeat = 1;
    unsigned delay_ms = 100;
    std::string word;
    while (words >> word && word.rfind("--", 0) == 0) {
      if (word == "--repeat") words >> repeat;
      if (word == "--delay") words >> delay_ms;
    }
    const int button = std::atoi(word.c_str());
    if (button <= 0) return false;
    for (int i = 0; i < repeat; ++i) {
      if (!x.Button(button, true, i > 0 ? delay_ms : 0) || !x.Button(button, false)) return false;
    }
    return true;
  }
  if (command == "mousemove" || command == "mousemove_relative") {
    // Every move has reached the server on return, as with --sync.
    std::string word;
    while (words >> word && (word == "--sync" || word == "--")) {
    }
    const int first = std::atoi(word.c_str());
    int second = 0;
    if (!(words >> second)) return false;
    return command == "mousemove" ? x.MoveTo(first, second) : x.MoveBy(first, second);
  }
  return false;
}

}  // namespace

bool Xdo(const std::string& commands) {
  std::istringstream words(commands);
  bool done = true;
  while (done && (words >> std::ws, !words.eof())) done = Run(words);
  return done;
}

bool MoveInto(HWND hwnd, int x, int y) {
  POINT p{x, y};
  if (!ClientToScreen(hwnd, &p)) return false;
  return Session().MoveTo(p.x, p.y);
}

bool RequestClose(HWND hwnd) {
  const XWindow window = XWindowOf(hwnd);
  return window != 0 && Session().RequestClose(window);
}

bool DestroyFromAnotherClient(HWND hwnd) {
  const XWindow window = XWindowOf(hwnd);
  return window != 0 && Session().Destroy(window);
}

bool DisplaySize(int* width, int* height) {
  const brisnel::testing::Geometry screen = Session().Screen();
  *width = screen.width;
  *height = screen.height;
  return screen.width > 0;
}

brisnel::testing::Screenshot CaptureScreen() { return Session().Capture(Session().Screen()); }

bool XGeometry(HWND hwnd, int* x, int* y, int* width, int* height) {
  const XWindow window = XWindowOf(hwnd);
  if (window == 0) return false;
  const brisnel::testing::Geometry g = Session().GeometryOf(window);
  *x = g.x;
  *y = g.y;
  *width = g.width;
  *height = g.height;
  return g.width > 0;
}

}  // namespace shell_testing
