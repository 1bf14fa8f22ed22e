// The real program under an X server (xvfb-run): the settings window is
// accepted with a click as a player would, the game runs, Escape ends it and
// the program exits with 0. Once with the walking player, once with the free
// camera; and once more ended by another program destroying its window. A
// damaged scene model ends the program with the importer's message.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/game/end_to_end/screenshot.h"
#include "tests/resources/fbx_fixtures.h"

namespace {

using game_testing::Capture;
using game_testing::Geometry;
using game_testing::Screenshot;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What a shell command printed, or "" when it failed.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  return pclose(pipe) == 0 ? text : "";
}

bool Xdo(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// The first line of a command's output, polled until it is not empty.
std::string WaitFor(const std::string& command, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::string out = Output(command);
    if (!out.empty()) return out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(200ms);
  }
  return "";
}

Geometry WindowGeometry(const std::string& window) {
  Geometry g;
  std::istringstream in(Output("xdotool getwindowgeometry --shell " + window));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// A game root of its own: the repository's data copied in, a settings file
// written for the run, the program started from root/x/y.
class GameRoot {
 public:
  explicit GameRoot(const std::string& settings, bool with_models = true) {
    std::string pattern = (fs::temp_directory_path() / "marrowfeld-play-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    for (const char* data : {"models", "textures", "font", "audio"}) {
      if (!with_models && std::string(data) == "models") continue;
      // Copied, not linked: the loaders keep to files inside the data root.
      fs::copy(fs::path(MARROWFELD_SOURCE_DIR) / data, root_ / data, fs::copy_options::recursive);
    }
    fs::create_directories(root_ / "x" / "y");
    std::ofstream(root_ / "config.cfg") << settings;
  }
  ~GameRoot() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path run_dir() const { return root_ / "x" / "y"; }
  fs::path root() const { return root_; }

 private:
  fs::path root_;
};

struct GameRun {
  int exit_code = -1;
  std::string output;
  // The game window before and after the shot.
  Screenshot before;
  Screenshot after;
};

// Whether a screenshot shows anything but one flat colour: a window that is
// mapped but not yet painted shows its background only.
bool Painted(const Screenshot& shot) {
  for (std::size_t i = 3; i < shot.rgb.size(); ++i) {
    if (shot.rgb[i] != shot.rgb[i % 3]) return true;
  }
  return false;
}

// The interval between two looks at the screen while waiting for it to
// change; it only sets how soon a change is seen.
constexpr auto POLL = 50ms;

// Waits until the area has shown `count` new pictures since the call, and
// returns the last one (empty when the limit passed first). The game
// presents whole frames, and the light that swings with time makes each
// differ from the one before, so every change seen is at least one more
// frame presented; a frame that happens to look like the one before is not
// counted, which only lengthens the wait. The first frame presented after an
// input event may have read the input before the event arrived; the second
// one cannot have, as it starts after the first is presented.
Screenshot WaitForNewPictures(const Geometry& area, int count, std::chrono::seconds limit) {
  Screenshot last = Capture(area);
  const auto end = Clock::now() + limit;
  int seen = 0;
  while (seen < count && Clock::now() < end) {
    std::this_thread::sleep_for(POLL);
    Screenshot now = Capture(area);
    if (now.rgb != last.rgb) {
      ++seen;
      last = std::move(now);
    }
  }
  if (seen < count) return Screenshot();
  return last;
}

// Frames enough after an input event for the input to show: see above.
constexpr int FRAMES_AFTER_INPUT = 3;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Destroys the windows (X window ids in decimal, one a line) from a
// connection of its own; whether one of them was there to destroy. A search
// may also list a window that has gone since.
bool DestroyFromAnotherClient(const std::string& windows) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
  bool destroyed = false;
  std::istringstream in(windows);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    XWindowAttributes attributes;
    const ::Window window = std::stoul(line);
    if (XGetWindowAttributes(display, window, &attributes) == 0) continue;
    XDestroyWindow(display, window);
    destroyed = true;
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return destroyed;
}

// How the game is ended once it runs.
enum class End { Escape, WindowDestroyed };

