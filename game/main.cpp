// Program entry of Marrowfeld: the settings window, then the demo scene until
// the player quits.
#include <optional>
#include <string>

#include "core/config/config_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "core/utilities/descriptor.h"
#include "game/data_folder.h"
#include "game/demo_scene.h"
#include "platform/d3d12/process_start.h"

int main() {
  // A launcher may start the game with its output closed.
  brisnel::OpenClosedStandardDescriptors();
  d3d12::SettleDeviceSelection();
  // From a shell the game may start in any folder; its own folder finds its data.
  if (!brisnel::EnterDataFolder()) return 1;
  brisnel::GameManager* game = brisnel::GameManager::Create(1'000'000'000);
  if (game == nullptr) return 1;
  game->Initialize("Marrowfeld: The FPS", 1280, 720);

  brisnel::ConfigManager* config = brisnel::GetConfigManager();
  const std::optional<std::string> scene =
      brisnel::ChooseScene(config->GetScenes(), config->GetSettings().scene);
  if (!scene) {
    game->Shutdown();
    game->Destroy();
    return 1;
  }
  brisnel::BuildDemoScene(config->GetSettings(), *scene);

  game->Run();
  game->Shutdown();
  game->Destroy();
  return 0;
}
