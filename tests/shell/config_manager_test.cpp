/*
 * Drives the setup window that ConfigManager's constructor shows, then checks what the manager
 * returns and writes. The constructor does not return until the window ends, so Run queues the
 * interaction on a zero-delay timer. That timer fires inside the constructor's event loop, finds
 * the visible "SetupDialog" window and presses a button, while a watchdog ends the process if the
 * window never closes. Fake adapters, a fake screen size and a ScopedGameRoot folder with models
 * and config.cfg set up each case. Cancel and close end the process, so they run as death tests.
 */
#include "core/config/config_manager.h"

#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d12/testing.h"
#include "platform/win32/debugapi.h"
#include "platform/win32/win32_sdl.h"
#include "tests/shell/temp_dir.h"

namespace {

using brisnel::ConfigManager;
using brisnel::RuntimeSettings;
using shell_testing::ReadFile;
using shell_testing::ScopedGameRoot;
using shell_testing::WriteFile;

// Only a visible window counts, so after Ok it returns null once the dialog is hidden or closed.
QMainWindow* FindDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<QMainWindow*>(widget);
    if (window != nullptr && window->objectName() == "SetupDialog" && window->isVisible()) {
      return window;
    }
  }
  return nullptr;
}

// A missing child records a non-fatal failure naming it and yields null, so callers that only may
// miss a widget can test for null, as the label loop does.
template <class T>
T* Find(QMainWindow* dialog, const char* name) {
  T* widget = dialog->findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

std::vector<std::string> Items(QComboBox* box) {
  std::vector<std::string> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  return items;
}

void Press(QMainWindow* dialog, QDialogButtonBox::StandardButton which) {
  Find<QDialogButtonBox>(dialog, "launch_box")->button(which)->click();
}

class SettingsWindow : public ::testing::Test {
 protected:
  // Makes the one QApplication per process and never deletes it; argc and argv are static because
  // QApplication keeps referring to them for its whole life.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "shell_qt_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }

  // Each test starts with the fake adapter list reset, system adapters hidden and a 1920x1080
  // screen; TearDown resets the list, unhides system adapters and sets the screen back to 0x0.
  void SetUp() override {
    d3d12::testing::ResetAdapters();
    d3d12::testing::HideSystemAdapters(true);
    win32::testing::SetScreenSize(1920, 1080);
  }
  void TearDown() override {
    d3d12::testing::ResetAdapters();
    d3d12::testing::HideSystemAdapters(false);
    win32::testing::SetScreenSize(0, 0);
  }

  // Builds the settings manager; `interact` runs once the window is up and
  // must end it. Standard error during construction is kept in `stderr_`,
  // unless `capture` is off: a capture that the process ends in is left in
  // the temporary folder.
  std::unique_ptr<ConfigManager> Run(const std::function<void(QMainWindow*)>& interact,
                                     bool capture = true) {
    bool ran = false;
    // With zero delay this runs only once the constructor's event loop turns, when the window is
    // up; ran shows afterwards that it did.
    QTimer::singleShot(0, [&] {
      ran = true;
      QMainWindow* dialog = FindDialog();
      if (dialog == nullptr) {
        ADD_FAILURE() << "no settings window";
        // Without a window nothing could end the constructor's wait, so the process ends at once
        // with code 3.
        std::_Exit(3);
      }
      interact(dialog);
    });
    // A window that never ends would otherwise hang the suite.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      std::fprintf(stderr, "the settings window did not end\n");
      std::_Exit(4);
    });
    // Twenty seconds; the timer is a local, so it stops when Run returns.
    watchdog.start(20000);
    if (capture) ::testing::internal::CaptureStderr();
    auto manager = std::make_unique<ConfigManager>();
    if (capture) stderr_ = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    return manager;
  }

  std::string stderr_;
};

