// The settings manager: shows the "Runtime setup" window before the game
// starts, stores the player's choices in the settings record and the settings
// file, and hands out the record and the lists the choices index.
#pragma once

#include <QtCore/QObject>

#include <string>
#include <vector>

#include "core/config/runtime_settings.h"

class QMainWindow;
struct IDXGIAdapter1;

namespace Ui {
class SetupDialog;
}

namespace brisnel {

class ConfigManager : public QObject {
  Q_OBJECT

 public:
  // Runs the whole settings window; returns once the player accepts it.
  // Cancelling or closing the window ends the process with code 0.
  ConfigManager();
  ~ConfigManager() override;

  RuntimeSettings& GetSettings() { return settings_; }
  std::vector<IDXGIAdapter1*>& GetAdapters() { return adapters_; }
  std::vector<Resolution>& GetWindowResolutions() { return window_resolutions_; }
  std::vector<Resolution>& GetRenderResolutions() { return render_resolutions_; }
  std::vector<std::string>& GetScenes() { return scenes_; }

 public slots:
  void Launch();
  void Shutdown();
  void FullScreenStateChange(int state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EnumerateAdapters();
  void ReleaseAdapters();
  void CreateWindowResolutions();
  void CreateRenderResolutions();
  void FindScenes();
  void FillGpuSelection();
  void FillWindowResolutionSelection();
  void FillRenderResolutionSelection();
  void FillSceneSelection();

  QMainWindow* window_ = nullptr;
  Ui::SetupDialog* ui_ = nullptr;
  bool running_ = false;
  std::vector<IDXGIAdapter1*> adapters_;
  std::vector<Resolution> window_resolutions_;
  std::vector<Resolution> render_resolutions_;
  std::vector<std::string> scenes_;
  RuntimeSettings settings_;
};

}  // namespace brisnel