// Starts the program and accepts the settings window. With `expect_game`,
// lets the game run, then presses Escape in the game window or has another
// client destroy it; then collects the exit. `ignore_sigchld` starts it as a
// launcher that reaps no children does, with SIGCHLD ignored across exec.
GameRun PlayOnce(const GameRoot& root, bool expect_game = true, End end_by = End::Escape,
                 bool ignore_sigchld = false) {
  const fs::path program = fs::current_path() / "marrowfeld";
  const fs::path log = root.root() / "output.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(root.run_dir().c_str()) != 0) _exit(90);
    if (!freopen(log.c_str(), "w", stdout)) _exit(91);
    dup2(fileno(stdout), STDERR_FILENO);
    setenv("ALSOFT_DRIVERS", "null", 1);
    if (ignore_sigchld) signal(SIGCHLD, SIG_IGN);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(92);
  }
  GameRun run;
  if (pid < 0) return run;

  const std::string dialog = WaitFor("xdotool search --onlyvisible --name '^Runtime setup$'", 60s);
  EXPECT_FALSE(dialog.empty()) << "no settings window";
  if (!dialog.empty()) {
    // Clicked once it is painted, and again should the click be lost (a
    // window that is still settling): OK is the left button of the pair in
    // the bottom-right corner.
    const auto end = Clock::now() + 120s;
    bool painted = false;
    bool clicked = false;
    while (Clock::now() < end &&
           !Output("xdotool search --onlyvisible --name '^Runtime setup$'").empty()) {
      const Geometry g = WindowGeometry(dialog);
      if (!painted) {
        painted = g.width > 0 && Painted(Capture(g));
        if (!painted) {
          std::this_thread::sleep_for(POLL);
          continue;
        }
      }
      clicked = Xdo("mousemove --sync " + std::to_string(g.x + g.width - 146) + " " +
                    std::to_string(g.y + g.height - 15) + " click 1") ||
                clicked;
      // The window closes once the click has been taken.
      const auto patience = Clock::now() + 15s;
      while (Clock::now() < patience &&
             !Output("xdotool search --onlyvisible --name '^Runtime setup$'").empty()) {
        std::this_thread::sleep_for(POLL);
      }
    }
    EXPECT_TRUE(painted) << "the settings window was never painted";
    EXPECT_TRUE(clicked);
  }

  // The game window belongs to the program and opens once the settings are
  // taken; the game then loads the arena and runs.
  const std::string search =
      "xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^Marrowfeld: The FPS$'";
  std::string game;
  // A search now and then lists a window that is gone by the time it is
  // looked at; it is looked for again.
  for (const auto until = Clock::now() + 120s; expect_game && Clock::now() < until;) {
    game = WaitFor(search, 120s);
    if (game.empty() || WindowGeometry(game).width > 0) break;
    game.clear();
    std::this_thread::sleep_for(POLL);
  }
  EXPECT_TRUE(game.empty() != expect_game) << "game window; the windows there are:\n"
                                           << Output("xwininfo -root -tree");
  if (!game.empty()) {
    const Geometry g = WindowGeometry(game);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 360);
    // The game runs once it presents frame after frame.
    EXPECT_FALSE(WaitForNewPictures(g, FRAMES_AFTER_INPUT, 120s).rgb.empty())
        << "the game shows no frames";
  }
  if (!game.empty() && end_by == End::WindowDestroyed) {
    EXPECT_TRUE(DestroyFromAnotherClient(Output(search)));
  } else if (!game.empty()) {
    const Geometry g = WindowGeometry(game);
    // The pointer into the window, so that it has the keyboard. The walker
    // starts looking straight down: down to the bottom keeps that, up to the
    // top looks up past the horizon, then 60 pixels down levels the view.
    // Each move is read in a frame of its own, as the looking up is clamped
    // per frame. The free camera has no mouse look.
    const auto move_to = [&](int y) {
      EXPECT_TRUE(Xdo("mousemove --sync " + std::to_string(g.x + g.width / 2) + " " +
                      std::to_string(g.y + y)));
      return WaitForNewPictures(g, FRAMES_AFTER_INPUT, 60s);
    };
    move_to(g.height - 1);
    move_to(0);
    run.before = move_to(60);
    EXPECT_FALSE(run.before.rgb.empty()) << "no frames after the last move";
    EXPECT_TRUE(Xdo("click 1"));
    run.after = WaitForNewPictures(g, FRAMES_AFTER_INPUT, 60s);
    Xdo("key Escape");
  }

  int status = 0;
  const auto end = Clock::now() + 60s;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the game did not end by itself";
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(log);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

class PlayTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
    if (Output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  }
};

TEST_P(PlayTest, SettingsAcceptedThenTheGameRunsUntilEscape) {
  const bool free_camera = GetParam();
  // 640 by 360 for the window, the arena, no cursor lock.
  GameRoot root(std::string("{\"window_resolution\": 1, \"render_resolution\": 1, ") +
                "\"scene\": 0, \"mouse_lock\": false, \"free_camera\": " +
                (free_camera ? "true" : "false") + "}\n");
  const GameRun run = PlayOnce(root);
  EXPECT_EQ(run.exit_code, 0) << run.output;

  // The arena seen level, judged by what it shows wherever the swinging light
  // is: the clear colour as sky above the walls in the middle of the top, the
  // floor across the bottom, not one flat colour, and surfaces the light
  // brightens (a few per cent of the view at any point of the swing).
  ASSERT_EQ(run.before.width, 640);
  ASSERT_EQ(run.before.height, 360);
  const Screenshot& shot = run.before;
  const auto count = [&](int x0, int y0, int x1, int y1, auto&& test) {
    int found = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) found += test(shot.At(x, y)) ? 1 : 0;
    }
    return found;
  };
  const auto sky = [](const unsigned char* p) {
    return p[2] > p[0] + 40 && p[2] > p[1] + 40 && std::abs(p[0] - p[1]) < 8;
  };
  EXPECT_GT(count(240, 20, 400, 60, sky), 160 * 40 * 9 / 10) << "no sky above";
  EXPECT_LT(count(0, 300, 640, 350, sky), 640 * 50 / 10) << "no floor below";
  const double mean = shot.Brightness(0, 0, shot.width, shot.height);
  double spread = 0.0;
  int bright = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned char* p = shot.At(x, y);
      const double level = (p[0] + p[1] + p[2]) / 3.0;
      spread += (level - mean) * (level - mean);
      if (level > 100.0) ++bright;
    }
  }
  spread = std::sqrt(spread / (shot.width * shot.height));
  EXPECT_GT(spread, 10.0) << "mean " << mean;
  EXPECT_GT(bright, shot.width * shot.height / 200) << "mean " << mean;

  // The walker's display over it: the cyan frame-rate text in the top-left
  // corner and the pale crosshair in the middle; the free camera has none.
  const int cyan = count(
      0, 0, 240, 40, [](const unsigned char* p) { return p[0] < 80 && p[1] > 90 && p[2] > 90; });
  const int pale = count(310, 170, 330, 190, [](const unsigned char* p) {
    // Half of white over whatever is behind: light and grey.
    return p[0] > 110 && p[1] > 110 && p[2] > 110 && std::abs(p[0] - p[2]) < 24;
  });
  if (free_camera) {
    EXPECT_EQ(cyan, 0);
  } else {
    EXPECT_GT(cyan, 100);
    EXPECT_GT(pale, 5);
  }
  EXPECT_NE(run.output.find("Loading model \"../../models/arena/arena.obj\""), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("not found"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("FMOD Error"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Couldn't load"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("PhysX Error"), std::string::npos) << run.output;
  // The settings as accepted were stored.
  std::ifstream in(root.root() / "config.cfg");
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find(std::string("\"free_camera\": ") + (free_camera ? "true" : "false")),
            std::string::npos)
      << stored;
}

TEST(Play, WithoutAnySceneModelTheProgramSaysSoAndEnds) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  GameRoot root("{\"window_resolution\": 1}\n", false);
  const GameRun run = PlayOnce(root, false);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("DEBUG LOG: No scene model (.obj or .fbx) was found under "
                            "../../models/; the game cannot start"),
            std::string::npos)
      << run.output;
}

