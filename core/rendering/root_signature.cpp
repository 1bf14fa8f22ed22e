/*
 * Builds Direct3D 12 root signatures: each RootParameter wraps one D3D12_ROOT_PARAMETER and owns
 * the range array of a descriptor table, and RootSignature keeps a fixed array of those parameters
 * plus a static-sampler array. The expected order is Reset to set the counts, then filling each
 * parameter through operator[] and adding samplers one by one, then a single Finalize that
 * serialises the description and creates the signature on the renderer's device. A second Finalize
 * needs a Reset or Destroy first.
 */
#include "core/rendering/root_signature.h"

#include <cstring>

#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/assert.h"
#include "core/utilities/log.h"
#include "platform/win32/debugapi.h"

namespace brisnel {
namespace {

// A value outside every D3D12 parameter type, marking a parameter that holds nothing, so Clear
// frees no table.
constexpr D3D12_ROOT_PARAMETER_TYPE UNSET = static_cast<D3D12_ROOT_PARAMETER_TYPE>(0xFFFFFFFF);

}  // namespace

// Zeroed first, then marked unset, so a parameter that is destroyed without ever being initialised
// frees nothing.
RootParameter::RootParameter() : root_param_{} { root_param_.ParameterType = UNSET; }

RootParameter::~RootParameter() { Clear(); }

void RootParameter::Clear() {
  // Only a descriptor table owns heap memory, the array made by InitAsDescriptorTable's new[].
  if (root_param_.ParameterType == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
    delete[] root_param_.DescriptorTable.pDescriptorRanges;
    root_param_.DescriptorTable.pDescriptorRanges = nullptr;
  }
  root_param_.ParameterType = UNSET;
}

void RootParameter::InitAsConstants(std::uint32_t shader_register, std::uint32_t num_dwords,
                                    D3D12_SHADER_VISIBILITY visibility) {
  root_param_.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  root_param_.ShaderVisibility = visibility;
  // Fields are register, space 0 and value count, so num_dwords = 4 passes one float4 straight
  // into the root.
  root_param_.Constants = {shader_register, 0, num_dwords};
}

void RootParameter::InitAsConstantBuffer(std::uint32_t shader_register,
                                         D3D12_SHADER_VISIBILITY visibility) {
  root_param_.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  root_param_.ShaderVisibility = visibility;
  // Register, then space 0. The same layout is used for the SRV and UAV root descriptors below.
  root_param_.Descriptor = {shader_register, 0};
}

void RootParameter::InitAsBufferSRV(std::uint32_t shader_register,
                                    D3D12_SHADER_VISIBILITY visibility) {
  root_param_.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV;
  root_param_.ShaderVisibility = visibility;
  root_param_.Descriptor = {shader_register, 0};
}

void RootParameter::InitAsBufferUAV(std::uint32_t shader_register,
                                    D3D12_SHADER_VISIBILITY visibility) {
  root_param_.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
  root_param_.ShaderVisibility = visibility;
  root_param_.Descriptor = {shader_register, 0};
}

void RootParameter::InitAsDescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE type, std::uint32_t count,
                                          std::uint32_t shader_register,
                                          D3D12_SHADER_VISIBILITY visibility) {
  // A one-range table; note that SetTableRange takes the register before the count.
  // InitAsDescriptorRange(SRV, 5, 0) covers t0 to t4.
  InitAsDescriptorTable(1, visibility);
  SetTableRange(0, type, shader_register, count);
}

void RootParameter::InitAsDescriptorTable(std::uint32_t range_count,
                                          D3D12_SHADER_VISIBILITY visibility) {
  root_param_.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  root_param_.ShaderVisibility = visibility;
  root_param_.DescriptorTable.NumDescriptorRanges = range_count;
  // The ranges start unset: each index below range_count must be filled by SetTableRange before
  // Finalize. Clear frees the array.
  root_param_.DescriptorTable.pDescriptorRanges = new D3D12_DESCRIPTOR_RANGE[range_count];
}

