/*
 * Builds the pipeline that every interface quad is drawn with, and records the draws. InitCommon
 * creates the shaders and two upload buffers, then the fixed states, a root signature whose static
 * sampler comes from those states, a pipeline state cached by name, and a six-vertex unit quad.
 * DrawQuads fills the view slots and one constant slot per quad, then draws the unit quad once per
 * quad. Release frees what InitCommon allocated with new.
 */
#include "components/interface/interface_renderer.h"

#include <cfloat>

#include "core/rendering/descriptor_heap.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/shader.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

void InterfaceRenderer::InitCommon(const Setup& setup) {
  pixel_shader_ = new Shader();
  pixel_shader_->SetBytecode(setup.pixel_shader.pShaderBytecode, setup.pixel_shader.BytecodeLength);
  vertex_shader_ = new Shader();
  vertex_shader_->SetBytecode(setup.vertex_shader.pShaderBytecode,
                              setup.vertex_shader.BytecodeLength);
  // One slot per view and MAX_INTERFACE_QUADS per-quad slots. DrawQuads writes views and quads by
  // index, so neither list may outgrow these counts.
  pass_constants_ = new UploadBuffer<ViewData>(setup.view_count, true);
  object_constants_ = new UploadBuffer<SpriteData>(MAX_INTERFACE_QUADS, true);
  // The order matters: the root signature copies sampler_desc_ set by InitStates, and the pipeline
  // state needs the root signature and both shaders.
  InitStates();
  InitRootSignature(setup.root_signature_name);
  InitPSO(setup);
  InitGeometry();
}

void InterfaceRenderer::Release() {
  // Each pointer is nulled after its delete, so a second call, as from the destructor, deletes
  // nothing twice.
  delete pixel_shader_;
  pixel_shader_ = nullptr;
  delete vertex_shader_;
  vertex_shader_ = nullptr;
  delete pass_constants_;
  pass_constants_ = nullptr;
  delete object_constants_;
  object_constants_ = nullptr;
}

void InterfaceRenderer::InitStates() {
  blend_desc_ = {};
  blend_desc_.AlphaToCoverageEnable = FALSE;
  blend_desc_.IndependentBlendEnable = FALSE;
  D3D12_RENDER_TARGET_BLEND_DESC& target = blend_desc_.RenderTarget[0];
  target.BlendEnable = TRUE;
  target.LogicOpEnable = FALSE;
  // Straight-alpha blending: a texel of alpha 0.25 keeps 75% of what lies beneath. The target's
  // alpha becomes the source alpha plus the old alpha times (1 - source alpha).
  target.SrcBlend = D3D12_BLEND_SRC_ALPHA;
  target.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
  target.BlendOp = D3D12_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D12_BLEND_ONE;
  target.DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
  target.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;

  depth_stencil_desc_ = {};
  depth_stencil_desc_.DepthEnable = TRUE;
  depth_stencil_desc_.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  // Quads write depth and pass only when strictly nearer. Where two quads overlap, the lower layer
  // wins whatever the drawing order; of two quads on the same layer, the first one drawn wins.
  depth_stencil_desc_.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
  depth_stencil_desc_.StencilEnable = FALSE;
  depth_stencil_desc_.StencilReadMask = 255;
  depth_stencil_desc_.StencilWriteMask = 255;
  const D3D12_DEPTH_STENCILOP_DESC keep = {D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                           D3D12_STENCIL_OP_KEEP, D3D12_COMPARISON_FUNC_ALWAYS};
  depth_stencil_desc_.FrontFace = keep;
  depth_stencil_desc_.BackFace = keep;

  rasterizer_desc_ = {};
  rasterizer_desc_.FillMode = D3D12_FILL_MODE_SOLID;
  rasterizer_desc_.CullMode = D3D12_CULL_MODE_NONE;
  rasterizer_desc_.FrontCounterClockwise = FALSE;
  rasterizer_desc_.DepthBias = 0;
  rasterizer_desc_.DepthBiasClamp = 0.0f;
  rasterizer_desc_.SlopeScaledDepthBias = 0.0f;
  rasterizer_desc_.DepthClipEnable = TRUE;
  rasterizer_desc_.MultisampleEnable = FALSE;
  rasterizer_desc_.AntialiasedLineEnable = FALSE;
  rasterizer_desc_.ForcedSampleCount = 0;
  rasterizer_desc_.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

  sampler_desc_ = {};
  // Point sampling keeps texel edges sharp, and wrap addressing makes a UV window beyond 0 to 1
  // repeat the texture.
  sampler_desc_.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
  sampler_desc_.AddressU = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  sampler_desc_.AddressV = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  sampler_desc_.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  sampler_desc_.MipLODBias = 0.0f;
  sampler_desc_.MaxAnisotropy = 8;
  sampler_desc_.ComparisonFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
  sampler_desc_.MinLOD = 0.0f;
  sampler_desc_.MaxLOD = FLT_MAX;
}

