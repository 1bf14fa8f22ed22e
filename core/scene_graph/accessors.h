// Process-wide access to the one engine root and its managers, so that
// components and GPU objects keep no pointers to the managers they use.
#pragma once

#include <vector>

#include "core/config/runtime_settings.h"
#include "core/scene_graph/component_manager.h"
#include "core/scene_graph/game_manager.h"

namespace brisnel {

// Stores the engine root only while none is stored; reports whether it did.
bool SetGameManager(GameManager* game_manager);
GameManager* GetGameManager();
// Forgets the engine root if it is this one (when it is destroyed).
void ClearGameManager(GameManager* game_manager);

AudioManager* GetAudioManager();
CommandContextManager* GetCommandContextManager();
CommandManager* GetCommandManager();
ComponentManager* GetComponentManager();
ConfigManager* GetConfigManager();
InputManager* GetInputManager();
MemoryManager* GetMemoryManager();
PhysicsManager* GetPhysicsManager();
Renderer* GetRenderer();
ResourceManager* GetResourceManager();
SceneGraph* GetSceneGraph();
SceneLoader* GetSceneLoader();
Window* GetWindow();

// The settings manager's record; an engine started without the settings
// window runs on a record of defaults.
RuntimeSettings& GetRuntimeSettings();

// Members of the renderer.
class BufferManager;
class DescriptorHeap;
class GraphicsDevice;
class SwapChain;
GraphicsDevice* GetGraphicsDevice();
BufferManager* GetBufferManager();
SwapChain* GetSwapChain();
DescriptorHeap* GetRtvHeap();
DescriptorHeap* GetDsvHeap();
DescriptorHeap* GetCbvSrvUavHeap();
DescriptorHeap* GetSamplerHeap();

// The frame time in seconds (at most 0.05) and the time since the loop
// started.
float GetDeltaTime();
float GetTotalTime();

// A copy of the list of T components.
template <class T>
std::vector<T*> GetComponents() {
  return GetComponentManager()->GetComponents<T>();
}

}  // namespace brisnel
