// The real program under an X server (xvfb-run): the settings window is
// accepted with a click as a player would, the game runs, Escape ends it and
// the program exits with 0. Once with the walking player, once with the free
// camera; and once more ended by another program destroying its window. A
// damaged scene model ends the program with the importer's message. Started
// from a folder without data, it plays on its own folder's data, or, where
// that has none either, names both places and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tests/game/end_to_end/game_run.h"
#include "tests/resources/fbx_fixtures.h"

namespace {

using game_testing::FRAMES_AFTER_INPUT;
using game_testing::GameRoot;
using game_testing::Geometry;
using game_testing::Screenshot;
using game_testing::XSession;
using game_testing::XWindow;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct GameRun {
  int exit_code = -1;
  std::string output;
  // The game window before and after the shot.
  Screenshot before;
  Screenshot after;
};

// How the game is ended once it runs.
enum class End { Escape, WindowDestroyed };

// Starts the program and accepts the settings window. With `expect_game`,
// lets the game run, then presses Escape in the game window or has another
// client destroy it; then collects the exit.
GameRun PlayOnce(const GameRoot& root, bool expect_game = true, End end_by = End::Escape,
                 const game_testing::StartOptions& options = {}) {
  XSession x;
  EXPECT_TRUE(x.Ready()) << "no display with XTEST";
  game_testing::GameProcess game_process = game_testing::StartGame(root, options);
  GameRun run;
  EXPECT_TRUE(game_process.started());
  if (!game_process.started()) return run;

  const XWindow dialog = game_testing::WaitForPaintedSettings(x, 60s);
  EXPECT_NE(dialog, 0u) << "no settings window painted; the windows there are:\n" << x.Describe();
  if (dialog != 0) {
    EXPECT_TRUE(game_testing::AcceptSettings(x, dialog));
  }

  // The game window belongs to the program and opens once the settings are
  // taken; the game then loads the arena and runs.
  const XWindow game = expect_game ? game_testing::WaitForGameWindow(x, game_process.pid(), 120s) : 0;
  EXPECT_EQ(game != 0, expect_game) << "game window; the windows there are:\n" << x.Describe();
  const Geometry g = game != 0 ? x.GeometryOf(game) : Geometry();
  if (game != 0) {
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 360);
    // The game runs once it presents frame after frame.
    EXPECT_FALSE(game_testing::WaitForNewPictures(x, g, FRAMES_AFTER_INPUT, 120s).rgb.empty())
        << "the game shows no frames";
  }
  if (game != 0 && end_by == End::WindowDestroyed) {
    // This connection is another client to the game.
    EXPECT_TRUE(x.Destroy(game));
  } else if (game != 0) {
    // The pointer into the window, so that it has the keyboard. The walker
    // starts looking straight down: down to the bottom keeps that, up to the
    // top looks up past the horizon, then 60 pixels down levels the view.
    // Each move is read in a frame of its own, as the looking up is clamped
    // per frame. The free camera has no mouse look.
    const auto move_to = [&](int y) {
      EXPECT_TRUE(x.MoveTo(g.x + g.width / 2, g.y + y));
      return game_testing::WaitForNewPictures(x, g, FRAMES_AFTER_INPUT, 60s);
    };
    move_to(g.height - 1);
    move_to(0);
    run.before = move_to(60);
    EXPECT_FALSE(run.before.rgb.empty()) << "no frames after the last move";
    EXPECT_TRUE(x.Click(1));
    run.after = game_testing::WaitForNewPictures(x, g, FRAMES_AFTER_INPUT, 60s);
    EXPECT_TRUE(x.PressKey("Escape"));
  }

  run.exit_code = game_process.WaitForExit(60s);
  EXPECT_NE(run.exit_code, -1) << "the game did not end by itself";
  run.output = root.Output();
  return run;
}

class PlayTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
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
  // The program ends on the spot, as it is made to, with the engine still up.
  const GameRun run = PlayOnce(root, false, End::Escape, {.detect_leaks = false});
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
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
                "\"mouse_lock\": false}\n");
  const GameRun run = PlayOnce(root, true, End::Escape, {.ignore_sigchld = true});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("Couldn't import model"), std::string::npos) << run.output;
  EXPECT_FALSE(run.after.rgb.empty()) << run.output;
}

TEST(Play, GameWindowDestroyedByAnotherProgramEndsTheGameCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
                "\"mouse_lock\": false}\n");
  const GameRun run = PlayOnce(root, true, End::WindowDestroyed);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("DEBUG LOG: The game window was destroyed; the game ends"),
            std::string::npos)
      << run.output;
}

// Started where no display is named (a remote shell, a service), the program
// says so at once, well before the eight seconds that it waits for a named
// display that refuses. So it does on a Wayland desktop without XWayland:
// the settings window is shown on X11, which only DISPLAY names.
TEST(Play, WithoutADisplayNamedTheProgramSaysSoAtOnceAndEnds) {
  const struct {
    const char* wayland_display;
    const char* line;
  } cases[] = {
      {"",
       "Settings window: Qt cannot reach display (none: DISPLAY is not set); the game cannot "
       "run\n"},
      {"wayland-0",
       "Settings window: Qt cannot reach display (none: DISPLAY is not set; Qt shows its window "
       "on X11, and Wayland \"wayland-0\" offers it no XWayland); the game cannot run\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wayland_display);
    GameRoot root("{\"window_resolution\": 1}\n");
    const auto start = std::chrono::steady_clock::now();
    game_testing::GameProcess game = game_testing::StartGame(
        root, {.without_display = true, .wayland_display = c.wayland_display});
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.WaitForExit(60s), 1) << root.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << root.Output();
    EXPECT_NE(root.Output().find(c.line), std::string::npos) << root.Output();
  }
}