TEST(Play, ADamagedModelThatCrashesTheImporterEndsTheGameWithTheImportersMessage) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  // The only scene: an FBX file whose record claims 2^64-1 bytes of
  // properties, on which Assimp's own assertion aborts.
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0}\n", false);
  fs::create_directories(root.root() / "models" / "broken");
  std::ofstream(root.root() / "models" / "broken" / "broken.fbx", std::ios::binary)
      << brisnel::testing::FbxHugePropertyList();
  // The program ends on the spot, as it is made to, with the engine still up:
  // under the sanitizers, what it holds then is no leak.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string kept = sanitizer != nullptr ? sanitizer : "";
  setenv("ASAN_OPTIONS", (kept.empty() ? "" : kept + ":").append("detect_leaks=0").c_str(), 1);
  const GameRun run = PlayOnce(root, false);
  if (sanitizer != nullptr) {
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  // The program's own end for a model it cannot import: the message and -1.
  EXPECT_EQ(run.exit_code, 255) << run.output;
  EXPECT_NE(run.output.find("DEBUG LOG: Couldn't import model \"../../models/broken/broken.fbx\": "
                            "the importer crashed (signal 6)"),
            std::string::npos)
      << run.output;
}

// The arena's import reads as the importer ended, whatever the game
// inherited: here a SIGCHLD that the kernel would otherwise reap on.
TEST(Play, AGameStartedWithSigchldIgnoredLoadsItsScene) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  if (Output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
                "\"mouse_lock\": false}\n");
  const GameRun run = PlayOnce(root, true, End::Escape, true);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("Couldn't import model"), std::string::npos) << run.output;
  EXPECT_FALSE(run.after.rgb.empty()) << run.output;
}

TEST(Play, GameWindowDestroyedByAnotherProgramEndsTheGameCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  if (Output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
                "\"mouse_lock\": false}\n");
  const GameRun run = PlayOnce(root, true, End::WindowDestroyed);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("DEBUG LOG: The game window was destroyed; the game ends"),
            std::string::npos)
      << run.output;
}

INSTANTIATE_TEST_SUITE_P(Game, PlayTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "FreeCamera" : "Walking";
                         });

// A launcher that starts the game with its output redirected as a shell
// redirection says, then plays it as PlayOnce does: the program PlayOnce
// starts from the working folder is a script that executes the real one
// (keeping its process) with that redirection.
GameRun PlayStartedWith(const GameRoot& root, const std::string& redirection) {
  const fs::path program = fs::current_path() / "marrowfeld";
  const fs::path launcher = root.root() / "launcher";
  fs::create_directories(launcher);
  std::ofstream(launcher / "marrowfeld")
      << "#!/bin/sh\nexec '" << program.string() << "' " << redirection << "\n";
  fs::permissions(launcher / "marrowfeld", fs::perms::owner_all);
  fs::current_path(launcher);
  GameRun run = PlayOnce(root);
  fs::current_path(program.parent_path());
  return run;
}

// A launcher, a service or `./play >/dev/null` gives the game's output to
// /dev/null, which the importer's first log line asks about: the scene's OBJ
// names a material file that is missing, which the importer warns of.
TEST(Play, AGameWithItsOutputOnDevNullLoadsASceneWhoseImportWarns) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  if (Output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
                "\"mouse_lock\": false}\n");
  std::ofstream(root.root() / "models" / "arena" / "arena.obj", std::ios::app)
      << "mtllib missing.mtl\n";
  const GameRun run = PlayStartedWith(root, ">/dev/null 2>&1");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.output.empty()) << run.output;
  EXPECT_FALSE(run.after.rgb.empty());
}

// Started with its standard output closed, the game must not give that
// number to its connection to the display and write its lines into it.
TEST(Play, AGameStartedWithItsOutputClosedPlaysAndEndsOnEscape) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  if (Output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
                "\"mouse_lock\": false}\n");
  const GameRun run = PlayStartedWith(root, ">&-");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(run.after.rgb.empty()) << run.output;
  // Standard error still leads to the log; standard output went nowhere.
  EXPECT_EQ(run.output.find("Loading model"), std::string::npos) << run.output;
}

}  // namespace
