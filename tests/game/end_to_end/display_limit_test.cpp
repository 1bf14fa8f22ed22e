// The real program on an X server of its own that is at its client limit
// (Xvfb -maxclients) when a window is to open: a display full for a few
// seconds costs the player nothing, one that stays full ends the program
// with a line that names it, never with a program running unseen or an
// abort. The connections that fill the display are the scenario; the test
// looks and clicks through one connection of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/game/end_to_end/game_run.h"
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

namespace {

using game_testing::GameRoot;
using game_testing::XSession;
using game_testing::XWindow;
using namespace std::chrono_literals;

constexpr char GAME_TITLE[] = "Marrowfeld: The FPS";
constexpr char SETTINGS[] =
    "{\"window_resolution\": 1, \"render_resolution\": 1, \"scene\": 0, \"mouse_lock\": false}\n";

// Xvfb with the smallest client limit it takes, on a display number it
// picks itself.
class LimitedXServer {
 public:
  LimitedXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-maxclients", "64", "-nolisten", "tcp",
             "-screen", "0", "1280x720x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && poll(&ready, 1, 60'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~LimitedXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Connections that take every place the server has left.
class Filler {
 public:
  explicit Filler(const std::string& display) : display_(display) {}
  ~Filler() { Release(); }
  // Takes the places free now; how many it took.
  int Fill() {
    int taken = 0;
    while (Display* connection = XOpenDisplay(display_.c_str())) {
      held_.push_back(connection);
      ++taken;
    }
    return taken;
  }
  void ReleaseOne() {
    if (held_.empty()) return;
    XCloseDisplay(held_.back());
    held_.pop_back();
  }
  void Release() {
    for (Display* connection : held_) XCloseDisplay(connection);
    held_.clear();
  }

 private:
  std::string display_;
  std::vector<Display*> held_;
};

class DisplayAtItsLimit : public testing::Test {
 protected:
  void SetUp() override {
    if (server_.name().empty()) GTEST_SKIP() << "needs Xvfb";
    ASSERT_TRUE(x_.Ready());
  }

  // The game window once it shows frames; Escape then ends the game with 0.
  void ExpectTheGameToRunAndEnd(game_testing::GameProcess& program) {
    const XWindow game = game_testing::WaitForGameWindow(x_, program.pid(), 120s);
    ASSERT_NE(game, 0u) << root_.Output() << x_.Describe();
    const game_testing::Geometry g = x_.GeometryOf(game);
    EXPECT_FALSE(game_testing::WaitForNewPictures(x_, g, 1, 120s).rgb.empty());
    // The pointer in the window gives it the keyboard.
    EXPECT_TRUE(x_.MoveTo(g.x + g.width / 2, g.y + g.height / 2));
    EXPECT_TRUE(x_.PressKey("Escape"));
    EXPECT_EQ(program.WaitForExit(60s), 0) << root_.Output();
  }

  // Accepts the started program's settings window with the display full: the place the settings window gives back on closing is taken
  // again at once, so the game window finds none (SDL's X11 driver needs
  // two). Whether the settings were accepted.
  bool AcceptWithTheDisplayFull() {
    const XWindow dialog = game_testing::WaitForPaintedSettings(x_, 60s);
    EXPECT_NE(dialog, 0u) << root_.Output();
    EXPECT_GT(filler_.Fill(), 0);
    if (dialog == 0 || !game_testing::AcceptSettings(x_, dialog)) {
      ADD_FAILURE() << "the settings window was not accepted";
      return false;
    }
    filler_.Fill();
    return true;
  }

  // Once the program has met the full display, keeps it full for `hold` more
  // (the scenario), then gives every place back. Counted from the refusal,
  // not from OK, so that a slow start still meets the full display.
  void HoldFullAfterTheFirstRefusal(std::chrono::seconds hold) {
    bool refused = false;
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         !refused && std::chrono::steady_clock::now() < end;) {
      refused = root_.Output().find("Maximum number of clients reached") != std::string::npos;
      if (!refused) std::this_thread::sleep_for(game_testing::POLL);
    }
    EXPECT_TRUE(refused) << "the program never met the full display:\n" << root_.Output();
    std::this_thread::sleep_for(hold);
    filler_.Release();
  }