// Four adapters are added, but only the two hardware Direct3D 12 ones are listed, so index 1 means
// Test GPU B. Of the models, b.FBX and notes.txt are no scenes. With no config.cfg the defaults
// come with the corrupt message, and Ok writes the chosen record in Write's sorted layout.
TEST_F(SettingsWindow, FirstRunListsTheChoicesAndOkStoresThem) {
  ScopedGameRoot root;
  const auto models = root.root() / "models";
  WriteFile(models / "a.obj", "o a\n");
  WriteFile(models / "b.FBX", "x");
  WriteFile(models / "notes.txt", "x");
  WriteFile(models / "gun" / "gun.obj", "o gun\n");
  d3d12::testing::AddAdapter({L"Test GPU A"});
  d3d12::testing::AddAdapter({L"Software", DXGI_ADAPTER_FLAG_SOFTWARE});
  d3d12::testing::AddAdapter({L"No Direct3D 12", DXGI_ADAPTER_FLAG_NONE, true});
  d3d12::testing::AddAdapter({L"Test GPU B"});

  int gun_index = -1;
  auto manager = Run([&](QMainWindow* dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Runtime setup");
    EXPECT_EQ(dialog->size(), QSize(461, 300));
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"label_fullscreen", "Full screen"},
        {"label_gpu", "GPU"},
        {"label_window_resolution", "Window resolution"},
        {"label_render_resolution", "Render resolution"},
        {"label_mouse_lock", "Mouse lock"},
        {"label_scene", "Scene"},
        {"label_free_camera", "Free camera"},
        {"label_frustum_culling", "Frustum culling"}};
    for (const auto& [name, text] : labels) {
      QLabel* label = Find<QLabel>(dialog, name);
      if (label != nullptr) EXPECT_EQ(label->text().toStdString(), text);
    }
    EXPECT_NE(dialog->findChild<QWidget*>("root"), nullptr);
    EXPECT_NE(dialog->findChild<QWidget*>("formLayoutWidget"), nullptr);

    auto* gpu = Find<QComboBox>(dialog, "selection_gpu");
    auto* window_res = Find<QComboBox>(dialog, "selection_window_resolution");
    auto* render_res = Find<QComboBox>(dialog, "selection_render_resolution");
    auto* scene = Find<QComboBox>(dialog, "selection_scene");
    // Software adapters and those without Direct3D 12 are left out.
    EXPECT_EQ(Items(gpu), (std::vector<std::string>{"Test GPU A", "Test GPU B"}));
    EXPECT_EQ(gpu->currentIndex(), 0);
    for (QComboBox* box : {window_res, render_res}) {
      ASSERT_EQ(box->count(), 15);
      EXPECT_EQ(box->itemText(0).toStdString(), "160x90 (16:9)");
      EXPECT_EQ(box->itemText(2).toStdString(), "1024x768 (4:3)");
      EXPECT_EQ(box->itemText(11).toStdString(), "1920x1080 (16:9)");
      EXPECT_EQ(box->itemText(14).toStdString(), "3840x2160 (16:9)");
      EXPECT_EQ(box->currentIndex(), 0);
    }
    EXPECT_TRUE(window_res->isEnabled());
    // Extensions are matched with their case; sub-folders keep their path.
    std::vector<std::string> scenes = Items(scene);
    std::sort(scenes.begin(), scenes.end());
    EXPECT_EQ(scenes, (std::vector<std::string>{"a.obj", "gun/gun.obj"}));
    EXPECT_EQ(scene->currentIndex(), 0);
    // Scene order is not fixed, so the row of gun/gun.obj is looked up and reused for the expected
    // record and file text.
    gun_index = scene->findText("gun/gun.obj");
    EXPECT_FALSE(Find<QCheckBox>(dialog, "is_fullscreen")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(dialog, "is_mouse_lock")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(dialog, "is_free_camera")->isChecked());
    // The object name is spelled this way in the window.
    EXPECT_TRUE(Find<QCheckBox>(dialog, "is_frustum_cullling")->isChecked());

    gpu->setCurrentIndex(1);
    window_res->setCurrentIndex(5);
    render_res->setCurrentIndex(11);
    scene->setCurrentIndex(gun_index);
    Find<QCheckBox>(dialog, "is_mouse_lock")->setChecked(true);
    Press(dialog, QDialogButtonBox::Ok);
  });

  EXPECT_NE(stderr_.find("Config file corrupted. Using default.\n"), std::string::npos) << stderr_;
  EXPECT_EQ(FindDialog(), nullptr);
  RuntimeSettings expected;
  expected.adapter = 1;
  expected.window_resolution = 5;
  expected.render_resolution = 11;
  expected.scene = static_cast<std::uint32_t>(gun_index);
  expected.mouse_lock = true;
  EXPECT_EQ(manager->GetSettings(), expected);
  EXPECT_EQ(ReadFile(root.root() / "config.cfg"),
            "{\n  \"adapter\": 1,\n  \"free_camera\": false,\n  \"frustum_culling\": true,\n"
            "  \"fullscreen\": false,\n  \"mouse_lock\": true,\n  \"render_resolution\": 11,\n"
            "  \"scene\": " +
                std::to_string(gun_index) + ",\n  \"window_resolution\": 5\n}\n");
  EXPECT_EQ(manager->GetAdapters().size(), 2u);
  EXPECT_EQ(manager->GetWindowResolutions().size(), 15u);
  EXPECT_EQ(manager->GetRenderResolutions()[11].width, 1920);
  ASSERT_EQ(manager->GetScenes().size(), 2u);
  // The manager's scene paths start with ../../models, while the box shows them relative to the
  // models folder.
  EXPECT_EQ(manager->GetScenes()[static_cast<size_t>(gun_index)], "../../models/gun/gun.obj");
}

