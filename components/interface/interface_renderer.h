// What the sprite and the text renderer share: the interface shaders, the
// view records and per-quad records in constant upload buffers, the
// pipeline's states, root signature and pipeline state, and the unit quad of
// six vertices that every interface quad is drawn from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/interface/interface_geometry.h"
#include "core/rendering/gpu_buffer.h"
#include "core/rendering/root_signature.h"
#include "core/rendering/shader_constants.h"
#include "core/rendering/upload_buffer.h"
#include "platform/d3d12/d3d12.h"

namespace brisnel {

class GraphicsContext;
class Shader;

class InterfaceRenderer {
 public:
  InterfaceRenderer() = default;
  // Destroyed by their owner while the device still lives.
  ~InterfaceRenderer() { Release(); }
  InterfaceRenderer(const InterfaceRenderer&) = delete;
  InterfaceRenderer& operator=(const InterfaceRenderer&) = delete;

  // Deletes the two shaders and the two upload buffers.
  void Release();

  UploadBuffer<ViewData>* GetPassConstants() const { return pass_constants_; }
  UploadBuffer<SpriteData>* GetObjectConstants() const { return object_constants_; }
  const RootSignature& GetRootSignature() const { return root_signature_; }
  const D3D12_VERTEX_BUFFER_VIEW& GetVertexBufferView() const { return vertex_buffer_view_; }
  const std::vector<SpriteVertex>& GetVertices() const { return vertices_; }

 protected:
  struct Setup {
    D3D12_SHADER_BYTECODE vertex_shader;
    D3D12_SHADER_BYTECODE pixel_shader;
    std::uint32_t view_count;
    const wchar_t* root_signature_name;
    const char* pso_name;
    DXGI_FORMAT render_target_format;
  };
  // The shaders, the upload buffers (setup.view_count view slots and
  // MAX_INTERFACE_QUADS quad slots), the states, the root signature, the
  // pipeline state cached under its name and the unit quad.
  void InitCommon(const Setup& setup);

  // Records the quads: the views into their slots, quad i into slot i, one
  // draw of the unit quad each. A quad whose texture cannot be made on the
  // GPU is skipped.
  void DrawQuads(GraphicsContext& context, const std::vector<InterfaceQuad>& quads,
                 const std::vector<ViewData>& views, const std::string& pso_name,
                 const wchar_t* pass_name, const wchar_t* object_name);

  UploadBuffer<ViewData>* pass_constants_ = nullptr;
  UploadBuffer<SpriteData>* object_constants_ = nullptr;
  Shader* pixel_shader_ = nullptr;
  Shader* vertex_shader_ = nullptr;
  RootSignature root_signature_;
  D3D12_SAMPLER_DESC sampler_desc_ = {};
  D3D12_BLEND_DESC blend_desc_ = {};
  D3D12_DEPTH_STENCIL_DESC depth_stencil_desc_ = {};
  D3D12_RASTERIZER_DESC rasterizer_desc_ = {};
  std::vector<SpriteVertex> vertices_;
  D3D12_VERTEX_BUFFER_VIEW vertex_buffer_view_ = {};
  StructuredBuffer vertex_buffer_;

 private:
  void InitStates();
  void InitRootSignature(const wchar_t* name);
  void InitPSO(const Setup& setup);
  void InitGeometry();
};

}  // namespace brisnel
