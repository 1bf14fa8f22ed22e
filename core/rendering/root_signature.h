// Builder and owner of one Direct3D 12 root signature: the caller declares
// its parameters and static samplers, fills them, and finalises it once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d12/d3d12.h"

namespace brisnel {

constexpr std::uint32_t ROOT_SIGNATURE_MAX_PARAMETERS = 64;
constexpr std::uint32_t ROOT_SIGNATURE_MAX_STATIC_SAMPLERS = 64;

class RootParameter {
 public:
  RootParameter();
  ~RootParameter();
  // A descriptor table owns its ranges, so a parameter is never copied.
  RootParameter(const RootParameter&) = delete;
  RootParameter& operator=(const RootParameter&) = delete;

  void Clear();
  void InitAsConstants(std::uint32_t shader_register, std::uint32_t num_dwords,
                       D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL);
  void InitAsConstantBuffer(std::uint32_t shader_register,
                            D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL);
  void InitAsBufferSRV(std::uint32_t shader_register,
                       D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL);
  void InitAsBufferUAV(std::uint32_t shader_register,
                       D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL);
  void InitAsDescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE type, std::uint32_t count,
                             std::uint32_t shader_register,
                             D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL);
  void InitAsDescriptorTable(std::uint32_t range_count,
                             D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL);
  void SetTableRange(std::uint32_t range_index, D3D12_DESCRIPTOR_RANGE_TYPE type,
                     std::uint32_t shader_register, std::uint32_t count, std::uint32_t space = 0);

  const D3D12_ROOT_PARAMETER& operator()() const { return root_param_; }

 private:
  D3D12_ROOT_PARAMETER root_param_;
};

class RootSignature {
 public:
  RootSignature();
  ~RootSignature();
  RootSignature(const RootSignature&) = delete;
  RootSignature& operator=(const RootSignature&) = delete;

  void Reset(std::uint32_t num_root_parameters, std::uint32_t num_static_samplers = 0);
  RootParameter& operator[](std::uint32_t i);
  const RootParameter& operator[](std::uint32_t i) const;

  void InitStaticSampler(std::uint32_t shader_register, const D3D12_SAMPLER_DESC& sampler_desc,
                         D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL);
  void InitStaticSampler(const D3D12_STATIC_SAMPLER_DESC& sampler_desc);
  void Finalize(const std::wstring& name,
                D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_NONE);

  // Releases the finalised signature; the description stays.
  void Destroy();

  ID3D12RootSignature* GetSignature() const { return signature_; }
  bool IsFinalized() const { return finalized_; }
  std::uint32_t GetParameterCount() const { return num_root_parameters_; }
  std::uint32_t GetStaticSamplerCount() const { return num_static_samplers_; }
  const D3D12_STATIC_SAMPLER_DESC& GetStaticSampler(std::uint32_t i) const {
    return static_samplers_[i];
  }

 private:
  bool finalized_;
  std::uint32_t num_root_parameters_;
  std::uint32_t num_static_samplers_;
  std::uint32_t num_initialized_static_samplers_;
  ID3D12RootSignature* signature_;
  RootParameter root_parameters_[ROOT_SIGNATURE_MAX_PARAMETERS];
  D3D12_STATIC_SAMPLER_DESC static_samplers_[ROOT_SIGNATURE_MAX_STATIC_SAMPLERS];
};

}  // namespace brisnel
