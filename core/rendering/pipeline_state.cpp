/*
 * Keeps named graphics and compute pipeline states in two process-wide maps. A caller fetches an
 * entry by name with Get, fills its description through the setters and then calls Finalize once
 * to create the D3D12 pipeline state from the root signature set beforehand. Destroy releases only
 * the created object, so the description stays in the entry and can be changed and finalised
 * again. DestroyAll runs Destroy over every entry of one map and leaves the entries in place.
 */
#include "core/rendering/pipeline_state.h"

#include <algorithm>
#include <cstring>

#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/root_signature.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"

namespace brisnel {

// The maps are node-based, so a reference returned by Get stays valid when later names are
// inserted; nothing in this code erases an entry.
std::unordered_map<std::string, GraphicsPSO> GraphicsPSO::cache_;
std::unordered_map<std::string, ComputePSO> ComputePSO::cache_;

void PSO::Destroy() {
  if (pso_ != nullptr) {
    pso_->Release();
    pso_ = nullptr;
  }
}

// Starts with a sample mask of 0, which lets no sample through until SetSampleMask is called, one
// sample per pixel and an empty input layout.
GraphicsPSO::GraphicsPSO() : pso_desc_{}, input_elements_{} {
  pso_desc_.SampleMask = 0;
  pso_desc_.SampleDesc.Count = 1;
  pso_desc_.InputLayout.NumElements = 0;
  pso_desc_.InputLayout.pInputElementDescs = nullptr;
  pso_desc_.NodeMask = 0;
}

// The copied description still points at the other object's element array; it is pointed at this
// copy's array when it was the other's own, while a null pointer is kept as it is.
GraphicsPSO::GraphicsPSO(const GraphicsPSO& other) : PSO(other), pso_desc_(other.pso_desc_) {
  std::memcpy(input_elements_, other.input_elements_, sizeof(input_elements_));
  if (other.pso_desc_.InputLayout.pInputElementDescs == other.input_elements_) {
    pso_desc_.InputLayout.pInputElementDescs = input_elements_;
  }
}

void GraphicsPSO::SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE topology_type) {
  BRISNEL_ASSERT(topology_type != D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED);
  pso_desc_.PrimitiveTopologyType = topology_type;
}

// The elements are copied into the object's own array, so the caller's array need not outlive the
// call. A null pointer or a count of 0 leaves the array untouched, but the count and pointer are
// still set.
void GraphicsPSO::SetInputLayout(std::uint32_t num_elements,
                                 const D3D12_INPUT_ELEMENT_DESC* input_element_descs) {
  BRISNEL_ASSERT(num_elements < 16);
  // The element array holds 16: nothing is written beyond it.
  num_elements = std::min<std::uint32_t>(num_elements, 16);
  if (num_elements > 0 && input_element_descs != nullptr) {
    std::memcpy(input_elements_, input_element_descs,
                sizeof(D3D12_INPUT_ELEMENT_DESC) * num_elements);
  }
  pso_desc_.InputLayout.NumElements = num_elements;
  pso_desc_.InputLayout.pInputElementDescs = input_elements_;
}

// Example: num_rtvs 2 copies rtv_formats[0] and [1] and sets slots 2 to 7 to DXGI_FORMAT_UNKNOWN;
// a count of 12 becomes 8. rtv_formats must hold at least that many entries.
void GraphicsPSO::SetRenderTargetFormats(std::uint32_t num_rtvs, const DXGI_FORMAT* rtv_formats,
                                         DXGI_FORMAT dsv_format, std::uint32_t msaa_count,
                                         std::uint32_t msaa_quality) {
  // The description holds 8 formats: nothing is written beyond them.
  num_rtvs = std::min<std::uint32_t>(num_rtvs, 8);
  pso_desc_.NumRenderTargets = num_rtvs;
  for (std::uint32_t i = 0; i < num_rtvs; ++i) pso_desc_.RTVFormats[i] = rtv_formats[i];
  for (std::uint32_t i = num_rtvs; i < 8; ++i) pso_desc_.RTVFormats[i] = DXGI_FORMAT_UNKNOWN;
  pso_desc_.DSVFormat = dsv_format;
  pso_desc_.SampleDesc.Count = msaa_count;
  pso_desc_.SampleDesc.Quality = msaa_quality;
}

void GraphicsPSO::SetRenderTargetFormat(DXGI_FORMAT rtv_format, DXGI_FORMAT dsv_format,
                                        std::uint32_t msaa_count, std::uint32_t msaa_quality) {
  SetRenderTargetFormats(1, &rtv_format, dsv_format, msaa_count, msaa_quality);
}

// The root signature's object is read here, not in SetRootSignature, so the signature must be set
// and built before this call. With a pipeline state already made, no signature or no device it
// returns early and pso_ is left as it was.
void GraphicsPSO::Finalize() {
  BRISNEL_ASSERT(pso_ == nullptr);
  pso_desc_.pRootSignature = root_signature_ != nullptr ? root_signature_->GetSignature() : nullptr;
  BRISNEL_ASSERT(pso_desc_.pRootSignature != nullptr);
  if (pso_ != nullptr || pso_desc_.pRootSignature == nullptr) return;
  ID3D12Device* device = GetGraphicsDevice()->GetDevice();
  if (device == nullptr) return;
  ReportIfFailed(device->CreateGraphicsPipelineState(&pso_desc_, IID_PPV_ARGS(&pso_)));
}

// The first call for a name inserts a default-constructed entry; every later call with that name
// returns the same object.
GraphicsPSO& GraphicsPSO::Get(const std::string& name) {
  auto it = cache_.find(name);
  if (it == cache_.end()) it = cache_.emplace(name, GraphicsPSO()).first;
  return it->second;
}

void GraphicsPSO::DestroyAll() {
  for (auto& [name, pso] : cache_) pso.Destroy();
}

// Unlike the graphics state, the node mask starts at 1.
ComputePSO::ComputePSO() : pso_desc_{} { pso_desc_.NodeMask = 1; }

// Follows the same early returns as the graphics Finalize, so pso_ stays null when the signature
// or device is missing.
void ComputePSO::Finalize() {
  BRISNEL_ASSERT(pso_ == nullptr);
  pso_desc_.pRootSignature = root_signature_ != nullptr ? root_signature_->GetSignature() : nullptr;
  BRISNEL_ASSERT(pso_desc_.pRootSignature != nullptr);
  if (pso_ != nullptr || pso_desc_.pRootSignature == nullptr) return;
  ID3D12Device* device = GetGraphicsDevice()->GetDevice();
  if (device == nullptr) return;
  // As on Windows, a failed compute pipeline creation is not reported.
  device->CreateComputePipelineState(&pso_desc_, IID_PPV_ARGS(&pso_));
}

void ComputePSO::DestroyAll() {
  for (auto& [name, pso] : cache_) pso.Destroy();
}

ComputePSO& ComputePSO::Get(const std::string& name) {
  auto it = cache_.find(name);
  if (it == cache_.end()) it = cache_.emplace(name, ComputePSO()).first;
  return it->second;
}

}  // namespace brisnel
