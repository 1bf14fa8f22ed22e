/*
 * Owns the D3D12 device, swap chain, depth buffer, descriptor heaps, constant upload buffers and
 * default texture, and draws one frame per Draw call. Startup builds these in dependency order:
 * the device first, then the shared rasterizer, depth, blend and sampler descriptions and the
 * default root signature, which CreatePipelineStates reads together with the shaders and the swap
 * chain's format when it fills the two named cached graphics pipeline states. Draw binds the
 * heaps, fills the light, pass and material constants, clears, draws every renderable and the
 * debug volumes through those pipeline states, then the interface, and presents. The destructor
 * waits for the GPU and releases all of it before the device goes.
 */
#include "core/rendering/renderer.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "components/interface/sprite_renderer.h"
#include "components/interface/text_renderer.h"
#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/config/config_manager.h"
#include "core/rendering/command_context_manager.h"
#include "core/rendering/command_manager.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/shader.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/assert.h"
#include "core/utilities/log.h"
#include "core/utilities/timer.h"
#include "core/window/window.h"
#include "platform/d3d12/comdef.h"
#include "shaders/debug_default_ps.h"
#include "shaders/debug_default_vs.h"
#include "shaders/default_ps.h"
#include "shaders/default_vs.h"

namespace brisnel {
namespace {

// Depth bias, multisampling, line antialiasing, forced sample count and conservative rasterisation
// are always off; only fill, cull, winding and depth clip vary.
D3D12_RASTERIZER_DESC MakeRasterizer(D3D12_FILL_MODE fill, D3D12_CULL_MODE cull,
                                     BOOL front_counter_clockwise, BOOL depth_clip) {
  D3D12_RASTERIZER_DESC desc{};
  desc.FillMode = fill;
  desc.CullMode = cull;
  desc.FrontCounterClockwise = front_counter_clockwise;
  desc.DepthBias = 0;
  desc.DepthBiasClamp = 0.0f;
  desc.SlopeScaledDepthBias = 0.0f;
  desc.DepthClipEnable = depth_clip;
  desc.MultisampleEnable = FALSE;
  desc.AntialiasedLineEnable = FALSE;
  desc.ForcedSampleCount = 0;
  desc.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;
  return desc;
}

// Stencil is off, and every stencil operation is KEEP with ALWAYS, so these descriptions never
// change the stencil buffer.
D3D12_DEPTH_STENCIL_DESC MakeDepthStencil(BOOL depth_test, D3D12_DEPTH_WRITE_MASK write_mask,
                                          D3D12_COMPARISON_FUNC function) {
  D3D12_DEPTH_STENCIL_DESC desc{};
  desc.DepthEnable = depth_test;
  desc.DepthWriteMask = write_mask;
  desc.DepthFunc = function;
  desc.StencilEnable = FALSE;
  desc.StencilReadMask = 0xFF;
  desc.StencilWriteMask = 0xFF;
  const D3D12_DEPTH_STENCILOP_DESC keep{D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                        D3D12_STENCIL_OP_KEEP, D3D12_COMPARISON_FUNC_ALWAYS};
  desc.FrontFace = keep;
  desc.BackFace = keep;
  return desc;
}

// Only render target 0 is filled; with independent blending off, every bound target uses it. Alpha
// always blends ONE and INV_SRC_ALPHA whatever the colour factors are, so blend_additive adds
// colour (ONE, ONE) but still blends alpha the same way as blend_premultiplied.
D3D12_BLEND_DESC MakeBlend(BOOL blending, D3D12_BLEND source, D3D12_BLEND destination,
                           UINT8 write_mask) {
  D3D12_BLEND_DESC desc{};
  desc.AlphaToCoverageEnable = FALSE;
  desc.IndependentBlendEnable = FALSE;
  D3D12_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
  target.BlendEnable = blending;
  target.LogicOpEnable = FALSE;
  target.SrcBlend = source;
  target.DestBlend = destination;
  target.BlendOp = D3D12_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D12_BLEND_ONE;
  target.DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
  target.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  target.RenderTargetWriteMask = write_mask;
  return desc;
}

// All six samplers share a maximum anisotropy of 8, LOD 0 to FLT_MAX and a zero border; the
// comparison function only matters to comparison filters, which none of these use.
D3D12_SAMPLER_DESC MakeSampler(D3D12_FILTER filter, D3D12_TEXTURE_ADDRESS_MODE address) {
  D3D12_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = address;
  desc.AddressV = address;
  desc.AddressW = address;
  desc.MipLODBias = 0.0f;
  desc.MaxAnisotropy = 8;
  desc.ComparisonFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
  desc.BorderColor[0] = desc.BorderColor[1] = desc.BorderColor[2] = desc.BorderColor[3] = 0.0f;
  desc.MinLOD = 0.0f;
  desc.MaxLOD = FLT_MAX;
  return desc;
}

// Register space 0 and visible to all stages; the opaque white border is only read with a border
// address mode, which no caller here passes.
D3D12_STATIC_SAMPLER_DESC MakeStaticSampler(std::uint32_t shader_register, D3D12_FILTER filter,
                                            D3D12_TEXTURE_ADDRESS_MODE address,
                                            std::uint32_t max_anisotropy) {
  D3D12_STATIC_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = address;
  desc.AddressV = address;
  desc.AddressW = address;
  desc.MipLODBias = 0.0f;
  desc.MaxAnisotropy = max_anisotropy;
  desc.ComparisonFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
  desc.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE;
  desc.MinLOD = 0.0f;
  desc.MaxLOD = FLT_MAX;
  desc.ShaderRegister = shader_register;
  desc.RegisterSpace = 0;
  desc.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return desc;
}

// The scene vertex (72 bytes), for both scene pipeline states.
const D3D12_INPUT_ELEMENT_DESC SCENE_INPUT_LAYOUT[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
     0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
     0},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 24, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
     0},
    {"BITANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 36, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
     0},
    {"UV", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 48, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 56, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
     0},
};

}  // namespace

