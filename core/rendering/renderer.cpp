#include "core/rendering/renderer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/config/config_manager.h"
#include "core/rendering/command_context_manager.h"
#include "core/rendering/command_manager.h"
#include "core/rendering/shader.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/log.h"
#include "core/utilities/timer.h"
#include "core/window/window.h"
#include "shaders/debug_default_ps.h"
#include "shaders/debug_default_vs.h"
#include "shaders/default_ps.h"
#include "shaders/default_vs.h"

namespace brisnel {

Renderer::Renderer() = default;

Renderer::~Renderer() {
  WaitForIdle();
  delete pass_constants_;
  pass_constants_ = nullptr;
  delete material_constants_;
  material_constants_ = nullptr;
  delete object_constants_;
  object_constants_ = nullptr;
  delete octree_;
  octree_ = nullptr;
  // The default texture's view stays in the heap; its resource goes with
  // the renderer, before the device.
  delete default_texture_;
  default_texture_ = nullptr;
}

void Renderer::Startup() {
  window_ = GetWindow();
  window_handle_ = window_ != nullptr ? window_->GetHandle() : nullptr;
  CreateDevice();
  CreateCommandManagers();
  CreateDescriptorHeaps();
  CreateShaders();
  CreateUploadBuffers();
  CreateDefaultTexture();
  WaitForIdle();
}

void Renderer::CreateDevice() {
  // The adapter the player chose; an index outside the list (an empty
  // selection is stored as 4294967295) takes the first entry. Without any
  // adapter the device runs on the WARP adapter.
  IDXGIAdapter1* adapter = nullptr;
  if (ConfigManager* config = GetConfigManager()) {
    const std::vector<IDXGIAdapter1*>& adapters = config->GetAdapters();
    std::uint32_t index = config->GetSettings().adapter;
    if (index >= adapters.size() && !adapters.empty()) {
      Log("Adapter " + std::to_string(index) + " is not in the list; using the first");
      index = 0;
    }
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

void Renderer::CreateShaders() {
  // The program's own bytecode lives for the whole run; the shaders do too.
  default_vertex_shader_ = new Shader();
  default_vertex_shader_->SetBytecode(g_default_vs, sizeof(g_default_vs));
  default_pixel_shader_ = new Shader();
  default_pixel_shader_->SetBytecode(g_default_ps, sizeof(g_default_ps));
  debug_vertex_shader_ = new Shader();
  debug_vertex_shader_->SetBytecode(g_debug_default_vs, sizeof(g_debug_default_vs));
  debug_pixel_shader_ = new Shader();
  debug_pixel_shader_->SetBytecode(g_debug_default_ps, sizeof(g_debug_default_ps));
}

void Renderer::CreateUploadBuffers() {
  pass_constants_ = new UploadBuffer<PassConstants>(1, true);
  object_constants_ = new UploadBuffer<ObjectConstants>(MAX_CONSTANT_SLOTS, true);
  material_constants_ = new UploadBuffer<MaterialConstants>(MAX_CONSTANT_SLOTS, true);
  if (pass_constants_->GetResource() != nullptr) {
    D3D12_CONSTANT_BUFFER_VIEW_DESC view{};
    view.BufferLocation = pass_constants_->GetGPUVirtualAddress(0);
    view.SizeInBytes = pass_constants_->GetElementByteSize();
    pass_cbv_id_ = cbv_srv_uav_heap_.CreateConstantBufferView(&view);
  }
}

void Renderer::CreateDefaultTexture() {
  // The texel outlives the upload: the record keeps pointing at it.
  static std::uint8_t white_texel[4] = {255, 255, 255, 255};
  TextureData data;
  data.pixels = white_texel;
  data.size = 1;
  data.row_pitch = 4;
  data.width = 1;
  data.height = 1;
  data.valid = true;
  default_texture_ = new Texture(data);
  default_texture_->Create();
}

D3D12_GPU_DESCRIPTOR_HANDLE Renderer::GetDefaultTextureHandle() {
  if (default_texture_ == nullptr || default_texture_->GetDescriptorIndex() < 0) return {0};
  return cbv_srv_uav_heap_.GetGPUHandle(
      static_cast<std::uint32_t>(default_texture_->GetDescriptorIndex()));
}

Resolution Renderer::GetRenderResolution() {
  ConfigManager* config = GetGameManager() != nullptr ? GetConfigManager() : nullptr;
  const Resolution* list = RESOLUTIONS.data();
  std::size_t count = RESOLUTIONS.size();
  if (config != nullptr && !config->GetRenderResolutions().empty()) {
    list = config->GetRenderResolutions().data();
    count = config->GetRenderResolutions().size();
  }
  std::uint32_t index = GetRuntimeSettings().render_resolution;
  if (index >= count) {
    Log("Render resolution " + std::to_string(index) + " is not in the list; using the first");
    index = 0;
  }
  return list[index];
}

void Renderer::BuildOctree() {
  delete octree_;
  octree_ = new Octree(DirectX::BoundingBox(DirectX::XMFLOAT3(0.0f, 0.0f, 0.0f),
                                            DirectX::XMFLOAT3(150.0f, 150.0f, 150.0f)),
                       renderables_);
  octree_->BuildTree();
}

void Renderer::CullRenderables(std::vector<Renderable*>& out) {
  out.clear();
  if (camera_ == nullptr || octree_ == nullptr || !GetRuntimeSettings().frustum_culling) {
    out = renderables_;
    return;
  }
  DirectX::BoundingFrustum world_frustum;
  camera_->GetFrustum().Transform(world_frustum, camera_->GetInverseView());
  DirectX::XMVECTOR planes[6];
  world_frustum.GetPlanes(&planes[0], &planes[1], &planes[2], &planes[3], &planes[4], &planes[5]);
  octree_->GetIntersection(planes[0], planes[1], planes[2], planes[3], planes[4], planes[5], out);
}

void Renderer::WaitForIdle() {
  if (GetGameManager() == nullptr) return;
  if (CommandManager* commands = GetCommandManager()) commands->WaitForIdle();
}

void Renderer::ResetDrawSlots() { draw_slots_used_ = 0; }

bool Renderer::TakeDrawSlots(std::uint32_t* object_slot, std::uint32_t* material_slot) {
  if (draw_slots_used_ >= MAX_CONSTANT_SLOTS) {
    if (!draw_slots_exhausted_logged_) {
      Log("More than " + std::to_string(MAX_CONSTANT_SLOTS) +
          " meshes in a frame; the others are not drawn");
      draw_slots_exhausted_logged_ = true;
    }
    return false;
  }
  *object_slot = draw_slots_used_;
  *material_slot = draw_slots_used_;
  ++draw_slots_used_;
  return true;
}

void Renderer::RemoveLight(Light* light) {
  auto found = std::find(lights_.begin(), lights_.end(), light);
  if (found != lights_.end()) lights_.erase(found);
}

void Renderer::FillLightConstants(LightConstants (&records)[MAX_LIGHTS]) {
  const DirectX::XMMATRIX view =
      camera_ != nullptr ? camera_->GetView() : DirectX::XMMatrixIdentity();
  for (std::uint32_t i = 0; i < MAX_LIGHTS; ++i) {
    if (i < lights_.size()) {
      records[i] = lights_[i]->MakeConstants(view);
    } else {
      records[i].Enabled = 0;
    }
  }
}

void Renderer::RemoveRenderableAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= renderables_.size()) return;
  pending_removals_.push_back(renderables_[index]);
}

std::int32_t Renderer::GetRenderableIndex(Renderable* renderable) const {
  auto found = std::find(renderables_.begin(), renderables_.end(), renderable);
  if (found == renderables_.end()) return -1;
  return static_cast<std::int32_t>(found - renderables_.begin());
}

Renderable* Renderer::GetRenderable(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= renderables_.size()) return nullptr;
  return renderables_[index];
}