// The stored file is read before the window opens and preselects every widget; Ok without changes
// writes the same bytes back.
TEST_F(SettingsWindow, StoredChoicesArePreselected) {
  ScopedGameRoot root;
  WriteFile(root.root() / "models" / "a.obj", "o a\n");
  WriteFile(root.root() / "models" / "b.obj", "o b\n");
  d3d12::testing::AddAdapter({L"Test GPU A"});
  d3d12::testing::AddAdapter({L"Test GPU B"});
  const std::string stored =
      "{\n  \"adapter\": 1,\n  \"free_camera\": true,\n  \"frustum_culling\": false,\n"
      "  \"fullscreen\": false,\n  \"mouse_lock\": true,\n  \"render_resolution\": 14,\n"
      "  \"scene\": 1,\n  \"window_resolution\": 3\n}\n";
  WriteFile(root.root() / "config.cfg", stored);

  auto manager = Run([&](QMainWindow* dialog) {
    EXPECT_EQ(Find<QComboBox>(dialog, "selection_gpu")->currentIndex(), 1);
    EXPECT_EQ(Find<QComboBox>(dialog, "selection_window_resolution")->currentIndex(), 3);
    EXPECT_EQ(Find<QComboBox>(dialog, "selection_render_resolution")->currentIndex(), 14);
    EXPECT_EQ(Find<QComboBox>(dialog, "selection_scene")->currentIndex(), 1);
    EXPECT_TRUE(Find<QCheckBox>(dialog, "is_mouse_lock")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(dialog, "is_free_camera")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(dialog, "is_frustum_cullling")->isChecked());
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(stderr_.find("Config file corrupted"), std::string::npos) << stderr_;
  EXPECT_EQ(ReadFile(root.root() / "config.cfg"), stored);
}

// With full screen ticked, the window resolution box holds one disabled item. That item is the
// table row matching the screen, or the first row when none matches, as for 1680x1050. The stored
// window_resolution 7 plays no part.
TEST_F(SettingsWindow, FullScreenLocksTheWindowResolutionToTheScreen) {
  struct Case {
    int screen_width, screen_height;
    const char* item;
  };
  for (const Case& c : {Case{1920, 1080, "1920x1080 (16:9)"}, Case{1680, 1050, "160x90 (16:9)"},
                        Case{1024, 768, "1024x768 (4:3)"}}) {
    SCOPED_TRACE(c.item);
    ScopedGameRoot root;
    win32::testing::SetScreenSize(c.screen_width, c.screen_height);
    WriteFile(root.root() / "config.cfg", "{\"fullscreen\": true, \"window_resolution\": 7}");
    auto manager = Run([&](QMainWindow* dialog) {
      auto* box = Find<QComboBox>(dialog, "selection_window_resolution");
      auto* fullscreen = Find<QCheckBox>(dialog, "is_fullscreen");
      EXPECT_TRUE(fullscreen->isChecked());
      EXPECT_EQ(Items(box), std::vector<std::string>{c.item});
      EXPECT_FALSE(box->isEnabled());
      // Unticking brings back every row and starts again at the first.
      fullscreen->setChecked(false);
      EXPECT_EQ(box->count(), 15);
      EXPECT_TRUE(box->isEnabled());
      EXPECT_EQ(box->currentText().toStdString(), "160x90 (16:9)");
      box->setCurrentIndex(9);
      fullscreen->setChecked(true);
      EXPECT_EQ(Items(box), std::vector<std::string>{c.item});
      EXPECT_FALSE(box->isEnabled());
      Press(dialog, QDialogButtonBox::Ok);
    });
    // The index of the one item, not the row of the table.
    EXPECT_EQ(manager->GetSettings().window_resolution, 0u);
    EXPECT_TRUE(manager->GetSettings().fullscreen);
  }
}

// No adapters, a models file instead of a folder, and render_resolution 15 where rows run 0 to 14,
// so that box selects nothing (-1). Every index without a selection is stored as 4294967295, -1
// with all 32 bits set, and written that way.
TEST_F(SettingsWindow, EmptyListsAndStaleIndicesAreStoredWithAllBitsSet) {
  ScopedGameRoot root;
  // No adapter at all; the models "folder" is a file, which the search
  // survives.
  WriteFile(root.root() / "models", "not a folder");
  WriteFile(root.root() / "config.cfg", "{\"render_resolution\": 15, \"adapter\": 0}");
  auto manager = Run([&](QMainWindow* dialog) {
    EXPECT_EQ(Find<QComboBox>(dialog, "selection_gpu")->count(), 0);
    EXPECT_EQ(Find<QComboBox>(dialog, "selection_scene")->count(), 0);
    EXPECT_EQ(Find<QComboBox>(dialog, "selection_render_resolution")->currentIndex(), -1);
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(manager->GetSettings().adapter, 4294967295u);
  EXPECT_EQ(manager->GetSettings().scene, 4294967295u);
  EXPECT_EQ(manager->GetSettings().render_resolution, 4294967295u);
  EXPECT_TRUE(manager->GetScenes().empty());
  EXPECT_TRUE(manager->GetAdapters().empty());
  std::string text = ReadFile(root.root() / "config.cfg");
  EXPECT_NE(text.find("\"adapter\": 4294967295,"), std::string::npos) << text;
}

// A failing factory causes exactly one debug break and lists no adapter, so the adapter index is
// stored with all bits set.
TEST_F(SettingsWindow, FailedFactoryIsReportedAndGivesNoAdapters) {
  ScopedGameRoot root;
  d3d12::testing::AddAdapter({L"Test GPU"});
  d3d12::testing::SetFactoryCreationFails(true);
  win32::testing::ResetDebugBreakCount();
  auto manager = Run([](QMainWindow* dialog) {
    EXPECT_EQ(Find<QComboBox>(dialog, "selection_gpu")->count(), 0);
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
  EXPECT_TRUE(manager->GetAdapters().empty());
  EXPECT_EQ(manager->GetSettings().adapter, 4294967295u);
}

// Without a models folder the scene list is empty and the scene index is stored with all bits set.
TEST_F(SettingsWindow, MissingModelsFolderGivesNoScenes) {
  ScopedGameRoot root;
  auto manager = Run([](QMainWindow* dialog) { Press(dialog, QDialogButtonBox::Ok); });
  EXPECT_TRUE(manager->GetScenes().empty());
  EXPECT_EQ(manager->GetSettings().scene, 4294967295u);
}

// Cancel and the title bar's close both end the process with code 0 and
// leave the settings file alone. The child of the death test runs the test
// again from its start, so the folder is handed to it through the
// environment; it makes none of its own, as it ends before it could remove
// it.
class SettingsWindowDeathTest : public SettingsWindow {
 protected:
  // Threadsafe death tests start the binary again and run only this test in the child, so the
  // child finds SHELL_TEST_ROOT set and reuses the parent's folder. The child runs from base/x/y,
  // two levels below config.cfg; should Run return, _Exit(5) fails the expected code 0. The parent
  // then clears the variable, restores its working folder and checks the file kept its text.
  void ExpectEndWithoutWriting(void (*end)(QMainWindow*)) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string stored = "{\"scene\": 3}";
    const char* shared = std::getenv("SHELL_TEST_ROOT");
    std::optional<shell_testing::TempDir> dir;
    if (shared == nullptr) dir.emplace();
    const std::filesystem::path base =
        shared != nullptr ? std::filesystem::path(shared) : dir->path();
    if (shared == nullptr) {
      std::filesystem::create_directories(base / "x" / "y");
      WriteFile(base / "config.cfg", stored);
      setenv("SHELL_TEST_ROOT", base.c_str(), 1);
    }
    const auto previous = std::filesystem::current_path();
    EXPECT_EXIT(
        {
          std::filesystem::current_path(base / "x" / "y");
          Run(end, false);
          std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("SHELL_TEST_ROOT");
    std::filesystem::current_path(previous);
    EXPECT_EQ(ReadFile(base / "config.cfg"), stored);
  }
};

TEST_F(SettingsWindowDeathTest, CancelEndsTheProcessWithoutWriting) {
  ExpectEndWithoutWriting([](QMainWindow* dialog) { Press(dialog, QDialogButtonBox::Cancel); });
}

TEST_F(SettingsWindowDeathTest, ClosingTheWindowActsAsCancel) {
  ExpectEndWithoutWriting([](QMainWindow* dialog) { dialog->close(); });
}

}  // namespace
