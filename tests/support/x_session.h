// One connection to an X display for all of a test's looks and input:
// windows found by title, screenshots, and the pointer, buttons and keys
// driven through the XTEST extension. An X server resets when its last
// client leaves and drops the connections that arrive meanwhile: a
// connection (or a helper process) per look, closed again, could be that
// last client just as the program under test connects.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct _XDisplay;

namespace brisnel::testing {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The pixels of a screen rectangle, as 8-bit RGB rows from the top.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  const unsigned char* At(int x, int y) const { return &rgb[(y * width + x) * 3]; }
  // Mean brightness (0 to 255) of the rectangle [x0, x1) by [y0, y1).
  double Brightness(int x0, int y0, int x1, int y1) const;
};

// An X window id.
using XWindow = unsigned long;

class XSession {
 public:
  // Connects to the display named (DISPLAY when empty).
  explicit XSession(const std::string& display = "");
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Whether the display answered and has XTEST.
  bool Ready() const;

  // The viewable top-level windows titled exactly `title`; only those of
  // process `pid` unless it is 0.
  std::vector<XWindow> Find(const std::string& title, pid_t pid = 0);
  // The window's area on the screen; width 0 once it is gone.
  Geometry GeometryOf(XWindow window);
  // Empty when the area cannot be read.
  Screenshot Capture(const Geometry& area);

  // Input as a player gives it; each has reached the server on return, and
  // is false when the server refused it (no such button, key or device).
  // Keys are named as X names their symbols ("a", "Escape", "Shift_L").
  bool MoveTo(int x, int y);
  bool MoveBy(int dx, int dy);
  // A button pressed or released once the server has waited `delay_ms`.
  bool Button(int button, bool down, unsigned delay_ms = 0);
  bool Click(int button);
  bool Key(const char* keysym, bool down);
  bool PressKey(const char* keysym);

  // Destroys the window as another program can; whether it was there.
  bool Destroy(XWindow window);
  // WM_DELETE_WINDOW, as the close box of a window manager sends it.
  bool RequestClose(XWindow window);
  // The screen's size; (0, 0) without a display.
  Geometry Screen();

  // The titles of the top-level windows, one a line, for failure messages.
  std::string Describe();

 private:
  // Waits for the server to have taken every request so far; false when
  // one of them failed.
  bool Sent();

  _XDisplay* display_ = nullptr;
  bool has_xtest_ = false;
};

}  // namespace brisnel::testing
