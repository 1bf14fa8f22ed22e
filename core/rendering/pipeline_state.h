// Pipeline-state objects: a graphics or compute pipeline description filled
// through setters and created once by Finalize, the root signature it was
// built for, and the process-wide caches that find them by name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/d3d12/d3d12.h"

namespace brisnel {

class RootSignature;

class PSO {
 public:
  PSO() : pso_(nullptr), root_signature_(nullptr) {}
  PSO(const PSO& other) = default;

  ID3D12PipelineState* GetPSO() const { return pso_; }
  void SetRootSignature(const RootSignature& root_signature) { root_signature_ = &root_signature; }
  const RootSignature* GetRootSignature() const { return root_signature_; }
  void Destroy();

  virtual void Finalize() {}

 protected:
  ID3D12PipelineState* pso_;
  const RootSignature* root_signature_;
};

class GraphicsPSO : public PSO {
 public:
  GraphicsPSO();
  GraphicsPSO(const GraphicsPSO& other);
  GraphicsPSO& operator=(const GraphicsPSO&) = delete;

  void SetVertexShader(const D3D12_SHADER_BYTECODE& bytecode) { pso_desc_.VS = bytecode; }
  void SetPixelShader(const D3D12_SHADER_BYTECODE& bytecode) { pso_desc_.PS = bytecode; }
  void SetBlendState(const D3D12_BLEND_DESC& blend_desc) { pso_desc_.BlendState = blend_desc; }
  void SetRasterizerState(const D3D12_RASTERIZER_DESC& rasterizer_desc) {
    pso_desc_.RasterizerState = rasterizer_desc;
  }
  void SetDepthStencilState(const D3D12_DEPTH_STENCIL_DESC& depth_stencil_desc) {
    pso_desc_.DepthStencilState = depth_stencil_desc;
  }
  void SetSampleMask(std::uint32_t sample_mask) { pso_desc_.SampleMask = sample_mask; }
  void SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE topology_type);
  void SetPrimitiveRestart(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE cut_value) {
    pso_desc_.IBStripCutValue = cut_value;
  }
  void SetInputLayout(std::uint32_t num_elements,
                      const D3D12_INPUT_ELEMENT_DESC* input_element_descs);
  void SetRenderTargetFormats(std::uint32_t num_rtvs, const DXGI_FORMAT* rtv_formats,
                              DXGI_FORMAT dsv_format, std::uint32_t msaa_count = 1,
                              std::uint32_t msaa_quality = 0);
  void SetRenderTargetFormat(DXGI_FORMAT rtv_format, DXGI_FORMAT dsv_format,
                             std::uint32_t msaa_count = 1, std::uint32_t msaa_quality = 0);

  void Finalize() override;

  const D3D12_GRAPHICS_PIPELINE_STATE_DESC& GetDesc() const { return pso_desc_; }

  static GraphicsPSO& Get(const std::string& name);
  // Releases the pipeline state of every cached entry; the entries stay and
  // are finalised again by a later renderer. The renderer runs it when it
  // goes, so that no pipeline state outlives its device.
  static void DestroyAll();

 private:
  D3D12_GRAPHICS_PIPELINE_STATE_DESC pso_desc_;
  D3D12_INPUT_ELEMENT_DESC input_elements_[16];

  static std::unordered_map<std::string, GraphicsPSO> cache_;
};

class ComputePSO : public PSO {
 public:
  ComputePSO();
  ComputePSO(const ComputePSO& other) = default;
  ComputePSO& operator=(const ComputePSO&) = delete;

  void Finalize() override;

  static ComputePSO& Get(const std::string& name);
  static void DestroyAll();

 private:
  D3D12_COMPUTE_PIPELINE_STATE_DESC pso_desc_;

  static std::unordered_map<std::string, ComputePSO> cache_;
};

}  // namespace brisnel