PassConstants MakePassConstants(float width, float height, const Timer* timer, Camera* camera) {
  PassConstants pass;
  if (timer != nullptr) {
    pass.total_time = static_cast<float>(timer->GetTotalTime());
    pass.delta_time = static_cast<float>(timer->GetDeltaTime());
  }
  if (camera != nullptr) {
    pass.near_z = camera->GetNear();
    pass.far_z = camera->GetFar();
    DirectX::XMStoreFloat4x4(&pass.view, camera->GetView());
    DirectX::XMStoreFloat4x4(&pass.inv_view, camera->GetInverseView());
    DirectX::XMStoreFloat4x4(&pass.projection, camera->GetProjection());
    DirectX::XMStoreFloat4x4(&pass.inv_projection, camera->GetInverseProjection());
    DirectX::XMStoreFloat4x4(&pass.view_projection, camera->GetViewProjection());
    DirectX::XMStoreFloat4x4(&pass.inv_view_projection, camera->GetInverseViewProjection());
    if (SGNode* node = camera->GetNode()) {
      DirectX::XMStoreFloat3(&pass.eye_pos_w, node->GetWorldPosition().GetXMVECTOR());
    }
  }
  pass.render_target_size = {width, height};
  pass.inv_render_target_size = {width > 0.0f ? 1.0f / width : 0.0f,
                                 height > 0.0f ? 1.0f / height : 0.0f};
  return pass;
}

}  // namespace brisnel