// The shared state descriptions are zero until InitializeCommonStates fills them, so
// CreatePipelineStates must not run before it.
D3D12_RASTERIZER_DESC raster_solid_cull_back_ccw;
D3D12_RASTERIZER_DESC raster_solid_cull_back_cw;
D3D12_RASTERIZER_DESC raster_solid_two_sided_no_clip;
D3D12_RASTERIZER_DESC raster_wire_cull_back;
D3D12_RASTERIZER_DESC raster_wire_two_sided;
D3D12_DEPTH_STENCIL_DESC depth_off;
D3D12_DEPTH_STENCIL_DESC depth_read_write;
D3D12_DEPTH_STENCIL_DESC depth_read_only;
D3D12_DEPTH_STENCIL_DESC depth_read_only_greater_equal;
D3D12_DEPTH_STENCIL_DESC depth_read_only_equal;
D3D12_DEPTH_STENCIL_DESC depth_renderable;
D3D12_BLEND_DESC blend_no_color_write;
D3D12_BLEND_DESC blend_off;
D3D12_BLEND_DESC blend_alpha;
D3D12_BLEND_DESC blend_premultiplied;
D3D12_BLEND_DESC blend_additive;
D3D12_BLEND_DESC blend_alpha_additive;
// The order of the entries is the order of static sampler registers s0 to s5 in the default root
// signature.
D3D12_SAMPLER_DESC sampler_descs[6];
// One signature for the process: the destructor destroys it, and the next renderer's
// InitializeCommonStates builds it again.
RootSignature default_root_signature;

