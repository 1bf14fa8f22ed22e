#include "tests/game/end_to_end/game_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace game_testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr char SETTINGS_TITLE[] = "Runtime setup";
constexpr char GAME_TITLE[] = "Marrowfeld: The FPS";

// Whether a screenshot shows anything but one flat colour: a window that is
// mapped but not yet painted shows its background only.
bool Painted(const Screenshot& shot) {
  for (std::size_t i = 3; i < shot.rgb.size(); ++i) {
    if (shot.rgb[i] != shot.rgb[i % 3]) return true;
  }
  return false;
}

}  // namespace

GameRoot::GameRoot(const std::string& settings, bool with_models) {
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

GameRoot::~GameRoot() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string GameRoot::Output() const {
  std::ifstream in(root_ / "output.txt");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path BuiltProgram(const std::string& name) { return fs::current_path() / name; }

GameProcess StartGame(const GameRoot& root, const StartOptions& options) {
  const fs::path program = options.program.empty() ? BuiltProgram("marrowfeld") : options.program;
  const fs::path working = options.working_folder.empty() ? root.run_dir() : options.working_folder;
  const fs::path log = root.root() / "output.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(working.c_str()) != 0) _exit(90);
    using Output = StartOptions::Output;
    const fs::path to = options.output == Output::kDevNull ? fs::path("/dev/null") : log;
    if (!freopen(to.c_str(), "w", stderr)) _exit(91);
    if (options.output == Output::kOutputClosed) {
      close(STDOUT_FILENO);
    } else {
      dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    setenv("ALSOFT_DRIVERS", "null", 1);
    if (!options.display.empty()) setenv("DISPLAY", options.display.c_str(), 1);
    if (options.without_display) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      if (!options.wayland_display.empty()) {
        setenv("WAYLAND_DISPLAY", options.wayland_display.c_str(), 1);
      }
    }
    if (!options.detect_leaks) {
      const char* sanitizer = std::getenv("ASAN_OPTIONS");
      const std::string kept = sanitizer != nullptr ? sanitizer : "";
      setenv("ASAN_OPTIONS", (kept.empty() ? "" : kept + ":").append("detect_leaks=0").c_str(), 1);
    }
    if (options.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(92);
  }
  return GameProcess(pid);
}

XWindow WaitForPaintedSettings(XSession& x, std::chrono::seconds limit) {
  for (const auto end = Clock::now() + limit; Clock::now() < end;) {
    for (XWindow dialog : x.Find(SETTINGS_TITLE)) {
      if (Painted(x.Capture(x.GeometryOf(dialog)))) return dialog;
    }
    std::this_thread::sleep_for(POLL);
  }
  return 0;
}

bool AcceptSettings(XSession& x, XWindow dialog) {
  const auto gone = [&] {
    const std::vector<XWindow> shown = x.Find(SETTINGS_TITLE);
    return std::find(shown.begin(), shown.end(), dialog) == shown.end();
  };
  for (const auto end = Clock::now() + 120s; Clock::now() < end;) {
    const Geometry g = x.GeometryOf(dialog);
    if (g.width == 0) return true;
    // OK is the left button of the pair in the bottom-right corner.
    if (!x.MoveTo(g.x + g.width - 146, g.y + g.height - 15) || !x.Click(1)) return false;
    // The window closes once the click has been taken.
    for (const auto patience = Clock::now() + 15s; Clock::now() < patience;) {
      if (gone()) return true;
      std::this_thread::sleep_for(POLL);
    }
  }
  return gone();
}

XWindow WaitForGameWindow(XSession& x, pid_t pid, std::chrono::seconds limit) {
  for (const auto end = Clock::now() + limit; Clock::now() < end;) {
    // A window listed may be gone by the time it is looked at.
    for (XWindow game : x.Find(GAME_TITLE, pid)) {
      if (x.GeometryOf(game).width > 0) return game;
    }
    std::this_thread::sleep_for(POLL);
  }
  return 0;
}

// The game presents whole frames, and the light that swings with time makes
// each differ from the one before, so every change seen is at least one more
// frame presented; a frame that happens to look like the one before is not
// counted, which only lengthens the wait. The first frame presented after an
// input event may have read the input before the event arrived; the second
// one cannot have, as it starts after the first is presented.
Screenshot WaitForNewPictures(XSession& x, const Geometry& area, int count,
                              std::chrono::seconds limit) {
  Screenshot last = x.Capture(area);
  const auto end = Clock::now() + limit;
  int seen = 0;
  while (seen < count && Clock::now() < end) {
    std::this_thread::sleep_for(POLL);
    Screenshot now = x.Capture(area);
    if (now.rgb != last.rgb) {
      ++seen;
      last = std::move(now);
    }
  }
  if (seen < count) return Screenshot();
  return last;
}

GameProcess::~GameProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

int GameProcess::WaitForExit(std::chrono::seconds limit,
                             const std::function<void()>& while_running) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const auto end = Clock::now() + limit;
  for (;;) {
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) break;
    if (got < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (Clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    if (while_running) while_running();
    std::this_thread::sleep_for(POLL);
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace game_testing
