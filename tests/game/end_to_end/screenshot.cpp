/*
 * Reads a screen rectangle from the X server's root window into an RGB buffer, and averages a
 * rectangle's brightness. Capture opens its own display connection on each call, reads the area
 * with XGetImage and unpacks each pixel into three bytes. It then frees the image and closes the
 * connection; a failed open or read returns an empty 0 by 0 shot.
 */
#include "tests/game/end_to_end/screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace game_testing {

// A pixel's level is the mean of its three channels, so (30, 60, 90) counts as 60; an empty
// rectangle returns 0 rather than dividing by zero.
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

Screenshot Capture(const Geometry& area) {
  Screenshot shot;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return shot;
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  if (image != nullptr) {
    shot.width = area.width;
    shot.height = area.height;
    shot.rgb.resize(static_cast<size_t>(area.width) * area.height * 3);
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        unsigned char* out = &shot.rgb[(static_cast<size_t>(y) * area.width + x) * 3];
        // A 24-bit TrueColor screen, as Xvfb's.
        out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
        out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
        out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return shot;
}

}  // namespace game_testing
