// The real program started from a game root of its own and driven as a
// player would, through one connection to its display.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tests/support/x_session.h"

namespace game_testing {

using brisnel::testing::Geometry;
using brisnel::testing::Screenshot;
using brisnel::testing::XSession;
using brisnel::testing::XWindow;

// The repository's data copied in, a settings file written for the run, the
// program started from root/x/y.
class GameRoot {
 public:
  explicit GameRoot(const std::string& settings, bool with_models = true);
  ~GameRoot();
  std::filesystem::path run_dir() const { return root_ / "x" / "y"; }
  std::filesystem::path root() const { return root_; }
  // What the program wrote to its standard output and error.
  std::string Output() const;

 private:
  std::filesystem::path root_;
};

struct StartOptions {
  // The program to start; the build's when empty.
  std::filesystem::path program;
  // Where it is started; the root's run_dir() when empty.
  std::filesystem::path working_folder;
  // The X display to run on; the test's own when empty.
  std::string display;
  // As a remote shell or a service starts it: no X display named, and no
  // Wayland one but this one when it is not empty (a Wayland desktop without
  // XWayland).
  bool without_display = false;
  std::string wayland_display;
  // As a launcher that reaps no children starts it: SIGCHLD ignored across exec.
  bool ignore_sigchld = false;
  // Off for a program that ends on the spot with the engine still up: what
  // it holds then is no leak.
  bool detect_leaks = true;
  // Where its standard output and error lead, as launchers leave them.
  enum class Output {
    kLog,           // both to the root's log, read by GameRoot::Output
    kDevNull,       // both to /dev/null, as a desktop launcher or a service
    kOutputClosed,  // standard output closed, standard error to the log
  } output = Output::kLog;
};

// The program started by a test, killed and reaped when this goes unless it
// has ended, so that no way out of a test leaves it running.
class GameProcess {
 public:
  explicit GameProcess(pid_t pid = -1) : pid_(pid) {}
  ~GameProcess();
  GameProcess(GameProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  GameProcess& operator=(GameProcess&&) = delete;

  // -1 when it could not be started.
  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The exit code (128 + the signal for a signal) once the program has
  // ended; -1 when it did not end by itself within the limit (it is killed
  // then). `while_running` is called at each look while it still runs.
  int WaitForExit(std::chrono::seconds limit, const std::function<void()>& while_running = {});

 private:
  pid_t pid_;
};

// `name` as built, beside the test program.
std::filesystem::path BuiltProgram(const std::string& name);

GameProcess StartGame(const GameRoot& root, const StartOptions& options = {});

// The interval between two looks at the screen while waiting for it to
// change; it only sets how soon a change is seen.
constexpr std::chrono::milliseconds POLL(50);

// The settings window once it shows more than its background; 0 when it did
// not within the limit.
XWindow WaitForPaintedSettings(XSession& x, std::chrono::seconds limit);
// Clicks OK, again should a click be lost (a window still settling), until
// the window has gone; whether it went.
bool AcceptSettings(XSession& x, XWindow dialog);
// The program's game window once shown with a size; 0 when it was not
// within the limit.
XWindow WaitForGameWindow(XSession& x, pid_t pid, std::chrono::seconds limit);

// Waits until the area has shown `count` new pictures since the call, and
// returns the last one (empty when the limit passed first). See the
// definition for why this counts frames.
Screenshot WaitForNewPictures(XSession& x, const Geometry& area, int count,
                              std::chrono::seconds limit);
// Frames enough after an input event for the input to show.
constexpr int FRAMES_AFTER_INPUT = 3;

}  // namespace game_testing
