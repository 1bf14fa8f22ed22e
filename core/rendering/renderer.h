// The scene renderer, one per run: owns the device, the descriptor heaps, the
// constant buffers and shaders of the scene pass, and the lists through which
// lights, renderables and the active camera reach the frame.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "core/config/runtime_settings.h"
#include "core/rendering/buffer_manager.h"
#include "core/rendering/debug_volume.h"
#include "core/rendering/depth_buffer.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/octree.h"
#include "core/rendering/root_signature.h"
#include "core/rendering/shader_constants.h"
#include "core/rendering/swap_chain.h"
#include "platform/win32/windows.h"

namespace brisnel {

class Camera;
class GraphicsContext;
class Light;
class Texture;
class Renderable;
class Shader;
class SpriteRenderer;
class TextRenderer;
class Timer;
class Window;
struct Material;
template <class T>
class UploadBuffer;

// The process-wide descriptions shared by the scene's pipeline states, made
// once by Renderer::InitializeCommonStates.
extern D3D12_RASTERIZER_DESC raster_solid_cull_back_ccw;
extern D3D12_RASTERIZER_DESC raster_solid_cull_back_cw;
extern D3D12_RASTERIZER_DESC raster_solid_two_sided_no_clip;
extern D3D12_RASTERIZER_DESC raster_wire_cull_back;
extern D3D12_RASTERIZER_DESC raster_wire_two_sided;
extern D3D12_DEPTH_STENCIL_DESC depth_off;
extern D3D12_DEPTH_STENCIL_DESC depth_read_write;
extern D3D12_DEPTH_STENCIL_DESC depth_read_only;
extern D3D12_DEPTH_STENCIL_DESC depth_read_only_greater_equal;
extern D3D12_DEPTH_STENCIL_DESC depth_read_only_equal;
extern D3D12_DEPTH_STENCIL_DESC depth_renderable;
extern D3D12_BLEND_DESC blend_no_color_write;
extern D3D12_BLEND_DESC blend_off;
extern D3D12_BLEND_DESC blend_alpha;
extern D3D12_BLEND_DESC blend_premultiplied;
extern D3D12_BLEND_DESC blend_additive;
extern D3D12_BLEND_DESC blend_alpha_additive;
// Indexed by sampler register: point, linear and anisotropic filtering, each
// wrapping then clamping.
extern D3D12_SAMPLER_DESC sampler_descs[6];
extern RootSignature default_root_signature;

class Renderer {
 public:
  // Records of the light buffer; lights registered beyond these are not drawn.
  static constexpr std::uint32_t MAX_LIGHTS = 64;
  // Elements of the per-object and per-material constant buffers.
  static constexpr std::uint32_t MAX_CONSTANT_SLOTS = 1024;
  // Slots of the shader-visible view heap that a model's texture maps and the
  // views of buffers leave free, for the interface's images and font atlases
  // that are made after the scene.
  static constexpr std::uint32_t INTERFACE_VIEW_RESERVE = 256;

  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void Startup();
  void WaitForIdle();
  static void InitializeCommonStates();

  // Draws and presents one frame. Without an active camera the scene is
  // skipped; the interface is still drawn and the frame presented.
  void Draw(Timer* timer);

  GraphicsDevice& GetDevice() { return device_; }
  DescriptorHeap& GetRtvHeap() { return rtv_heap_; }
  DescriptorHeap& GetDsvHeap() { return dsv_heap_; }
  DescriptorHeap& GetCbvSrvUavHeap() { return cbv_srv_uav_heap_; }
  DescriptorHeap& GetSamplerHeap() { return sampler_heap_; }
  SwapChain& GetSwapChain() { return swap_chain_; }
  DepthBuffer& GetDepthBuffer() { return depth_buffer_; }
  BufferManager& GetBufferManager() { return buffer_manager_; }
  const std::vector<D3D12_STATIC_SAMPLER_DESC>& GetStaticSamplers() const {
    return static_samplers_;
  }
  UploadBuffer<PassConstants>* GetPassConstants() { return pass_constants_; }
  UploadBuffer<MaterialConstants>* GetMaterialConstants() { return material_constants_; }
  UploadBuffer<ObjectConstants>* GetObjectConstants() { return object_constants_; }

  // Counters of created meshes and materials: the value before the increment.
  std::uint32_t NextMaterialIndex() { return next_material_index_++; }
  std::uint32_t NextObjectIndex() { return next_object_index_++; }

  // Per draw, not per mesh, so that a mesh drawn on several nodes keeps each
  // node's transform: a frame hands out slots from 0. False (logged once)
  // when the frame has used every slot; that draw must be skipped.
  void ResetDrawSlots();
  bool TakeDrawSlots(std::uint32_t* object_slot, std::uint32_t* material_slot);

  // The interface renderers made at start-up; they go with the renderer.
  // Null before start-up.
  SpriteRenderer* GetSpriteRenderer() const { return sprite_renderer_; }
  TextRenderer* GetTextRenderer() const { return text_renderer_; }

