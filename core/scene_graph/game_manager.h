// The engine root, one per process: creates every manager in a fixed order,
// drives the frame loop, and releases the managers in the reverse order.
#pragma once

#include <cstdint>
#include <string>

namespace brisnel {

class AudioManager;
class CommandContextManager;
class CommandManager;
class ComponentManager;
class ConfigManager;
class FreeListAllocator;
class InputManager;
class MemoryManager;
class PhysicsManager;
class Renderer;
class ResourceManager;
class SceneGraph;
class SceneLoader;
class StackAllocator;
class Timer;
class Window;

// Headless seam: tests and benchmarks pass ManagerOptions::Headless() (then switch on what they
// need) to run the engine without the settings window, the game window or the GPU.
struct ManagerOptions {
  // The timer, the component manager and the scene graph are always created.
  bool config = true;
  bool window = true;
  bool input = true;
  bool audio = true;
  bool resources = true;
  bool renderer = true;
  bool command_manager = true;
  bool command_context_manager = true;
  bool physics = true;
  bool scene_loader = true;

  static ManagerOptions Headless() {
    return ManagerOptions{false, false, false, false, false, false, false, false, false, false};
  }
};

class GameManager {
 public:
  // Makes the memory root with a block of `size` bytes and builds the engine
  // inside it; null (after a log line) when the memory cannot be had.
  static GameManager* Create(std::uint64_t size);

  GameManager(MemoryManager* memory_manager, FreeListAllocator* allocator);
  // Forgets the process-wide registration, so that a later engine can
  // register.
  ~GameManager();

  GameManager(const GameManager&) = delete;
  GameManager& operator=(const GameManager&) = delete;

  // The window takes its size from the settings; width and height are used
  // only when no settings manager is created.
  void Initialize(const std::string& title, int width, int height,
                  const ManagerOptions& options = ManagerOptions());
  // The start pass, then frames until Quit; a frame always runs to its end.
  void Run();
  void Quit();
  void Shutdown();
  // Destroys this object, its allocator and the memory root.
  void Destroy();

  double GetDeltaTime() const;
  double GetTotalTime() const;

  AudioManager* GetAudioManager() const { return audio_manager_; }
  CommandContextManager* GetCommandContextManager() const { return command_context_manager_; }
  CommandManager* GetCommandManager() const { return command_manager_; }
  ComponentManager* GetComponentManager() const { return component_manager_; }
  ConfigManager* GetConfigManager() const { return config_manager_; }
  InputManager* GetInputManager() const { return input_manager_; }
  MemoryManager* GetMemoryManager() const { return memory_manager_; }
  PhysicsManager* GetPhysicsManager() const { return physics_manager_; }
  Renderer* GetRenderer() const { return renderer_; }
  ResourceManager* GetResourceManager() const { return resource_manager_; }
  SceneGraph* GetSceneGraph() const { return scene_graph_; }
  SceneLoader* GetSceneLoader() const { return scene_loader_; }
  Window* GetWindow() const { return window_; }

 private:
  // Builds a manager in the stack allocator; failing is fatal to start-up.
  template <class T, class... Args>
  T* CreateManager(Args&&... args);
  template <class T>
  void DeleteManager(T*& manager);

  Timer* timer_ = nullptr;
  bool running_ = true;
  FreeListAllocator* allocator_ = nullptr;
  StackAllocator* stack_allocator_ = nullptr;
  ConfigManager* config_manager_ = nullptr;
  MemoryManager* memory_manager_ = nullptr;
  InputManager* input_manager_ = nullptr;
  ComponentManager* component_manager_ = nullptr;
  ResourceManager* resource_manager_ = nullptr;
  PhysicsManager* physics_manager_ = nullptr;
  SceneGraph* scene_graph_ = nullptr;
  SceneLoader* scene_loader_ = nullptr;
  Window* window_ = nullptr;
  Renderer* renderer_ = nullptr;
  CommandManager* command_manager_ = nullptr;
  CommandContextManager* command_context_manager_ = nullptr;
  AudioManager* audio_manager_ = nullptr;
};

}  // namespace brisnel
