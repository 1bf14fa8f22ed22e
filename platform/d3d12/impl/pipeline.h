// Root signatures and pipeline states over Vulkan. A root signature tells,
// for each binding of set 0, which root argument feeds it; a pipeline state
// is a dynamic-rendering pipeline whose push-descriptor layout holds exactly
// the bindings its shaders read.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d12/impl/device.h"

namespace d3d12_impl {

// Bindings of set 0: b n -> n, t n -> 16 + n, s n -> 32 + n, u n -> 48 + n.
constexpr UINT BINDINGS_PER_CLASS = 16;
constexpr UINT BINDING_COUNT = 64;
constexpr UINT CBV_BINDING_BASE = 0;
constexpr UINT SRV_BINDING_BASE = 16;
constexpr UINT SAMPLER_BINDING_BASE = 32;
constexpr UINT UAV_BINDING_BASE = 48;

// Where the descriptor of one binding comes from.
struct BindingSource {
  enum Kind : uint8_t { NONE, ROOT_CBV, ROOT_SRV, ROOT_UAV, ROOT_CONSTANTS, TABLE, STATIC_SAMPLER };
  Kind kind = NONE;
  uint8_t parameter = 0;  // root parameter index, or static sampler index
  uint32_t offset = 0;    // descriptor offset from the table's start
};

// Host-visible memory for small per-draw data (root constants, clear values), handed out
// in order and taken back all at once when the allocator that owns it is
// reset, that is, once the GPU has finished with it.
class ScratchArena {
 public:
  ScratchArena() = default;
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;

  // False when no memory could be had.
  bool Allocate(DeviceImpl* device, VkDeviceSize size, VkBuffer* buffer, VkDeviceSize* offset,
                void** mapped);
  void Reset() {
    page_ = 0;
    offset_ = 0;
  }
  void Destroy(DeviceImpl* device);

 private:
  static constexpr VkDeviceSize PAGE_SIZE = 256 * 1024;
  struct Page {
    VkBuffer buffer;
    VkDeviceMemory memory;
    uint8_t* mapped;
  };
  std::vector<Page> pages_;
  size_t page_ = 0;
  VkDeviceSize offset_ = 0;
};

class RootSignatureImpl final
    : public DeviceChild<ID3D12RootSignature, ID3D12DeviceChild, ID3D12Object, IUnknown> {
 public:
  // Null (with the reason in `error`) when the blob is not one of ours.
  static Ref<RootSignatureImpl> Create(DeviceImpl* device, const void* blob, SIZE_T length,
                                       std::string* error);
  ~RootSignatureImpl() override;

  UINT parameter_count() const { return static_cast<UINT>(parameter_types_.size()); }
  D3D12_ROOT_PARAMETER_TYPE parameter_type(UINT index) const { return parameter_types_[index]; }
  // The number of 32-bit values of a root-constants parameter.
  UINT constant_count(UINT index) const { return constant_counts_[index]; }
  const BindingSource& source(UINT binding) const { return sources_[binding]; }
  // The immutable sampler of a static-sampler binding.
  VkSampler static_sampler(UINT index) const { return static_samplers_[index]; }
  UINT static_sampler_count() const { return static_cast<UINT>(static_samplers_.size()); }

 private:
  explicit RootSignatureImpl(DeviceImpl* device) : DeviceChild(device) {}

  std::vector<D3D12_ROOT_PARAMETER_TYPE> parameter_types_;
  std::vector<UINT> constant_counts_;
  std::array<BindingSource, BINDING_COUNT> sources_{};
  std::vector<VkSampler> static_samplers_;
};

// What a pipeline reads from set 0.
struct PipelineBinding {
  uint32_t binding;
  VkDescriptorType type;
  BindingSource source;
  VkShaderStageFlags stages;  // the shader stages that read it
  // Bytes the shaders' buffer block covers; 0 when it has no fixed size.
  VkDeviceSize size = 0;
};

class PipelineStateImpl final : public DeviceChild<ID3D12PipelineState, ID3D12Pageable,
                                                   ID3D12DeviceChild, ID3D12Object, IUnknown> {
 public:
  static HRESULT CreateGraphics(DeviceImpl* device, const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc,
                                Ref<PipelineStateImpl>* out);
  static HRESULT CreateCompute(DeviceImpl* device, const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc,
                               Ref<PipelineStateImpl>* out);
  ~PipelineStateImpl() override;

  VkPipeline pipeline() const { return pipeline_; }
  VkPipelineLayout layout() const { return layout_; }
  bool is_compute() const { return compute_; }
  const RootSignatureImpl* root_signature() const { return root_signature_.get(); }
  const std::vector<PipelineBinding>& bindings() const { return bindings_; }
  // Vertex-buffer slots the pipeline reads, in increasing order.
  const std::vector<uint32_t>& vertex_slots() const { return vertex_slots_; }
  const std::vector<VkFormat>& color_formats() const { return color_formats_; }
  VkFormat depth_format() const { return depth_format_; }

 private:
  explicit PipelineStateImpl(DeviceImpl* device) : DeviceChild(device) {}
  HRESULT CreateLayout(RootSignatureImpl* root_signature, const void* const* code,
                       const SIZE_T* lengths, const VkShaderStageFlagBits* stages, int count);

  bool compute_ = false;
  Ref<RootSignatureImpl> root_signature_;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  std::vector<PipelineBinding> bindings_;
  std::vector<uint32_t> vertex_slots_;
  std::vector<VkFormat> color_formats_;
  VkFormat depth_format_ = VK_FORMAT_UNDEFINED;
};

// Objects the draw path shares per device: samplers by description, and the
// defaults that stand for what nothing bound.
class DrawSupport {
 public:
  explicit DrawSupport(DeviceImpl* device) : device_(device) {}
  ~DrawSupport();
  DrawSupport(const DrawSupport&) = delete;
  DrawSupport& operator=(const DrawSupport&) = delete;

  VkSampler Sampler(const D3D12_SAMPLER_DESC& desc);
  VkSampler StaticSampler(const D3D12_STATIC_SAMPLER_DESC& desc);
  // A 1x1 white texture that a shader reads where nothing was bound.
  VkImageView WhiteView();
  // A zeroed buffer for buffers nothing bound.
  VkBuffer ZeroBuffer();
  static constexpr VkDeviceSize ZERO_BUFFER_SIZE = 65536;

 private:
  bool CreateDefaults();

  DeviceImpl* device_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, VkSampler>> samplers_;
  bool defaults_tried_ = false;
  VkImage white_image_ = VK_NULL_HANDLE;
  VkImageView white_view_ = VK_NULL_HANDLE;
  VkBuffer zero_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
};

DrawSupport& GetDrawSupport(DeviceImpl* device);

// Vulkan counterparts of Direct3D's pipeline enumerations.
VkCompareOp ToVkCompare(D3D12_COMPARISON_FUNC func);
VkPrimitiveTopology ToVkTopology(D3D12_PRIMITIVE_TOPOLOGY topology);

}  // namespace d3d12_impl