  std::int32_t GetWidth() const { return width_; }
  std::int32_t GetHeight() const { return height_; }
  void SetResolution(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
  }

  void SetCamera(Camera* camera) { camera_ = camera; }
  Camera* GetCamera() const { return camera_; }

  void AddLight(Light* light) { lights_.push_back(light); }
  // Erases the first entry equal to the light; nothing when it is absent.
  void RemoveLight(Light* light);
  const std::vector<Light*>& GetLights() const { return lights_; }
  // The first MAX_LIGHTS registered lights seen from the active camera; the
  // records after them are disabled.
  void FillLightConstants(LightConstants (&records)[MAX_LIGHTS]);

  // Queued volumes are drawn in the next frame only.
  void AddDebugVolume(const DebugVolume& volume) { debug_volumes_.push_back(volume); }
  std::size_t GetDebugVolumeCount() const { return debug_volumes_.size(); }

  void AddRenderable(Renderable* renderable) { pending_additions_.push_back(renderable); }
  void RemoveRenderable(Renderable* renderable) { pending_removals_.push_back(renderable); }
  void RemoveRenderableAt(std::int32_t index);
  std::int32_t GetRenderableIndex(Renderable* renderable) const;
  Renderable* GetRenderable(std::int32_t index) const;
  std::size_t GetPendingAdditionCount() const { return pending_additions_.size(); }
  std::size_t GetPendingRemovalCount() const { return pending_removals_.size(); }

  // A new octree over the renderer's renderable list, in the region centred
  // on the origin with extents 150.
  void BuildOctree();
  Octree* GetOctree() const { return octree_; }
  // The renderables that the active camera may see: with frustum culling
  // those the octree finds inside the camera's world-space frustum, else (or
  // without an octree or a camera) the whole list.
  void CullRenderables(std::vector<Renderable*>& out);

  // A 1x1 white texture's view, read by every texture slot of the scene
  // shader that has no map of its own.
  D3D12_GPU_DESCRIPTOR_HANDLE GetDefaultTextureHandle();
  Texture* GetDefaultTexture() const { return default_texture_; }

  // The entry of the render-resolution list that the settings select; the
  // first entry when the index is outside the list.
  static Resolution GetRenderResolution();

 private:
  friend class RendererTestAccess;

  void CreateDevice();
  void CreateCommandManagers();
  void CreateDescriptorHeaps();
  void CreateSwapChain();
  void CreateDepthBuffer();
  void CreateStaticSamplers();
  void CreatePipelineStates();
  void DrawDebugVolumes(GraphicsContext& context, std::vector<DebugVolume>& volumes);
  void CreateShaders();
  void CreateUploadBuffers();
  void CreateDefaultTexture();
  void CreateInterfaceRenderers();
  void DestroyInterfaceRenderers();

  Window* window_ = nullptr;
  GraphicsDevice device_;
  SwapChain swap_chain_;
  DepthBuffer depth_buffer_{1.0f, 0};
  HWND window_handle_ = nullptr;
  DescriptorHeap rtv_heap_;
  DescriptorHeap dsv_heap_;
  DescriptorHeap cbv_srv_uav_heap_;
  DescriptorHeap sampler_heap_;
  UploadBuffer<PassConstants>* pass_constants_ = nullptr;
  UploadBuffer<MaterialConstants>* material_constants_ = nullptr;
  std::uint32_t next_material_index_ = 0;
  UploadBuffer<ObjectConstants>* object_constants_ = nullptr;
  std::uint32_t next_object_index_ = 0;
  std::uint32_t pass_cbv_id_ = 0;
  std::vector<D3D12_STATIC_SAMPLER_DESC> static_samplers_;
  Shader* default_vertex_shader_ = nullptr;
  Shader* default_pixel_shader_ = nullptr;
  Shader* debug_vertex_shader_ = nullptr;
  Shader* debug_pixel_shader_ = nullptr;
  std::vector<Light*> lights_;
  std::vector<Material*> materials_;
  Octree* octree_ = nullptr;
  BufferManager buffer_manager_;
  std::deque<Renderable*> pending_additions_;
  std::deque<Renderable*> pending_removals_;
  std::vector<Renderable*> renderables_;
  std::vector<DebugVolume> debug_volumes_;
  DebugVolumeBuffer debug_volume_buffer_;
  Camera* camera_ = nullptr;
  SpriteRenderer* sprite_renderer_ = nullptr;
  TextRenderer* text_renderer_ = nullptr;
  Texture* default_texture_ = nullptr;
  std::int32_t width_ = 1280;
  std::int32_t height_ = 720;
  std::uint32_t draw_slots_used_ = 0;
  bool draw_slots_exhausted_logged_ = false;
};

// The frame's pass record: the camera's matrices and position, the timer's
// times, and the render-target size in pixels.
PassConstants MakePassConstants(float width, float height, const Timer* timer, Camera* camera);

}  // namespace brisnel
