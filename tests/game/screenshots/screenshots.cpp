// Takes the README's pictures of the real program, as a player sees it:
// the settings window, then the game at 1280 by 720 looking across the arena
// with the walker's display over it. Run by scripts/screenshots under Xvfb
// from the build's bin folder:
//   marrowfeld_screenshots <folder for settings.png and game.png>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "tests/game/end_to_end/game_run.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

using game_testing::FRAMES_AFTER_INPUT;
using game_testing::Geometry;
using game_testing::Screenshot;
using game_testing::XWindow;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 1280 by 720 for the window and the picture, the arena, the walker, and the
// pointer free, so that it can be moved to turn the view.
constexpr char SETTINGS[] =
    "{\"window_resolution\": 5, \"render_resolution\": 5, \"scene\": 0, "
    "\"mouse_lock\": false, \"free_camera\": false}\n";
// The look turns 0.3 degrees a pixel up and down and 0.005 radians a pixel
// sideways. The walker starts looking straight down: 285 pixels up leave it
// a little below level, so that the arena shows more than the sky; the turn
// faces the crates, with the row of pillars beside the light's path behind.
constexpr int LEVEL = 285;
constexpr int TURN = 120;
// One swing of the light and a little more.
constexpr auto SWING = 7s;
// Looks at the screen between frames, seldom enough that taking them does
// not slow the frames (and the frame rate shown).
constexpr auto LOOKS = 250ms;

bool Write(const fs::path& file, const Screenshot& shot) {
  stbi_write_png_compression_level = 9;
  const bool written = !shot.rgb.empty() && stbi_write_png(file.c_str(), shot.width, shot.height,
                                                           3, shot.rgb.data(), shot.width * 3) != 0;
  if (written) std::printf("%s: %dx%d\n", file.c_str(), shot.width, shot.height);
  return written;
}

int Fail(const char* what, game_testing::XSession& x) {
  std::fprintf(stderr, "screenshots: %s; the windows there are:\n%s", what, x.Describe().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  fs::create_directories(out);

  game_testing::XSession x;
  if (!x.Ready()) return Fail("no display with XTEST", x);
  game_testing::GameRoot root(SETTINGS);
  game_testing::GameProcess game = game_testing::StartGame(root);
  if (!game.started()) return Fail("the game did not start", x);

  const XWindow dialog = game_testing::WaitForPaintedSettings(x, 60s);
  if (dialog == 0) return Fail("no settings window", x);
  // Painted is more than its background, not yet every control: taken once
  // two looks a while apart agree.
  const Geometry settings = x.GeometryOf(dialog);
  Screenshot painted = x.Capture(settings);
  for (const auto end = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(LOOKS);
    Screenshot now = x.Capture(settings);
    if (now.rgb == painted.rgb) break;
    painted = std::move(now);
  }
  if (!Write(out / "settings.png", painted)) {
    return Fail("the settings window could not be taken", x);
  }
  if (!game_testing::AcceptSettings(x, dialog)) return Fail("the settings stayed open", x);

  const XWindow window = game_testing::WaitForGameWindow(x, game.pid(), 120s);
  if (window == 0) return Fail("no game window", x);
  const Geometry g = x.GeometryOf(window);
  if (g.width != 1280 || g.height != 720) return Fail("the game window is not 1280 by 720", x);
  if (game_testing::WaitForNewPictures(x, g, FRAMES_AFTER_INPUT, 120s).rgb.empty()) {
    return Fail("the game shows no frames", x);
  }
  // Each move in a frame of its own: the look is clamped per frame.
  const auto move_to = [&](int dx, int y) {
    x.MoveTo(g.x + g.width / 2 + dx, g.y + y);
    return !game_testing::WaitForNewPictures(x, g, FRAMES_AFTER_INPUT, 60s).rgb.empty();
  };
  const int bottom = g.height - 1;
  if (!move_to(0, bottom) || !move_to(0, bottom - LEVEL) || !move_to(TURN, bottom - LEVEL)) {
    return Fail("the game stopped showing frames", x);
  }

  // The frame of the swing in which the arena is lit the most.
  Screenshot best;
  double best_light = -1.0;
  for (const auto end = std::chrono::steady_clock::now() + SWING;
       std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(LOOKS);
    Screenshot shot = x.Capture(g);
    if (shot.rgb.empty()) break;
    const double light = shot.Brightness(0, 0, shot.width, shot.height);
    if (light > best_light) {
      best_light = light;
      best = std::move(shot);
    }
  }
  if (!Write(out / "game.png", best)) return Fail("the game could not be taken", x);

  x.PressKey("Escape");
  const int exit_code = game.WaitForExit(60s);
  if (exit_code != 0) {
    std::fprintf(stderr, "screenshots: the game ended with %d:\n%s", exit_code,
                 root.Output().c_str());
    return 1;
  }
  return 0;
}
