/*
 * Keeps the single engine root in a file-local pointer and reaches every manager through it.
 * SetGameManager fills the pointer only while it is empty, and ClearGameManager empties it only
 * for the same root, so a second root neither replaces nor clears the first. The manager getters
 * forward to the root, and the renderer's members go one step further through GetRenderer.
 * GetRuntimeSettings checks for a missing root and falls back to a record of defaults.
 */
#include "core/scene_graph/accessors.h"

#include "core/config/config_manager.h"
#include "core/rendering/renderer.h"

namespace brisnel {
namespace {

GameManager* g_game_manager = nullptr;

}  // namespace

bool SetGameManager(GameManager* game_manager) {
  if (g_game_manager != nullptr) return false;
  g_game_manager = game_manager;
  return true;
}

GameManager* GetGameManager() { return g_game_manager; }

void ClearGameManager(GameManager* game_manager) {
  // A root that SetGameManager refused leaves the stored one in place when it is destroyed.
  if (g_game_manager == game_manager) g_game_manager = nullptr;
}

AudioManager* GetAudioManager() { return g_game_manager->GetAudioManager(); }
CommandContextManager* GetCommandContextManager() {
  return g_game_manager->GetCommandContextManager();
}
CommandManager* GetCommandManager() { return g_game_manager->GetCommandManager(); }
ComponentManager* GetComponentManager() { return g_game_manager->GetComponentManager(); }
ConfigManager* GetConfigManager() { return g_game_manager->GetConfigManager(); }
RuntimeSettings& GetRuntimeSettings() {
  // Built on first use and kept for the whole run, so the returned reference stays valid and edits
  // to it last across headless calls.
  static RuntimeSettings headless_settings;
  // A root without a config manager also falls back to the defaults.
  ConfigManager* config = g_game_manager != nullptr ? g_game_manager->GetConfigManager() : nullptr;
  return config != nullptr ? config->GetSettings() : headless_settings;
}
InputManager* GetInputManager() { return g_game_manager->GetInputManager(); }
MemoryManager* GetMemoryManager() { return g_game_manager->GetMemoryManager(); }
PhysicsManager* GetPhysicsManager() { return g_game_manager->GetPhysicsManager(); }
Renderer* GetRenderer() { return g_game_manager->GetRenderer(); }
ResourceManager* GetResourceManager() { return g_game_manager->GetResourceManager(); }
SceneGraph* GetSceneGraph() { return g_game_manager->GetSceneGraph(); }
SceneLoader* GetSceneLoader() { return g_game_manager->GetSceneLoader(); }
Window* GetWindow() { return g_game_manager->GetWindow(); }

// These need both a root and a renderer; Texture::Create checks GetGameManager and GetRenderer
// before calling them.
GraphicsDevice* GetGraphicsDevice() { return &GetRenderer()->GetDevice(); }
BufferManager* GetBufferManager() { return &GetRenderer()->GetBufferManager(); }
SwapChain* GetSwapChain() { return &GetRenderer()->GetSwapChain(); }
DescriptorHeap* GetRtvHeap() { return &GetRenderer()->GetRtvHeap(); }
DescriptorHeap* GetDsvHeap() { return &GetRenderer()->GetDsvHeap(); }
DescriptorHeap* GetCbvSrvUavHeap() { return &GetRenderer()->GetCbvSrvUavHeap(); }
DescriptorHeap* GetSamplerHeap() { return &GetRenderer()->GetSamplerHeap(); }

float GetDeltaTime() { return static_cast<float>(g_game_manager->GetDeltaTime()); }
float GetTotalTime() { return static_cast<float>(g_game_manager->GetTotalTime()); }

}  // namespace brisnel
