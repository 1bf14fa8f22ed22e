#include "core/scene_graph/game_manager.h"

#include <utility>

#include "core/audio/audio_manager.h"
#include "core/config/config_manager.h"
#include "core/input/input_manager.h"
#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/memory/allocators/stack_allocator.h"
#include "core/physics/physics_manager.h"
#include "core/rendering/command_context_manager.h"
#include "core/rendering/command_manager.h"
#include "core/rendering/renderer.h"
#include "core/resources/resource_manager.h"
#include "core/resources/scene_loader.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/component_manager.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/assert.h"
#include "core/utilities/log.h"
#include "core/utilities/timer.h"
#include "core/window/window.h"

namespace brisnel {
namespace {

constexpr std::uint64_t kEngineAllocatorSize = 100'000'000;
constexpr std::uint64_t kManagerStackSize = 10'000;
constexpr std::uint64_t kSceneAllocatorSize = 10'000'000;
constexpr std::uint64_t kPhysicsAllocatorSize = 10'000'000;

}  // namespace

GameManager* GameManager::Create(std::uint64_t size) {
  auto* memory_manager = new MemoryManager(size);
  auto* allocator = memory_manager->CreateAllocator<FreeListAllocator>(kEngineAllocatorSize);
  GameManager* game_manager =
      allocator != nullptr ? allocator->New<GameManager>(memory_manager, allocator) : nullptr;
  if (game_manager == nullptr) {
    Log("The engine could not be created: not enough memory");
    if (allocator != nullptr) memory_manager->DestroyAllocator(allocator);
    delete memory_manager;
    return nullptr;
  }
  return game_manager;
}

GameManager::GameManager(MemoryManager* memory_manager, FreeListAllocator* allocator)
    : running_(true),
      allocator_(allocator),
      stack_allocator_(nullptr),
      memory_manager_(memory_manager) {
  SetGameManager(this);
}

GameManager::~GameManager() { ClearGameManager(this); }

template <class T, class... Args>
T* GameManager::CreateManager(Args&&... args) {
  T* manager = stack_allocator_->New<T>(std::forward<Args>(args)...);
  BRISNEL_ASSERT(manager != nullptr && "The engine's stack allocator cannot hold its managers");
  return manager;
}

template <class T>
void GameManager::DeleteManager(T*& manager) {
  // Nulled, so that a manager destroyed later (the renderer waits for the
  // GPU) never reaches one already gone through the accessors.
  if (manager != nullptr) stack_allocator_->Delete(manager);
  manager = nullptr;
}

void GameManager::Initialize(const std::string& title, int width, int height,
                             const ManagerOptions& options) {
  stack_allocator_ = memory_manager_->CreateAllocator<StackAllocator>(kManagerStackSize);
  BRISNEL_ASSERT(stack_allocator_ != nullptr &&
                 "The engine could not reserve its managers' memory");
  if (stack_allocator_ == nullptr) return;

  // Each manager may use only those created before it. A manager that is not
  // selected (or not part of this build yet) stays null and is skipped.

  // Settings window and record (options.config): returns only once the
  // player has accepted.
  if (options.config) config_manager_ = CreateManager<ConfigManager>();

  // The window size comes from the settings; without them, from the caller.
  int window_width = width;
  int window_height = height;
  if (config_manager_ != nullptr) {
    const std::vector<Resolution>& resolutions = config_manager_->GetWindowResolutions();
    std::uint32_t index = config_manager_->GetSettings().window_resolution;
    if (index >= resolutions.size()) {
      Log("Window resolution " + std::to_string(index) + " is not in the list; using the first");
      index = 0;
    }
    if (!resolutions.empty()) {
      window_width = resolutions[index].width;
      window_height = resolutions[index].height;
    }
  }

  // Game window (options.window), then input, which installs the window's
  // message handler before its first pump (options.input).
  if (options.window) window_ = CreateManager<Window>(title, window_width, window_height, this);
  if (options.input && window_ != nullptr) {
    input_manager_ = CreateManager<InputManager>(window_, this);
  }

  if (options.audio) audio_manager_ = CreateManager<AudioManager>();

  if (options.resources) resource_manager_ = CreateManager<ResourceManager>();

  if (options.renderer) renderer_ = CreateManager<Renderer>();
  if (options.command_manager) command_manager_ = CreateManager<CommandManager>();
  if (options.command_context_manager) {
    command_context_manager_ = CreateManager<CommandContextManager>();
  }
  // The renderer's start-up needs the window, the settings and both command
  // managers.
  if (renderer_ != nullptr) renderer_->Startup();

  timer_ = CreateManager<Timer>();
  component_manager_ = CreateManager<ComponentManager>();

  scene_graph_ = CreateManager<SceneGraph>(kSceneAllocatorSize);

  // Physics builds itself in an allocator of its own. Without it no frame
  // can run: the run ends before its first frame.
  if (options.physics) {
    physics_manager_ = PhysicsManager::Create(kPhysicsAllocatorSize);
    if (physics_manager_ == nullptr) {
      Log("Physics could not be started; the game cannot run");
      Quit();
    }
  }

  if (options.scene_loader) scene_loader_ = CreateManager<SceneLoader>();
}

void GameManager::Run() {
  BRISNEL_ASSERT(timer_ != nullptr && component_manager_ != nullptr &&
                 "Run needs an initialised engine");
  if (timer_ == nullptr || component_manager_ == nullptr) return;

  component_manager_->Start();
  // The first frame's delta counts from here, not from a long start pass.
  timer_->Reset();
  while (running_) {
    timer_->Update();
    if (window_ != nullptr) window_->ProcessMessages();
    component_manager_->PrePhysicsUpdate();
    if (physics_manager_ != nullptr) physics_manager_->Update();
    component_manager_->PostPhysicsUpdate();
    if (input_manager_ != nullptr) input_manager_->Update();
    component_manager_->Update();
    // The frame is recorded and submitted on the command managers' queues.
    if (renderer_ != nullptr && command_manager_ != nullptr &&
        command_context_manager_ != nullptr) {
      renderer_->Draw(timer_);
    }
  }
}

void GameManager::Quit() { running_ = false; }

void GameManager::Shutdown() {
  if (stack_allocator_ == nullptr) return;
  // Exactly the reverse of Initialize: the stack releases only its latest
  // allocation.

  DeleteManager(scene_loader_);
  if (physics_manager_ != nullptr) physics_manager_->Destroy();

  DeleteManager(scene_graph_);
  DeleteManager(component_manager_);
  DeleteManager(timer_);

  DeleteManager(command_context_manager_);
  DeleteManager(command_manager_);
  DeleteManager(renderer_);
  DeleteManager(resource_manager_);

  DeleteManager(audio_manager_);
  DeleteManager(input_manager_);
  DeleteManager(window_);
  DeleteManager(config_manager_);

  memory_manager_->DestroyAllocator(stack_allocator_);
  stack_allocator_ = nullptr;
}

void GameManager::Destroy() {
  FreeListAllocator* allocator = allocator_;
  MemoryManager* memory_manager = memory_manager_;
  allocator->Delete(this);
  memory_manager->DestroyAllocator(allocator);
  delete memory_manager;
}

double GameManager::GetDeltaTime() const {
  return timer_ != nullptr ? timer_->GetDeltaTime() : 0.0;
}

double GameManager::GetTotalTime() const {
  return timer_ != nullptr ? timer_->GetTotalTime() : 0.0;
}

}  // namespace brisnel