  // The program on this server; started or not, it ends with the test.
  game_testing::GameProcess Start() {
    game_testing::GameProcess program = game_testing::StartGame(root_, {.display = server_.name()});
    EXPECT_TRUE(program.started());
    return program;
  }

  LimitedXServer server_;
  XSession x_{server_.name()};
  Filler filler_{server_.name()};
  GameRoot root_{SETTINGS};
};

// Full from OK until three seconds after the game first met it, and five,
// less than the game waits for its display.
class DisplayFullAfterOk : public DisplayAtItsLimit,
                           public testing::WithParamInterface<std::chrono::seconds> {};

TEST_P(DisplayFullAfterOk, ForTheFirstSecondsTheGameWindowStillOpens) {
  game_testing::GameProcess program = Start();
  ASSERT_TRUE(AcceptWithTheDisplayFull());
  HoldFullAfterTheFirstRefusal(GetParam());
  ExpectTheGameToRunAndEnd(program);
}

INSTANTIATE_TEST_SUITE_P(Display, DisplayFullAfterOk, testing::Values(3s, 5s),
                         [](const testing::TestParamInfo<std::chrono::seconds>& info) {
                           return std::to_string(info.param.count()) + "Seconds";
                         });

TEST_F(DisplayAtItsLimit, FullForLongAfterOkTheProgramNamesTheDisplayAndEnds) {
  game_testing::GameProcess program = Start();
  ASSERT_TRUE(AcceptWithTheDisplayFull());
  // Never seen while it runs; looked at through the test's own connection,
  // which the filler leaves it.
  bool shown = false;
  EXPECT_EQ(program.WaitForExit(60s, [&] { shown = shown || !x_.Find(GAME_TITLE).empty(); }), 1)
      << root_.Output();
  EXPECT_FALSE(shown);
  EXPECT_NE(
      root_.Output().find("win32: no window can be shown on display \"" + server_.name() + "\": "),
      std::string::npos)
      << root_.Output();
}

TEST_F(DisplayAtItsLimit, FullForTheFirstSecondsTheSettingsWindowStillOpens) {
  ASSERT_GT(filler_.Fill(), 0);
  game_testing::GameProcess program = Start();
  HoldFullAfterTheFirstRefusal(3s);
  const XWindow dialog = game_testing::WaitForPaintedSettings(x_, 60s);
  ASSERT_NE(dialog, 0u) << root_.Output();
  ASSERT_TRUE(game_testing::AcceptSettings(x_, dialog));
  ExpectTheGameToRunAndEnd(program);
}

// Full for long when the program starts, with no place left, or with one:
// the settings window's own first connection takes it and Qt's is refused,
// so Qt's fatal message, which would abort, ends the program.
class DisplayFullAtStart : public DisplayAtItsLimit, public testing::WithParamInterface<int> {};

TEST_P(DisplayFullAtStart, ForLongTheSettingsWindowNamesTheDisplayAndEnds) {
  ASSERT_GT(filler_.Fill(), 0);
  for (int free = GetParam(); free > 0; --free) filler_.ReleaseOne();
  game_testing::GameProcess program = Start();
  EXPECT_EQ(program.WaitForExit(60s), 1) << root_.Output();
  EXPECT_NE(
      root_.Output().find("Settings window: Qt cannot reach display \"" + server_.name() + "\""),
      std::string::npos)
      << root_.Output();
}

INSTANTIATE_TEST_SUITE_P(Display, DisplayFullAtStart, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? "NoPlaceLeft" : "OnePlaceLeft";
                         });

}  // namespace
