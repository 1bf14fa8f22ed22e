#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/config/config_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "core/window/window.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/windows.h"
#include "tests/shell/temp_dir.h"
#include "tests/shell/xdo.h"

namespace {

using shell_testing::ReadFile;
using shell_testing::ScopedGameRoot;
using shell_testing::WriteFile;

// The start of a run on a real X server: the settings window is accepted
// with a real click on OK, then the game window opens at the chosen size.
TEST(SettingsToGameWindow, AcceptedChoicesSizeTheGameWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  static int argc = 1;
  static char name[] = "shell_window_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  d3d12::testing::HideSystemAdapters(true);
  d3d12::testing::AddAdapter({L"Test GPU"});

  struct Case {
    const char* file;
    std::uint32_t width, height;
    bool stale;
    const char* stored;
  };
  // A window resolution that names no row (left empty in the settings window
  // and accepted) opens the window at the first row.
  for (const Case& c : {Case{"{\"window_resolution\": 1, \"render_resolution\": 3}", 640, 360,
                             false, "\"window_resolution\": 1\n"},
                        Case{"{\"window_resolution\": 99, \"render_resolution\": 3}", 160, 90, true,
                             "\"window_resolution\": 4294967295\n"}}) {
    SCOPED_TRACE(c.file);
    ScopedGameRoot root;
    WriteFile(root.root() / "models" / "arena.obj", "o arena\n");
    WriteFile(root.root() / "config.cfg", c.file);

    // A click that misses would leave the settings window up for good.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      std::fprintf(stderr, "the settings window was not accepted\n");
      std::_Exit(4);
    });
    watchdog.start(20000);

    bool clicked = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != "SetupDialog" || !widget->isVisible()) continue;
        auto* box = widget->findChild<QDialogButtonBox*>("launch_box");
        QPushButton* ok = box != nullptr ? box->button(QDialogButtonBox::Ok) : nullptr;
        if (ok == nullptr) continue;
        QPoint centre = ok->mapToGlobal(ok->rect().center());
        clicked = shell_testing::Xdo("mousemove " + std::to_string(centre.x()) + " " +
                                     std::to_string(centre.y()) + " click 1");
      }
    });

    brisnel::GameManager* engine = brisnel::GameManager::Create(150'000'000);
    ASSERT_NE(engine, nullptr);
    brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
    options.config = true;
    options.window = true;
    options.input = true;
    ::testing::internal::CaptureStdout();
    engine->Initialize("Marrowfeld shell test", 1280, 720, options);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("is not in the list") != std::string::npos, c.stale) << out;
    watchdog.stop();
    EXPECT_TRUE(clicked);

    brisnel::Window* window = brisnel::GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetWidth(), c.width);
    EXPECT_EQ(window->GetHeight(), c.height);
    int x, y, w, h;
    ASSERT_TRUE(shell_testing::XGeometry(window->GetHandle(), &x, &y, &w, &h));
    EXPECT_EQ(w, static_cast<int>(c.width));
    EXPECT_EQ(h, static_cast<int>(c.height));
    EXPECT_EQ(brisnel::GetRuntimeSettings().render_resolution, 3u);
    EXPECT_EQ(brisnel::GetConfigManager()->GetAdapters().size(), 1u);
    EXPECT_NE(ReadFile(root.root() / "config.cfg").find(c.stored), std::string::npos);

    engine->Shutdown();
    engine->Destroy();
  }
  d3d12::testing::ResetAdapters();
  d3d12::testing::HideSystemAdapters(false);
}

// Where no display is named (a remote shell, a service), nothing can bring
// one: the settings window and the game window each say so at once and end
// the program, instead of waiting for one as they wait for a named display
// that refuses. An empty variable names nothing; an empty SDL_VIDEODRIVER
// names no driver either, so SDL may not try every driver of its own.
TEST(StartWithoutDisplay, TheSettingsWindowAndTheGameWindowSaySoAtOnceAndEnd) {
  const struct {
    const char* name;
    const char* display;  // null: unset
    const char* sdl_driver;
  } environments[] = {
      {"unset", nullptr, nullptr},
      {"empty", "", nullptr},
      {"empty SDL driver", nullptr, ""},
  };
  const struct {
    const char* name;
    std::function<void()> start;
    const char* line;
  } windows[] = {
      {"settings window", [] { brisnel::ConfigManager settings; },
       "Settings window: Qt cannot reach display \\(none: DISPLAY is not set\\); the game "
       "cannot run"},
      {"game window", [] { brisnel::Window window("Marrowfeld shell test", 320, 180, nullptr); },
       "win32: no window can be shown on display \\(none: DISPLAY is not set\\)"},
  };
  // Well under the eight seconds that a named display is waited for.
  constexpr auto kAtOnce = std::chrono::seconds(2);
  for (const auto& environment : environments) {
    for (const auto& window : windows) {
      const auto run = [&] {
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
          unsetenv(variable);
        }
        if (environment.display != nullptr) {
          setenv("DISPLAY", environment.display, 1);
          setenv("WAYLAND_DISPLAY", environment.display, 1);
        }
        if (environment.sdl_driver != nullptr) setenv("SDL_VIDEODRIVER", environment.sdl_driver, 1);
        unsetenv("QT_QPA_PLATFORM");
        window.start();
        std::_Exit(0);
      };
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EXIT(run(), testing::ExitedWithCode(1), window.line)
          << window.name << ", " << environment.name;
      EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce)
          << window.name << ", " << environment.name;
    }
  }
}

}  // namespace