void InterfaceRenderer::InitRootSignature(const wchar_t* name) {
  // Three parameters and one static sampler: b0 holds the view, b1 holds the quad's constants, and
  // a one-SRV table at t0 holds the texture. DrawQuads binds by these indices.
  root_signature_.Reset(3, 1);
  root_signature_[0].InitAsConstantBuffer(0);
  root_signature_[1].InitAsConstantBuffer(1);
  root_signature_[2].InitAsDescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0);
  root_signature_.InitStaticSampler(0, sampler_desc_);
  root_signature_.Finalize(name, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
}

void InterfaceRenderer::InitPSO(const Setup& setup) {
  static const D3D12_INPUT_ELEMENT_DESC SPRITE_VERTEX_LAYOUT[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
       D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
       0},
  };
  GraphicsPSO& pso = GraphicsPSO::Get(setup.pso_name);
  // A later engine in the same process builds the cached state afresh for
  // its own device and root signature.
  pso.Destroy();
  pso.SetRootSignature(root_signature_);
  pso.SetVertexShader(vertex_shader_->GetBytecode());
  pso.SetPixelShader(pixel_shader_->GetBytecode());
  pso.SetBlendState(blend_desc_);
  pso.SetDepthStencilState(depth_stencil_desc_);
  pso.SetRasterizerState(rasterizer_desc_);
  pso.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  pso.SetInputLayout(2, SPRITE_VERTEX_LAYOUT);
  pso.SetSampleMask(0xFFFFFFFF);
  pso.SetRenderTargetFormat(setup.render_target_format, DXGI_FORMAT_D32_FLOAT, 1, 0);
  pso.Finalize();
}

void InterfaceRenderer::InitGeometry() {
  vertices_.clear();
  // Two triangles cover the unit square. Each UV equals its corner, so UV (0, 0) falls on the
  // quad's local origin and the world matrix alone places the quad.
  const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
  for (const auto& c : corners) {
    SpriteVertex vertex;
    vertex.position = DirectX::XMFLOAT4(c[0], c[1], 0.0f, 1.0f);
    vertex.uv = DirectX::XMFLOAT2(c[0], c[1]);
    vertices_.push_back(vertex);
  }
  vertex_buffer_.Create(L"SpriteGeometry", static_cast<std::uint32_t>(vertices_.size()),
                        sizeof(SpriteVertex), vertices_.data());
  vertex_buffer_view_ = vertex_buffer_.VertexBufferView(
      0, static_cast<std::uint32_t>(vertices_.size() * sizeof(SpriteVertex)), sizeof(SpriteVertex));
}

void InterfaceRenderer::DrawQuads(GraphicsContext& context, const std::vector<InterfaceQuad>& quads,
                                  const std::vector<ViewData>& views, const std::string& pso_name,
                                  const wchar_t* pass_name, const wchar_t* object_name) {
  // Before InitCommon, or after Release, the buffers are null and nothing is recorded.
  if (pass_constants_ == nullptr || object_constants_ == nullptr) return;
  context.SetRootSignature(root_signature_);
  context.SetPipelineState(GraphicsPSO::Get(pso_name));
  if (pass_constants_->GetResource() != nullptr) pass_constants_->GetResource()->SetName(pass_name);
  if (object_constants_->GetResource() != nullptr) {
    object_constants_->GetResource()->SetName(object_name);
  }
  // Views go to slots 0, 1, ... in list order, so a quad's view_slot is an index into this list.
  for (std::uint32_t v = 0; v < views.size(); ++v) pass_constants_->CopyData(v, views[v]);

  for (std::uint32_t c = 0; c < quads.size() && c < MAX_INTERFACE_QUADS; ++c) {
    const InterfaceQuad& quad = quads[c];
    // The copy happens before the texture check, so quad c always fills slot c. A skipped quad
    // leaves its slot unused rather than shifting the quads after it.
    object_constants_->CopyData(c, quad.data);
    Texture* texture = quad.texture;
    // The texture is made on first use; while it stays unloaded, each later draw tries again.
    if (!texture->IsLoaded()) texture->Create();
    if (!texture->IsLoaded() || texture->GetDescriptorIndex() < 0) continue;
    context.SetConstantBuffer(0, pass_constants_->GetGPUVirtualAddress(quad.view_slot));
    context.SetConstantBuffer(1, object_constants_->GetGPUVirtualAddress(c));
    context.SetDescriptorTable(2, GetCbvSrvUavHeap()->GetGPUHandle(
                                      static_cast<std::uint32_t>(texture->GetDescriptorIndex())));
    context.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context.SetVertexBuffer(0, vertex_buffer_view_);
    // Six vertices and one instance: the unit quad, which this slot's world matrix places.
    context.DrawInstanced(static_cast<std::uint32_t>(vertices_.size()), 1, 0, 0);
  }
}

}  // namespace brisnel