void Renderer::InitializeCommonStates() {
  raster_solid_cull_back_ccw =
      MakeRasterizer(D3D12_FILL_MODE_SOLID, D3D12_CULL_MODE_BACK, TRUE, TRUE);
  raster_solid_cull_back_cw =
      MakeRasterizer(D3D12_FILL_MODE_SOLID, D3D12_CULL_MODE_BACK, FALSE, TRUE);
  raster_solid_two_sided_no_clip =
      MakeRasterizer(D3D12_FILL_MODE_SOLID, D3D12_CULL_MODE_NONE, TRUE, FALSE);
  raster_wire_cull_back =
      MakeRasterizer(D3D12_FILL_MODE_WIREFRAME, D3D12_CULL_MODE_BACK, TRUE, TRUE);
  raster_wire_two_sided =
      MakeRasterizer(D3D12_FILL_MODE_WIREFRAME, D3D12_CULL_MODE_NONE, TRUE, TRUE);

  depth_off = MakeDepthStencil(FALSE, D3D12_DEPTH_WRITE_MASK_ZERO, D3D12_COMPARISON_FUNC_ALWAYS);
  depth_read_write = MakeDepthStencil(TRUE, D3D12_DEPTH_WRITE_MASK_ALL, D3D12_COMPARISON_FUNC_LESS);
  depth_read_only = MakeDepthStencil(TRUE, D3D12_DEPTH_WRITE_MASK_ZERO, D3D12_COMPARISON_FUNC_LESS);
  depth_read_only_greater_equal =
      MakeDepthStencil(TRUE, D3D12_DEPTH_WRITE_MASK_ZERO, D3D12_COMPARISON_FUNC_GREATER_EQUAL);
  depth_read_only_equal =
      MakeDepthStencil(TRUE, D3D12_DEPTH_WRITE_MASK_ZERO, D3D12_COMPARISON_FUNC_EQUAL);
  // A copy made at this point, so a later change to depth_read_write does not reach
  // depth_renderable.
  depth_renderable = depth_read_write;

  // A write mask of 0 keeps every colour channel unwritten.
  blend_no_color_write = MakeBlend(FALSE, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA, 0);
  blend_off = MakeBlend(FALSE, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA,
                        D3D12_COLOR_WRITE_ENABLE_ALL);
  blend_alpha = MakeBlend(TRUE, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA,
                          D3D12_COLOR_WRITE_ENABLE_ALL);
  blend_premultiplied =
      MakeBlend(TRUE, D3D12_BLEND_ONE, D3D12_BLEND_INV_SRC_ALPHA, D3D12_COLOR_WRITE_ENABLE_ALL);
  blend_additive = MakeBlend(TRUE, D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_COLOR_WRITE_ENABLE_ALL);
  blend_alpha_additive =
      MakeBlend(TRUE, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_ONE, D3D12_COLOR_WRITE_ENABLE_ALL);

  // samplerPointWrap, samplerPointClamp, samplerLinearWrap,
  // samplerLinearClamp, samplerAnisotropicWrap, samplerAnisotropicClamp.
  sampler_descs[0] = MakeSampler(D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
  sampler_descs[1] = MakeSampler(D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  sampler_descs[2] = MakeSampler(D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
  sampler_descs[3] = MakeSampler(D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  sampler_descs[4] = MakeSampler(D3D12_FILTER_ANISOTROPIC, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
  sampler_descs[5] = MakeSampler(D3D12_FILTER_ANISOTROPIC, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  // Twelve root parameters and six static samplers. Parameters 0 to 2 are root CBVs b0 to b2 and
  // parameter 3 is a root SRV at t8, which Draw uses for pass constants (parameter 1) and the
  // light buffer (parameter 3).
  default_root_signature.Reset(12, 6);
  default_root_signature[0].InitAsConstantBuffer(0, D3D12_SHADER_VISIBILITY_ALL);
  default_root_signature[1].InitAsConstantBuffer(1, D3D12_SHADER_VISIBILITY_ALL);
  default_root_signature[2].InitAsConstantBuffer(2, D3D12_SHADER_VISIBILITY_ALL);
  default_root_signature[3].InitAsBufferSRV(8, D3D12_SHADER_VISIBILITY_ALL);
  // One single-descriptor SRV table per texture register: i = 0 gives parameter 4 at t0, and i = 7
  // gives parameter 11 at t7.
  for (std::uint32_t i = 0; i < 8; ++i) {
    default_root_signature[4 + i].InitAsDescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, i,
                                                        D3D12_SHADER_VISIBILITY_ALL);
  }
  for (std::uint32_t i = 0; i < 6; ++i) {
    default_root_signature.InitStaticSampler(i, sampler_descs[i], D3D12_SHADER_VISIBILITY_ALL);
  }
  // The input-assembler flag is needed because both scene pipeline states declare an input layout.
  default_root_signature.Finalize(L"RootSignatureDefault",
                                  D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
}

Renderer::Renderer() = default;

// Waiting first keeps the GPU from using anything released below. Pipeline states and the root
// signature are released while the device still exists.
Renderer::~Renderer() {
  WaitForIdle();
  // What start-up made goes with the renderer, before the device: the
  // interface renderers, the shaders, the cached pipeline states and the
  // default root signature (the caches and the signature outlive it, empty,
  // for a later renderer of the process).
  DestroyInterfaceRenderers();
  GraphicsPSO::DestroyAll();
  ComputePSO::DestroyAll();
  default_root_signature.Destroy();
  // Each pointer is deleted and then set to null through its address, so a repeated teardown does
  // not delete twice.
  for (Shader** shader : {&default_vertex_shader_, &default_pixel_shader_, &debug_vertex_shader_,
                          &debug_pixel_shader_}) {
    delete *shader;
    *shader = nullptr;
  }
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

// Order matters: the device comes before every creation call; the swap chain comes before the
// depth buffer, which takes its size; the heaps come before the upload buffers, which place the
// pass CBV in them; and the common states and shaders come before CreatePipelineStates, which
// reads both.
void Renderer::Startup() {
  window_ = GetWindow();
  window_handle_ = window_ != nullptr ? window_->GetHandle() : nullptr;
  CreateDevice();
  InitializeCommonStates();
  CreateCommandManagers();
  CreateDescriptorHeaps();
  CreateSwapChain();
  CreateDepthBuffer();
  CreateStaticSamplers();
  CreateShaders();
  CreateUploadBuffers();
  CreateDefaultTexture();
  CreatePipelineStates();
  WaitForIdle();
  buffer_manager_.Create(swap_chain_.GetWidth(), swap_chain_.GetHeight());
  // Keeps an unfinalised state under the empty name in the cache.
  GraphicsPSO::Get("");
  CreateInterfaceRenderers();
}

namespace {

// Zero-filled storage with the object constructed in it.
template <class T>
T* MakeZeroFilled() {
  // The object's memory is zeroed before construction, so a member its constructor leaves unset
  // reads as zero. Objects made here are released with DestroyZeroFilled, which undoes both steps.
  void* storage = ::operator new(sizeof(T));
  std::memset(storage, 0, sizeof(T));
  return new (storage) T();
}

template <class T>
void DestroyZeroFilled(T*& object) {
  // The pointer is set to null afterwards, so a second call does nothing.
  if (object == nullptr) return;
  object->~T();
  ::operator delete(object);
  object = nullptr;
}

}  // namespace

void Renderer::DestroyInterfaceRenderers() {
  // The interface components, which point at the text renderer's fonts, are
  // gone by the time the renderer is.
  DestroyZeroFilled(text_renderer_);
  DestroyZeroFilled(sprite_renderer_);
}

// Each renderer is constructed and then initialised before the next one is made.
void Renderer::CreateInterfaceRenderers() {
  sprite_renderer_ = MakeZeroFilled<SpriteRenderer>();
  sprite_renderer_->Init();
  text_renderer_ = MakeZeroFilled<TextRenderer>();
  text_renderer_->Init();
  // Text components choose their fonts from this one.
  SetInterfaceTextRenderer(text_renderer_);
}

// Without a config manager, or with an empty adapter list, the adapter stays null and nothing is
// logged. Example: with two adapters and an index of 4294967295 the check 4294967295 >= 2 holds,
// the fact is logged and adapter 0 is used.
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

// Each manager is started only when its accessor returns one; only the command manager is handed
// the device.
void Renderer::CreateCommandManagers() {
  if (CommandManager* commands = GetCommandManager()) commands->Startup(&device_);
  if (CommandContextManager* contexts = GetCommandContextManager()) contexts->Startup();
}

// Only the CBV/SRV/UAV and sampler heaps are shader-visible, and Draw binds exactly those two; the
// RTV and DSV heaps are CPU-only.
void Renderer::CreateDescriptorHeaps() {
  rtv_heap_.Create(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 4096);
  dsv_heap_.Create(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 4096);
  cbv_srv_uav_heap_.Create(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                           D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 16384);
  sampler_heap_.Create(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER,
                       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 1024);
}

void Renderer::CreateSwapChain() {
  // The render resolution, not the window's: the back buffers are scaled
  // into the window when presented.
  const Resolution resolution = GetRenderResolution();
  // Two R8G8B8A8_UNORM buffers with flip-discard; CreatePipelineStates reads the back buffer's
  // format from here, so the pipeline states match it.
  swap_chain_.Create(window_handle_, static_cast<std::uint32_t>(resolution.width),
                     static_cast<std::uint32_t>(resolution.height), DXGI_FORMAT_R8G8B8A8_UNORM, 2,
                     DXGI_SWAP_EFFECT_FLIP_DISCARD, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH, true,
                     TRUE);
}

void Renderer::CreateDepthBuffer() {
  depth_buffer_.Create(L"SceneDepthBuffer", swap_chain_.GetWidth(), swap_chain_.GetHeight(),
                       DXGI_FORMAT_D32_FLOAT);
}

// Static sampler i is given register i, in the same order as sampler_descs, but the four point and
// linear rows use an anisotropy of 16 where sampler_descs uses 8.
void Renderer::CreateStaticSamplers() {
  // Kept for reference only: the root signature carries its own samplers.
  const struct {
    D3D12_FILTER filter;
    D3D12_TEXTURE_ADDRESS_MODE address;
    std::uint32_t max_anisotropy;
  } rows[6] = {
      {D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_WRAP, 16},
      {D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 16},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_WRAP, 16},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 16},
      {D3D12_FILTER_ANISOTROPIC, D3D12_TEXTURE_ADDRESS_MODE_WRAP, 8},
      {D3D12_FILTER_ANISOTROPIC, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 8},
  };
  for (std::uint32_t i = 0; i < 6; ++i) {
    static_samplers_.push_back(
        MakeStaticSampler(i, rows[i].filter, rows[i].address, rows[i].max_anisotropy));
  }
}

// Each entry is reused, so a field not set below keeps the value it had before. Destroy comes
// first because Finalize asserts that no pipeline state exists yet.
void Renderer::CreatePipelineStates() {
  const DXGI_FORMAT back_buffer_format = swap_chain_.GetCurrentBackBuffer().GetFormat();
  // The cache outlives a renderer: a state left by an earlier renderer of
  // the process belongs to that renderer's device and is made anew.
  GraphicsPSO& renderable = GraphicsPSO::Get("default_renderable_draw");
  renderable.Destroy();
  renderable.SetRootSignature(default_root_signature);
  renderable.SetVertexShader(default_vertex_shader_->GetBytecode());
  renderable.SetPixelShader(default_pixel_shader_->GetBytecode());
  renderable.SetBlendState(blend_alpha);
  renderable.SetDepthStencilState(depth_renderable);
  renderable.SetRasterizerState(raster_solid_cull_back_cw);
  renderable.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  renderable.SetInputLayout(6, SCENE_INPUT_LAYOUT);
  // All samples pass; the constructor's default mask of 0 would pass none.
  renderable.SetSampleMask(0xFFFFFFFF);
  // The depth format is that of the depth buffer, so the pipeline state matches what Draw binds.
  renderable.SetRenderTargetFormat(back_buffer_format, depth_buffer_.GetFormat(), 1, 0);
  renderable.Finalize();

  GraphicsPSO& debug = GraphicsPSO::Get("default_debug");
  debug.Destroy();
  debug.SetRootSignature(default_root_signature);
  debug.SetVertexShader(debug_vertex_shader_->GetBytecode());
  debug.SetPixelShader(debug_pixel_shader_->GetBytecode());
  debug.SetBlendState(blend_off);
  debug.SetDepthStencilState(depth_read_write);
  debug.SetRasterizerState(raster_solid_cull_back_ccw);
  // Line topology, no blending and counter-clockwise front faces, while depth is still tested and
  // written.
  debug.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
  debug.SetInputLayout(6, SCENE_INPUT_LAYOUT);
  debug.SetSampleMask(0xFFFFFFFF);
  debug.SetRenderTargetFormat(back_buffer_format, depth_buffer_.GetFormat(), 1, 0);
  debug.Finalize();
}

void Renderer::CreateShaders() {
  // The program's own bytecode lives for the whole run; the shaders hold
  // pointers to it.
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
  // One pass slot and MAX_CONSTANT_SLOTS object and material slots, the same limit TakeDrawSlots
  // hands out.
  pass_constants_ = new UploadBuffer<PassConstants>(1, true);
  object_constants_ = new UploadBuffer<ObjectConstants>(MAX_CONSTANT_SLOTS, true);
  material_constants_ = new UploadBuffer<MaterialConstants>(MAX_CONSTANT_SLOTS, true);
  // Without a resource no view is made and pass_cbv_id_ keeps its earlier value.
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
  // One texel of four bytes, so the row pitch and the size in pixels are 4 and 1.
  data.row_pitch = 4;
  data.width = 1;
  data.height = 1;
  data.valid = true;
  default_texture_ = new Texture(data);
  default_texture_->Create();
}

D3D12_GPU_DESCRIPTOR_HANDLE Renderer::GetDefaultTextureHandle() {
  // A missing texture or a negative descriptor index gives a zero handle instead of indexing the
  // heap.
  if (default_texture_ == nullptr || default_texture_->GetDescriptorIndex() < 0) return {0};
  return cbv_srv_uav_heap_.GetGPUHandle(
      static_cast<std::uint32_t>(default_texture_->GetDescriptorIndex()));
}

// A non-empty render-resolution list from the config replaces RESOLUTIONS, and the config is only
// asked when a game manager exists. Example: three entries and a setting of 5 log the fact and
// return entry 0.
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

// Any earlier tree is deleted first. The box has its centre at the origin and an extent of 150, so
// it spans -150 to 150 on each axis.
void Renderer::BuildOctree() {
  delete octree_;
  octree_ = new Octree(DirectX::BoundingBox(DirectX::XMFLOAT3(0.0f, 0.0f, 0.0f),
                                            DirectX::XMFLOAT3(150.0f, 150.0f, 150.0f)),
                       renderables_);
  octree_->BuildTree();
}

// out is emptied first, then gets either every renderable or the octree's hits. Every renderable
// is returned when there is no camera or no tree, or when frustum culling is switched off.
void Renderer::CullRenderables(std::vector<Renderable*>& out) {
  out.clear();
  if (camera_ == nullptr || octree_ == nullptr || !GetRuntimeSettings().frustum_culling) {
    out = renderables_;
    return;
  }
  DirectX::BoundingFrustum world_frustum;
  // The camera's frustum is moved into world space with the inverse view matrix, and its six
  // planes are given to the octree.
  camera_->GetFrustum().Transform(world_frustum, camera_->GetInverseView());
  DirectX::XMVECTOR planes[6];
  world_frustum.GetPlanes(&planes[0], &planes[1], &planes[2], &planes[3], &planes[4], &planes[5]);
  octree_->GetIntersection(planes[0], planes[1], planes[2], planes[3], planes[4], planes[5], out);
}

void Renderer::WaitForIdle() {
  // Without a game manager this returns at once, so teardown after the game manager is gone does
  // not wait.
  if (GetGameManager() == nullptr) return;
  if (CommandManager* commands = GetCommandManager()) commands->WaitForIdle();
}

void Renderer::Draw(Timer* timer) {
  GraphicsContext& context = GraphicsContext::Begin(L"SceneRender");
  D3D12_DESCRIPTOR_HEAP_TYPE heap_types[2] = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                              D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER};
  ID3D12DescriptorHeap* heaps[2] = {cbv_srv_uav_heap_.GetHeap(), sampler_heap_.GetHeap()};
  context.SetDescriptorHeaps(2, heap_types, heaps);

  ColorBuffer& back_buffer = swap_chain_.GetCurrentBackBuffer();
  // Recorded at once: the clears below wait for no barrier of their own. The
  // depth buffer is made COMMON and is cleared and drawn into as a depth
  // buffer, so the first frame moves it to the depth-write state for good.
  context.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_RENDER_TARGET);
  context.TransitionResource(depth_buffer_, D3D12_RESOURCE_STATE_DEPTH_WRITE, true);

  // The scene's records need the camera's matrices.
  StructuredBuffer& light_buffer = BufferManager::GetStructuredBuffer(StructuredBufferTypeLight);
  // Without a camera the light buffer and the pass and material constants are left as the previous
  // frame wrote them.
  if (camera_ != nullptr) {
    LightConstants light_constants[MAX_LIGHTS];
    FillLightConstants(light_constants);
    CommandContext::InitializeBuffer(light_buffer, light_constants, sizeof(light_constants));
    PassConstants pass = MakePassConstants(static_cast<float>(swap_chain_.GetWidth()),
                                           static_cast<float>(swap_chain_.GetHeight()), timer,
                                           camera_);
    // The scene shader reads the light slots in use only: every slot after
    // them is disabled.
    pass.pass_padding =
        static_cast<float>(std::min<std::size_t>(lights_.size(), MAX_LIGHTS));
    pass_constants_->CopyData(0, pass);
    for (Material* material : materials_) {
      // Each material writes into the slot named by its own constants_index.
      material_constants_->CopyData(material->constants_index, MakeMaterialConstants(*material));
    }
  }

  // The targets are bound before the clears and the viewport, which cover the whole swap-chain
  // size.
  context.SetRenderTarget(back_buffer.GetRTV(), depth_buffer_.GetDSV());
  context.ClearColor(back_buffer);
  context.ClearDepth(depth_buffer_);
  context.SetViewportAndScissor(0, 0, swap_chain_.GetWidth(), swap_chain_.GetHeight());

  if (camera_ != nullptr) {
    const std::vector<Renderable*> all_renderables = GetComponents<Renderable>();
    // The root signature is set before the root parameters; slot 1 is the pass CBV (b1) and slot 3
    // the light SRV (t8), as laid out in InitializeCommonStates.
    context.SetRootSignature(default_root_signature);
    context.SetPipelineState(GraphicsPSO::Get("default_renderable_draw"));
    context.SetConstantBuffer(1, pass_constants_->GetGPUVirtualAddress(0));
    context.SetBufferSRV(3, light_buffer, 0);
    // Slot use starts again from 0 each frame, before any renderable draws.
    ResetDrawSlots();
    for (Renderable* renderable : all_renderables) renderable->Draw(context, camera_);
    // Leaves the debug pipeline state bound for whatever is drawn next.
    DrawDebugVolumes(context, debug_volumes_);
  }

  // The interface over the scene, also without a camera.
  if (sprite_renderer_ != nullptr) sprite_renderer_->Draw(context);
  if (text_renderer_ != nullptr) text_renderer_->Draw(context);

  // The back buffer goes back to PRESENT before the list is finished and presented.
  context.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_PRESENT);

  // A removed device is reported with its reason before the list is finished; the assert stops
  // there in builds that keep it.
  const HRESULT removed_reason = device_.GetDevice()->GetDeviceRemovedReason();
  if (removed_reason != S_OK) {
    std::cout << _com_error(removed_reason).ErrorMessage() << std::endl;
    BRISNEL_ASSERT(false);
  }

  context.Finish(true);
  swap_chain_.Present(false);

  // Drawn once: released now that the frame has been executed.
  while (!debug_volumes_.empty()) debug_volumes_.pop_back();
}

// Switches to the default root signature and the default_debug pipeline state before drawing.
void Renderer::DrawDebugVolumes(GraphicsContext& context, std::vector<DebugVolume>& volumes) {
  context.SetRootSignature(default_root_signature);
  context.SetPipelineState(GraphicsPSO::Get("default_debug"));
  // Through one reused vertex buffer: drawing the volumes' own meshes would
  // make GPU buffers and views for every volume of every frame.
  debug_volume_buffer_.Draw(context, volumes);
}

void Renderer::ResetDrawSlots() { draw_slots_used_ = 0; }

// The object and material slots always share one index; the third call of a frame gives 2 and 2.
// When the slots run out, the outputs are not written and the message is logged once, since
// ResetDrawSlots does not clear the flag.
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

// Only the first match is removed; a light that is not in the list is ignored.
void Renderer::RemoveLight(Light* light) {
  auto found = std::find(lights_.begin(), lights_.end(), light);
  if (found != lights_.end()) lights_.erase(found);
}

// Lights past MAX_LIGHTS are left out. Each used record is built by its light from the camera's
// view, or from the identity when there is no camera. An unused record gets only Enabled = 0 and
// its other fields are not written.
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

// The removal is queued in pending_removals_, and renderables_ is left unchanged here. An
// out-of-range index is ignored, and the same index given twice is queued twice.
void Renderer::RemoveRenderableAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= renderables_.size()) return;
  pending_removals_.push_back(renderables_[index]);
}

// The index of the first match, or -1 when the renderable is not in the list.
std::int32_t Renderer::GetRenderableIndex(Renderable* renderable) const {
  auto found = std::find(renderables_.begin(), renderables_.end(), renderable);
  if (found == renderables_.end()) return -1;
  return static_cast<std::int32_t>(found - renderables_.begin());
}

// Null for any index outside the list, negative ones included.
Renderable* Renderer::GetRenderable(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= renderables_.size()) return nullptr;
  return renderables_[index];
}

// Time fields are filled only with a timer, and camera fields only with a camera; the eye position
// also needs the camera's node. Any field not filled keeps PassConstants' default.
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
  // A zero size gives a zero inverse instead of a division by zero; a width of 1280 gives 1/1280 =
  // 0.00078125.
  pass.inv_render_target_size = {width > 0.0f ? 1.0f / width : 0.0f,
                                 height > 0.0f ? 1.0f / height : 0.0f};
  return pass;
}

}  // namespace brisnel
