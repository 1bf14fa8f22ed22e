#include "tests/shell/xdo.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32_sdl.h"
#include "platform/win32/winuser.h"

namespace shell_testing {

bool Xdo(const std::string& args) {
  std::string command = "xdotool " + args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool MoveInto(HWND hwnd, int x, int y) {
  POINT p{x, y};
  if (!ClientToScreen(hwnd, &p)) return false;
  // Waiting for a move that does not happen would hang xdotool.
  POINT now;
  if (GetCursorPos(&now) && now.x == p.x && now.y == p.y) return true;
  return Xdo("mousemove --sync " + std::to_string(p.x) + " " + std::to_string(p.y));
}

namespace {

// Runs `use` with the window's X window on a connection of its own, closed
// afterwards; false when the handle names no X window or X cannot be reached.
template <class Use>
bool WithXWindow(HWND hwnd, Use use) {
  SDL_Window* window = win32::GetSdlWindow(hwnd);
  if (window == nullptr) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const bool done = use(display, info.info.x11.window);
  XCloseDisplay(display);
  return done;
}

}  // namespace

bool RequestClose(HWND hwnd) {
  return WithXWindow(hwnd, [](Display* display, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
  });
}

bool DestroyFromAnotherClient(HWND hwnd) {
  return WithXWindow(hwnd, [](Display* display, ::Window window) {
    XDestroyWindow(display, window);
    XSync(display, False);
    return true;
  });
}

bool DisplaySize(int* width, int* height) {
  FILE* pipe = popen("xdotool getdisplaygeometry", "r");
  if (pipe == nullptr) return false;
  int n = std::fscanf(pipe, "%d %d", width, height);
  pclose(pipe);
  return n == 2;
}

}  // namespace shell_testing

namespace shell_testing {

bool XGeometry(HWND hwnd, int* x, int* y, int* width, int* height) {
  return WithXWindow(hwnd, [&](Display* display, ::Window window) {
    Window root;
    Window child;
    int wx = 0;
    int wy = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    bool ok = XGetGeometry(display, window, &root, &wx, &wy, &w, &h, &border, &depth) &&
              XTranslateCoordinates(display, window, root, 0, 0, x, y, &child);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return ok;
  });
}

}  // namespace shell_testing
