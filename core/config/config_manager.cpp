#include "core/config/config_manager.h"

#include <QtCore/QEvent>
#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/config/config_file.h"
#include "core/config/qt_display.h"
#include "core/config/ui_setup_dialog.h"
#include "core/rendering/failed_result.h"
#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/dxgi.h"
#include "platform/win32/windows.h"

namespace brisnel {

namespace {

constexpr char CONFIG_PATH[] = "../../config.cfg";
constexpr char MODELS_PATH[] = "../../models/";

QString ResolutionLabel(const Resolution& r) {
  return QString("%1x%2 (%3)").arg(r.width).arg(r.height).arg(r.aspect);
}

// A stored index that names no item leaves the selection empty.
void Preselect(QComboBox* box, std::uint32_t index) {
  box->setCurrentIndex(index < static_cast<std::uint32_t>(box->count()) ? static_cast<int>(index)
                                                                        : -1);
}

bool IsTicked(const QCheckBox* box) { return box->checkState() == Qt::Checked; }

}  // namespace

ConfigManager::ConfigManager() : QObject(nullptr) {
  // The process's application object when there is one (tests make their
  // own), else one that lives for the dialog.
  int argc = 0;
  std::unique_ptr<QApplication> own_application;
  if (QApplication::instance() == nullptr) {
    const QtDisplayGuard display;
    own_application = std::make_unique<QApplication>(argc, nullptr);
  }

  window_ = new QMainWindow(nullptr);
  ui_ = new Ui::SetupDialog{};
  ui_->setupUi(window_);
  window_->activateWindow();
  window_->show();

  EnumerateAdapters();
  CreateWindowResolutions();
  CreateRenderResolutions();
  FindScenes();

  FillGpuSelection();
  FillWindowResolutionSelection();
  FillRenderResolutionSelection();
  FillSceneSelection();

  settings_ = ConfigFile().Read(CONFIG_PATH);

  Preselect(ui_->selection_gpu, settings_.adapter);
  Preselect(ui_->selection_window_resolution, settings_.window_resolution);
  Preselect(ui_->selection_render_resolution, settings_.render_resolution);
  Preselect(ui_->selection_scene, settings_.scene);
  ui_->is_fullscreen->setChecked(settings_.fullscreen);
  ui_->is_frustum_cullling->setChecked(settings_.frustum_culling);
  ui_->is_free_camera->setChecked(settings_.free_camera);
  ui_->is_mouse_lock->setChecked(settings_.mouse_lock);

  // The check box is not connected yet, so its change above refilled nothing.
  if (settings_.fullscreen) FillWindowResolutionSelection();

  connect(ui_->launch_box, SIGNAL(accepted()), this, SLOT(Launch()));
  connect(ui_->launch_box, SIGNAL(rejected()), this, SLOT(Shutdown()));
  connect(ui_->is_fullscreen, SIGNAL(stateChanged(int)), this, SLOT(FullScreenStateChange(int)));
  // Closing the window from its title bar is a Cancel.
  window_->installEventFilter(this);

  // Waits for events between rounds rather than spinning.
  running_ = true;
  while (running_) {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  QApplication::quit();

  // The widgets go only now, outside the signal that Launch answered.
  delete ui_;
  ui_ = nullptr;
  delete window_;
  window_ = nullptr;
}

// The adapter references are kept for the whole run; the device made on one
// is gone by the time the settings manager is.
ConfigManager::~ConfigManager() { ReleaseAdapters(); }

void ConfigManager::ReleaseAdapters() {
  for (IDXGIAdapter1* adapter : adapters_) adapter->Release();
  adapters_.clear();
}

void ConfigManager::Launch() {
  if (ui_ == nullptr) return;
  // An empty selection (-1) is stored with all bits set.
  settings_.adapter = static_cast<std::uint32_t>(ui_->selection_gpu->currentIndex());
  settings_.fullscreen = IsTicked(ui_->is_fullscreen);
  settings_.window_resolution =
      static_cast<std::uint32_t>(ui_->selection_window_resolution->currentIndex());
  settings_.render_resolution =
      static_cast<std::uint32_t>(ui_->selection_render_resolution->currentIndex());
  settings_.scene = static_cast<std::uint32_t>(ui_->selection_scene->currentIndex());
  settings_.mouse_lock = IsTicked(ui_->is_mouse_lock);
  settings_.free_camera = IsTicked(ui_->is_free_camera);
  settings_.frustum_culling = IsTicked(ui_->is_frustum_cullling);

  ConfigFile().Write(CONFIG_PATH, settings_);

  window_->removeEventFilter(this);
  window_->hide();
  QApplication::quit();
  running_ = false;
}

void ConfigManager::Shutdown() {
  running_ = false;
  // Ends the process at once: nothing of the engine exists yet to tear down.
  std::fflush(nullptr);
  std::_Exit(0);
}

void ConfigManager::FullScreenStateChange(int) { FillWindowResolutionSelection(); }

bool ConfigManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) Shutdown();
  return QObject::eventFilter(watched, event);
}