INSTANTIATE_TEST_SUITE_P(Game, PlayTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "FreeCamera" : "Walking";
                         });

// A launcher, a service or `./play >/dev/null` gives the game's output to
// /dev/null, which the importer's first log line asks about: the scene's OBJ
// names a material file that is missing, which the importer warns of.
TEST(Play, AGameWithItsOutputOnDevNullLoadsASceneWhoseImportWarns) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
                "\"mouse_lock\": false}\n");
  std::ofstream(root.root() / "models" / "arena" / "arena.obj", std::ios::app)
      << "mtllib missing.mtl\n";
  const GameRun run =
      PlayOnce(root, true, End::Escape, {.output = game_testing::StartOptions::Output::kDevNull});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.after.rgb.empty());
}

// Started with its standard output closed, the game must not give that
// number to its connection to the display and write its lines into it.
TEST(Play, AGameStartedWithItsOutputClosedPlaysAndEndsOnEscape) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  GameRoot root("{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
                "\"mouse_lock\": false}\n");
  const GameRun run = PlayOnce(root, true, End::Escape,
                               {.output = game_testing::StartOptions::Output::kOutputClosed});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(run.after.rgb.empty()) << run.output;
  // Standard error still leads to the log; standard output went nowhere.
  EXPECT_EQ(run.output.find("Loading model"), std::string::npos) << run.output;
}

// Started from a shell, the game stands wherever the player does: here a
// folder whose "../../" holds no data. The program sits in a folder of its
// own, with the importer it starts beside it, below the data root or below
// none. (Every other test here starts it in the data root's x/y.)
struct StartedElsewhere {
  const char* name;
  // The program's folder, under the data root.
  const char* program_folder;
  bool plays;
};

class StartedElsewhereTest : public testing::TestWithParam<StartedElsewhere> {
 protected:
  void SetUp() override {
    if (GetParam().plays && std::getenv("DISPLAY") == nullptr) {
      GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
  }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Linked where the file system allows, as the programs are large.
void InstallProgram(const fs::path& folder) {
  fs::create_directories(folder);
  for (const char* name : {"marrowfeld", "brisnel_model_importer"}) {
    std::error_code unlinked;
    fs::create_hard_link(game_testing::BuiltProgram(name), folder / name, unlinked);
    if (unlinked) fs::copy_file(game_testing::BuiltProgram(name), folder / name);
  }
}

TEST_P(StartedElsewhereTest, TheGamePlaysOnItsOwnFoldersDataOrNamesBothPlacesAndEnds) {
  const StartedElsewhere& c = GetParam();
  const std::string settings =
      "{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, "
      "\"mouse_lock\": false}\n";
  GameRoot root(settings);
  const fs::path working = root.root() / "elsewhere" / "a" / "b";
  const fs::path program_folder = root.root() / c.program_folder;
  fs::create_directories(working);
  InstallProgram(program_folder);
  for (const char* data : {"models", "textures", "font", "audio"}) {
    ASSERT_FALSE(fs::exists(working / ".." / ".." / data)) << data;
    ASSERT_EQ(fs::exists(program_folder / ".." / ".." / data), c.plays) << data;
  }

  const game_testing::StartOptions options{.program = program_folder / "marrowfeld",
                                           .working_folder = working};
  if (c.plays) {
    const GameRun run = PlayOnce(root, true, End::Escape, options);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_FALSE(run.after.rgb.empty()) << run.output;
    EXPECT_NE(run.output.find("Loading model \"../../models/arena/arena.obj\""), std::string::npos)
        << run.output;
    // Stored by the game, in its own layout, where its data is.
    EXPECT_NE(ReadFile(root.root() / "config.cfg").find("\n  \"window_resolution\": 1\n}\n"),
              std::string::npos);
  } else {
    game_testing::GameProcess game = game_testing::StartGame(root, options);
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.WaitForExit(60s), 1) << root.Output();
    EXPECT_EQ(root.Output(),
              "The game's data (models/, textures/, font/, audio/) is neither in " +
                  fs::canonical(root.root() / "elsewhere").string() +
                  " (two folders up from the working folder) nor in " +
                  fs::canonical(program_folder / ".." / "..").string() +
                  " (two folders up from the program's folder); the game cannot start\n");
    EXPECT_EQ(ReadFile(root.root() / "config.cfg"), settings);
  }
  // The root's settings file is the only one, wherever the program stood or sat.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root.root())) {
    if (entry.path().filename().string().rfind("config.cfg", 0) == 0) {
      EXPECT_EQ(entry.path().string(), (root.root() / "config.cfg").string());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Game, StartedElsewhereTest,
    testing::Values(StartedElsewhere{"ProgramBesideTheData", "bin/x", true},
                    StartedElsewhere{"NoDataAnywhere", "away/bin/x", false}),
    [](const testing::TestParamInfo<StartedElsewhere>& info) { return info.param.name; });

}  // namespace
