/*
 * Wraps one Xlib connection per XSession. A process-wide map from each open session's Display to
 * its error count lets one shared error handler absorb those errors, and Sent compares that count
 * across an XSync to tell whether a request failed. The helper functions read window properties
 * and the window tree for Find and Describe, Capture turns an XImage of the root window into RGB,
 * and the input methods act only when Ready. On a failed connection, each method returns an empty,
 * false or placeholder result instead of touching the server.
 */
#include "tests/support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <map>

namespace brisnel::testing {

namespace {

// The sessions' connections and the errors each has had, which are not
// fatal: a window may go between being listed and being looked at, and the
// input requests read theirs. Errors on other connections (the windows of
// the program under test, in its own process) go where they went. The
// handler they replaced is put back as the last session goes.
std::map<Display*, unsigned long>& SessionErrors() {
  // A function-local static built on first use; a session's entry lives from its constructor until
  // its destructor.
  static std::map<Display*, unsigned long> errors;
  return errors;
}
// Saved only when the first session installs CountSessionErrors.
XErrorHandler g_previous_handler = nullptr;

// An error on a session's connection only raises its count. Any other error goes to the earlier
// handler, or is dropped when there was none.
int CountSessionErrors(Display* display, XErrorEvent* error) {
  const auto ours = SessionErrors().find(display);
  if (ours != SessionErrors().end()) {
    ++ours->second;
    return 0;
  }
  return g_previous_handler != nullptr ? g_previous_handler(display, error) : 0;
}

// A text property's bytes; empty when the window has none (or is gone).
std::string TextProperty(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::string text;
  // Asks for up to 1024 32-bit units, so at most 4096 bytes. Only 8-bit data counts as text, so a
  // property of another format reads as empty.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &left, &data) == Success &&
      data != nullptr && format == 8) {
    // For format 8, count is in bytes.
    text.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return text;
}

// 0 when the window does not say.
pid_t WindowPid(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  // With only_if_exists False, the atom is created when missing.
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &left, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    // Xlib hands 32-bit property items back as longs, so the value is read as unsigned long.
    pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

std::string Title(Display* display, Window window) {
  const std::string title =
      TextProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False));
  // Prefers _NET_WM_NAME and falls back to WM_NAME when that is empty or missing.
  return title.empty() ? TextProperty(display, window, XA_WM_NAME) : title;
}

std::vector<Window> TopLevelWindows(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> windows;
  // The root's children come in stacking order, bottom first; a failed query leaves the list
  // empty.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    windows.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return windows;
}

}  // namespace

// Averages the three channels of each pixel, then all pixels. For example, one pixel (30, 60, 90)
// gives 60, and a rectangle with x1 <= x0 gives 0.
double Screenshot::Brightness(int x0, int y0, int x1, int y1) const {
  double sum = 0.0;
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = At(x, y);
      sum += (p[0] + p[1] + p[2]) / 3.0;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0.0;
}

XSession::XSession(const std::string& display) {
  // A null name makes Xlib use DISPLAY.
  display_ = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (display_ == nullptr) return;
  // Only the first live session installs the handler and saves the one it replaces; later sessions
  // share it.
  if (SessionErrors().empty()) g_previous_handler = XSetErrorHandler(&CountSessionErrors);
  // Registering before any request means errors on this connection are counted from the start.
  SessionErrors()[display_] = 0;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  has_xtest_ = display_ != nullptr &&
               XTestQueryExtension(display_, &event_base, &error_base, &major, &minor) != False;
}

XSession::~XSession() {
  if (display_ == nullptr) return;
  // Closing before erasing the entry keeps any error the closing sync brings in counted here, not
  // passed on.
  XCloseDisplay(display_);
  SessionErrors().erase(display_);
  if (!SessionErrors().empty()) return;
  // One set since, which hands errors on to this one, stays.
  const XErrorHandler current = XSetErrorHandler(g_previous_handler);
  if (current != &CountSessionErrors) XSetErrorHandler(current);
}

bool XSession::Sent() {
  // The display is always in the map here, since the constructor registered it.
  const unsigned long before = SessionErrors()[display_];
  // The round trip brings every error of the requests before it.
  XSync(display_, False);
  // An error that arrived before this call is already in before, so only errors the sync brings in
  // make the result false.
  return SessionErrors()[display_] == before;
}

bool XSession::Ready() const { return display_ != nullptr && has_xtest_; }