void RootParameter::SetTableRange(std::uint32_t range_index, D3D12_DESCRIPTOR_RANGE_TYPE type,
                                  std::uint32_t shader_register, std::uint32_t count,
                                  std::uint32_t space) {
  // pDescriptorRanges points to const in the D3D12 struct, hence the cast. range_index is not
  // checked, so the caller keeps it below the table's range count.
  auto* range = const_cast<D3D12_DESCRIPTOR_RANGE*>(root_param_.DescriptorTable.pDescriptorRanges +
                                                    range_index);
  *range = {type, count, shader_register, space, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
}

RootSignature::RootSignature()
    : finalized_(false),
      num_root_parameters_(0),
      num_static_samplers_(0),
      num_initialized_static_samplers_(0),
      signature_(nullptr),
      static_samplers_{} {}

RootSignature::~RootSignature() { Destroy(); }

// Releases this object's COM reference and clears finalized_, which lets Finalize run again. The
// null store keeps the destructor's later Destroy from releasing the signature a second time.
void RootSignature::Destroy() {
  if (signature_ != nullptr) {
    signature_->Release();
    signature_ = nullptr;
  }
  finalized_ = false;
}

void RootSignature::Reset(std::uint32_t num_root_parameters, std::uint32_t num_static_samplers) {
  BRISNEL_ASSERT(num_root_parameters <= ROOT_SIGNATURE_MAX_PARAMETERS);
  BRISNEL_ASSERT(num_static_samplers <= ROOT_SIGNATURE_MAX_STATIC_SAMPLERS);
  // The asserts stop debug builds; other builds clamp the counts to the fixed array sizes instead.
  if (num_root_parameters > ROOT_SIGNATURE_MAX_PARAMETERS) {
    num_root_parameters = ROOT_SIGNATURE_MAX_PARAMETERS;
  }
  if (num_static_samplers > ROOT_SIGNATURE_MAX_STATIC_SAMPLERS) {
    num_static_samplers = ROOT_SIGNATURE_MAX_STATIC_SAMPLERS;
  }
  num_initialized_static_samplers_ = 0;
  num_root_parameters_ = num_root_parameters;
  num_static_samplers_ = num_static_samplers;
  // A signature finalised before belongs to what it was made for; releasing
  // it here keeps a second finalisation from dropping it.
  Destroy();
  // Every slot is cleared, not just the used ones, so tables left from an earlier use are freed.
  for (RootParameter& parameter : root_parameters_) parameter.Clear();
  std::memset(static_samplers_, 0, sizeof(static_samplers_));
}

RootParameter& RootSignature::operator[](std::uint32_t i) {
  BRISNEL_ASSERT(i < num_root_parameters_);
  // An out-of-range index yields parameter 0 rather than reading past the array.
  return root_parameters_[i < ROOT_SIGNATURE_MAX_PARAMETERS ? i : 0];
}

const RootParameter& RootSignature::operator[](std::uint32_t i) const {
  BRISNEL_ASSERT(i < num_root_parameters_);
  return root_parameters_[i < ROOT_SIGNATURE_MAX_PARAMETERS ? i : 0];
}

void RootSignature::InitStaticSampler(std::uint32_t shader_register,
                                      const D3D12_SAMPLER_DESC& sampler_desc,
                                      D3D12_SHADER_VISIBILITY visibility) {
  BRISNEL_ASSERT(num_initialized_static_samplers_ < num_static_samplers_);
  // Samplers beyond the count given to Reset are dropped.
  if (num_initialized_static_samplers_ >= num_static_samplers_) return;
  D3D12_STATIC_SAMPLER_DESC& desc = static_samplers_[num_initialized_static_samplers_++];
  desc.Filter = sampler_desc.Filter;
  desc.AddressU = sampler_desc.AddressU;
  desc.AddressV = sampler_desc.AddressV;
  desc.AddressW = sampler_desc.AddressW;
  desc.MipLODBias = sampler_desc.MipLODBias;
  desc.MaxAnisotropy = sampler_desc.MaxAnisotropy;
  desc.ComparisonFunc = sampler_desc.ComparisonFunc;
  // White unless an address mode is BORDER, because only then is the border colour read.
  desc.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE;
  desc.MinLOD = sampler_desc.MinLOD;
  desc.MaxLOD = sampler_desc.MaxLOD;
  desc.ShaderRegister = shader_register;
  desc.RegisterSpace = 0;
  desc.ShaderVisibility = visibility;

  if (desc.AddressU == D3D12_TEXTURE_ADDRESS_MODE_BORDER ||
      desc.AddressV == D3D12_TEXTURE_ADDRESS_MODE_BORDER ||
      desc.AddressW == D3D12_TEXTURE_ADDRESS_MODE_BORDER) {
    const float* c = sampler_desc.BorderColor;
    const bool transparent_black = c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 0.0f;
    const bool opaque_black = c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 1.0f;
    const bool opaque_white = c[0] == 1.0f && c[1] == 1.0f && c[2] == 1.0f && c[3] == 1.0f;
    if (!transparent_black && !opaque_black && !opaque_white) {
      Log("Sampler border color does not match static sampler limitations, defaulting to "
          "fallback values..");
    }
    // Static samplers allow only three border colours, so the colour is picked by alpha and red
    // alone: {0.5, 0.5, 0.5, 1} becomes opaque black, {1, 1, 1, 1} opaque white, and {1, 0, 0,
    // 0.5} transparent black.
    if (c[3] == 1.0f) {
      desc.BorderColor = c[0] == 1.0f ? D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE
                                      : D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK;
    } else {
      desc.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
    }
  }
}

// Copied whole, so its register, space and visibility are used as given.
void RootSignature::InitStaticSampler(const D3D12_STATIC_SAMPLER_DESC& sampler_desc) {
  BRISNEL_ASSERT(num_initialized_static_samplers_ < num_static_samplers_);
  if (num_initialized_static_samplers_ >= num_static_samplers_) return;
  static_samplers_[num_initialized_static_samplers_++] = sampler_desc;
}

void RootSignature::Finalize(const std::wstring& name, D3D12_ROOT_SIGNATURE_FLAGS flags) {
  BRISNEL_ASSERT(!finalized_);
  if (finalized_) return;

  // The copies keep their pointers into each parameter's own range array, so those arrays must
  // stay unchanged until serialisation.
  D3D12_ROOT_PARAMETER root_params[ROOT_SIGNATURE_MAX_PARAMETERS];
  for (std::uint32_t i = 0; i < num_root_parameters_; ++i) root_params[i] = root_parameters_[i]();
  D3D12_ROOT_SIGNATURE_DESC root_desc{};
  root_desc.NumParameters = num_root_parameters_;
  root_desc.pParameters = root_params;
  root_desc.NumStaticSamplers = num_static_samplers_;
  root_desc.pStaticSamplers = static_samplers_;
  root_desc.Flags = flags;

  ID3DBlob* output_blob = nullptr;
  ID3DBlob* error_blob = nullptr;
  HRESULT hr = D3D12SerializeRootSignature(&root_desc, D3D_ROOT_SIGNATURE_VERSION_1, &output_blob,
                                           &error_blob);
  if (FAILED(hr) || output_blob == nullptr) {
    // Without a serialised signature there is nothing to create: the
    // signature stays unfinalised, and pipeline states refuse it.
    std::string message = "Root signature serialisation failed";
    if (error_blob != nullptr) {
      // The error blob holds the serialiser's text. Trailing NULs are trimmed so the logged
      // message ends at the text.
      message = std::string(static_cast<const char*>(error_blob->GetBufferPointer()),
                            error_blob->GetBufferSize());
      while (!message.empty() && message.back() == '\0') message.pop_back();
      error_blob->Release();
    }
    Log(message);
    DebugBreak();
    if (output_blob != nullptr) output_blob->Release();
    return;
  }
  if (error_blob != nullptr) error_blob->Release();

  // The signature is named only when creation succeeds. finalized_ is set even without a device or
  // after a failed creation, so any retry goes through Reset or Destroy.
  ID3D12Device* device = GetRenderer()->GetDevice().GetDevice();
  if (device != nullptr && !ReportIfFailed(device->CreateRootSignature(
                               0, output_blob->GetBufferPointer(), output_blob->GetBufferSize(),
                               IID_PPV_ARGS(&signature_)))) {
    signature_->SetName(name.c_str());
  }
  output_blob->Release();
  finalized_ = true;
}

}  // namespace brisnel
