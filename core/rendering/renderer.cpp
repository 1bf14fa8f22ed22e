#include "core/rendering/renderer.h"

#include <cstdint>
#include <vector>

#include "core/config/config_manager.h"

#include "core/rendering/command_context_manager.h"
#include "core/rendering/command_manager.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

void Renderer::Startup() {
  CreateDevice();
  CreateCommandManagers();
  CreateDescriptorHeaps();
}

void Renderer::CreateDevice() {
  // The adapter the player chose. Without one (no settings window, an empty
  // list or an index outside it) the device falls back to the WARP adapter.
  IDXGIAdapter1* adapter = nullptr;
  if (ConfigManager* config = GetConfigManager()) {
    const std::vector<IDXGIAdapter1*>& adapters = config->GetAdapters();
    const std::uint32_t index = config->GetSettings().adapter;
    if (index < adapters.size()) adapter = adapters[index];
  }
  device_.Create(adapter);
}

void Renderer::CreateCommandManagers() {
  if (CommandManager* commands = GetCommandManager()) commands->Startup(&device_);
  if (CommandContextManager* contexts = GetCommandContextManager()) contexts->Startup();
}

void Renderer::CreateDescriptorHeaps() {
  rtv_heap_.Create(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 4096);
  dsv_heap_.Create(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 4096);
  cbv_srv_uav_heap_.Create(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                           D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 16384);
  sampler_heap_.Create(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER,
                       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 1024);
}

void Renderer::WaitForIdle() {
  if (CommandManager* commands = GetCommandManager()) commands->WaitForIdle();
}

}  // namespace brisnel