std::vector<XWindow> XSession::Find(const std::string& title, pid_t pid) {
  std::vector<XWindow> found;
  if (display_ == nullptr) return found;
  for (Window window : TopLevelWindows(display_)) {
    XWindowAttributes attributes;
    // Skips windows that went away since the listing (their error is only counted) and windows
    // that aren't mapped and viewable.
    if (XGetWindowAttributes(display_, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    if (Title(display_, window) != title) continue;
    // pid 0 skips the check; a window without _NET_WM_PID reads as 0, so it never matches a
    // nonzero pid.
    if (pid != 0 && WindowPid(display_, window) != pid) continue;
    found.push_back(window);
  }
  return found;
}

Geometry XSession::GeometryOf(XWindow window) {
  Geometry g;
  XWindowAttributes attributes;
  Window child = 0;
  if (display_ == nullptr || XGetWindowAttributes(display_, window, &attributes) == 0 ||
      XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y,
                            &child) == False) {
    // A window that is gone gives an all-zero Geometry, hence width 0.
    return Geometry();
  }
  g.width = attributes.width;
  g.height = attributes.height;
  return g;
}

Screenshot XSession::Capture(const Geometry& area) {
  Screenshot shot;
  if (display_ == nullptr || area.width <= 0 || area.height <= 0) return shot;
  // Reading the root window gives whatever shows in that area, other windows included; an area
  // that leaves the screen makes XGetImage fail and the shot stay empty.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  shot.width = area.width;
  shot.height = area.height;
  shot.rgb.resize(static_cast<size_t>(area.width) * area.height * 3);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      // For example, pixel 0x336699 gives red 0x33, green 0x66 and blue 0x99.
      const unsigned long pixel = XGetPixel(image, x, y);
      unsigned char* out = &shot.rgb[(static_cast<size_t>(y) * area.width + x) * 3];
      // A 24-bit TrueColor screen, as Xvfb's.
      out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return shot;
}

bool XSession::MoveTo(int x, int y) {
  if (!Ready()) return false;
  // Screen -1 tells XTEST to use the screen the pointer is on.
  return XTestFakeMotionEvent(display_, -1, x, y, CurrentTime) != 0 && Sent();
}

bool XSession::MoveBy(int dx, int dy) {
  if (!Ready()) return false;
  // The motion is relative to where the pointer is now.
  return XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime) != 0 && Sent();
}

bool XSession::Button(int button, bool down, unsigned delay_ms) {
  if (!Ready()) return false;
  // The delay goes in XTEST's time argument, which XTEST treats as milliseconds to wait; 0 means
  // no wait.
  return XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False,
                              delay_ms) != 0 &&
         Sent();
}

// The release is sent only once the press was accepted.
bool XSession::Click(int button) { return Button(button, true) && Button(button, false); }

bool XSession::Key(const char* keysym, bool down) {
  if (!Ready()) return false;
  // An unknown name is NoSymbol, which unassigned keycodes map to.
  const KeySym symbol = XStringToKeysym(keysym);
  // A name with no key in the current keymap also gives code 0, so both cases return false before
  // any event is sent.
  const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
  if (code == 0) return false;
  return XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime) != 0 && Sent();
}

// A press that is accepted but whose release fails leaves the key held down.
bool XSession::PressKey(const char* keysym) { return Key(keysym, true) && Key(keysym, false); }

bool XSession::Destroy(XWindow window) {
  XWindowAttributes attributes;
  // The attribute query tells whether the window exists; when it doesn't, no destroy request is
  // made.
  if (display_ == nullptr || XGetWindowAttributes(display_, window, &attributes) == 0) {
    return false;
  }
  XDestroyWindow(display_, window);
  // Sent turns a refused destroy into false.
  return Sent();
}

bool XSession::RequestClose(XWindow window) {
  if (display_ == nullptr) return false;
  // Zero-initialized so the unused data words are 0.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The WM_PROTOCOLS layout: the first data word is the protocol atom and the second a timestamp.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty mask and no propagation, the event goes to the client that created the window.
  // The result is Xlib's send status; an error the sync brings in is counted but not returned.
  const Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
  return sent != 0;
}

Geometry XSession::Screen() {
  if (display_ == nullptr) return Geometry();
  const int screen = DefaultScreen(display_);
  // The default screen's full size, at origin zero.
  return Geometry{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

std::string XSession::Describe() {
  std::string text;
  if (display_ == nullptr) return "(no display)";
  for (Window window : TopLevelWindows(display_)) {
    XWindowAttributes attributes;
    // Lists every top-level window, viewable or not, skipping any that went away meanwhile; the id
    // is printed in decimal.
    if (XGetWindowAttributes(display_, window, &attributes) == 0) continue;
    text += std::to_string(window) + " \"" + Title(display_, window) + "\" " +
            std::to_string(attributes.width) + "x" + std::to_string(attributes.height) +
            (attributes.map_state == IsViewable ? " viewable" : "") + "\n";
  }
  return text;
}

}  // namespace brisnel::testing