void ConfigManager::EnumerateAdapters() {
  ReleaseAdapters();
  ui_->selection_gpu->clear();

  IDXGIFactory1* factory = nullptr;
  if (ReportIfFailed(CreateDXGIFactory1(IID_PPV_ARGS(&factory))) || factory == nullptr) return;

  for (UINT index = 0;; ++index) {
    IDXGIAdapter1* adapter = nullptr;
    HRESULT hr = factory->EnumAdapters1(index, &adapter);
    if (hr == DXGI_ERROR_NOT_FOUND || FAILED(hr) || adapter == nullptr) break;

    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    if (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) {
      adapter->Release();
      continue;
    }
    ID3D12Device* device = nullptr;
    if (SUCCEEDED(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) {
      device->Release();
      adapters_.push_back(adapter);
    } else {
      adapter->Release();
    }
  }
  factory->Release();
}

void ConfigManager::CreateWindowResolutions() {
  window_resolutions_.assign(RESOLUTIONS.begin(), RESOLUTIONS.end());
}

void ConfigManager::CreateRenderResolutions() {
  render_resolutions_.assign(RESOLUTIONS.begin(), RESOLUTIONS.end());
}

void ConfigManager::FindScenes() {
  namespace fs = std::filesystem;
  scenes_.clear();
  // A missing or unreadable folder, or one that changes during the walk,
  // gives what was found so far; nothing here throws.
  std::error_code error;
  fs::recursive_directory_iterator it(MODELS_PATH, fs::directory_options::skip_permission_denied,
                                      error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code type_error;
    if (it->is_directory(type_error)) continue;
    // Paths here are already UTF-8.
    std::string path = it->path().string();
    if (path.size() < 4) continue;
    std::string extension = path.substr(path.size() - 4);
    if (extension == ".fbx" || extension == ".obj") scenes_.push_back(path);
  }
}

void ConfigManager::FillGpuSelection() {
  for (IDXGIAdapter1* adapter : adapters_) {
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    ui_->selection_gpu->addItem(QString::fromWCharArray(desc.Description), QVariant());
  }
}

void ConfigManager::FillWindowResolutionSelection() {
  QComboBox* box = ui_->selection_window_resolution;
  box->clear();
  if (ui_->is_fullscreen->isChecked()) {
    // The one row that matches the screen, or the first row.
    const int screen_width = GetSystemMetrics(SM_CXSCREEN);
    const int screen_height = GetSystemMetrics(SM_CYSCREEN);
    Resolution chosen = window_resolutions_.empty() ? RESOLUTIONS[0] : window_resolutions_[0];
    for (const Resolution& r : window_resolutions_) {
      if (r.width == screen_width && r.height == screen_height) {
        chosen = r;
        break;
      }
    }
    box->addItem(ResolutionLabel(chosen), QVariant());
    box->setEnabled(false);
  } else {
    for (const Resolution& r : window_resolutions_) box->addItem(ResolutionLabel(r), QVariant());
    box->setEnabled(true);
  }
}

void ConfigManager::FillRenderResolutionSelection() {
  ui_->selection_render_resolution->clear();
  for (const Resolution& r : render_resolutions_) {
    ui_->selection_render_resolution->addItem(ResolutionLabel(r), QVariant());
  }
}

void ConfigManager::FillSceneSelection() {
  ui_->selection_scene->clear();
  const size_t prefix = std::char_traits<char>::length(MODELS_PATH);
  for (const std::string& scene : scenes_) {
    ui_->selection_scene->addItem(QString::fromStdString(scene.substr(prefix)), QVariant());
  }
}

}  // namespace brisnel
