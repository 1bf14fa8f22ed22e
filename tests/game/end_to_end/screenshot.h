// Reads back what the X server shows in a screen rectangle.
#pragma once

#include <vector>

namespace game_testing {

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

// Empty when there is no display.
Screenshot Capture(const Geometry& area);

}  // namespace game_testing
