// Resource states checked at use, as Direct3D's debug layer checks them.
//
// The stand-in tracks one state per resource (all subresources together),
// moved by each transition as it is recorded. A use is checked against that
// state when it is recorded, so the check assumes that lists run in the order
// they were recorded, which is how the engine submits them. Implicit
// promotion out of COMMON is allowed as Direct3D allows it (buffers and
// simultaneous-access textures to any state; other textures to the shader
// resource and copy states) but not remembered: the resource stays COMMON,
// as it decays back to when its list has run.
#include <cstdio>

#include "platform/d3d12/impl/debug_report.h"
#include "platform/d3d12/impl/objects.h"

namespace d3d12_impl {
namespace {

constexpr D3D12_RESOURCE_STATES TEXTURE_PROMOTABLE =
    D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE |
    D3D12_RESOURCE_STATE_COPY_SOURCE;

bool StateAllows(ResourceImpl* resource, D3D12_RESOURCE_STATES needed) {
  const D3D12_RESOURCE_STATES state = resource->tracked_state();
  if (needed == D3D12_RESOURCE_STATE_PRESENT) return state == D3D12_RESOURCE_STATE_PRESENT;
  if ((state & needed) == needed) return true;
  // A depth buffer being written may also be read through a read-only view.
  if (needed == D3D12_RESOURCE_STATE_DEPTH_READ && (state & D3D12_RESOURCE_STATE_DEPTH_WRITE)) {
    return true;
  }
  if (state != D3D12_RESOURCE_STATE_COMMON) return false;
  if (resource->is_buffer() ||
      (resource->GetDesc().Flags & D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS)) {
    return true;
  }
  return (needed & ~TEXTURE_PROMOTABLE) == 0 || needed == D3D12_RESOURCE_STATE_COPY_DEST;
}

}  // namespace

bool CheckResourceState(ResourceImpl* resource, D3D12_RESOURCE_STATES needed, const char* use) {
  if (StateAllows(resource, needed)) return true;
  char message[256];
  std::snprintf(message, sizeof message,
                "%s: resource '%s' is in state 0x%X, but this use needs state 0x%X", use,
                resource->name().c_str(), static_cast<unsigned>(resource->tracked_state()),
                static_cast<unsigned>(needed));
  ReportError(message);
  return false;
}

D3D12_RESOURCE_STATES ShaderResourceState(VkShaderStageFlags stages) {
  D3D12_RESOURCE_STATES needed = D3D12_RESOURCE_STATE_COMMON;
  if (stages & VK_SHADER_STAGE_FRAGMENT_BIT) needed |= D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  if (stages & ~VK_SHADER_STAGE_FRAGMENT_BIT) {
    needed |= D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  }
  return needed;
}

void CommandListImpl::CheckDrawStates() {
  for (const TargetView& target : render_targets_) {
    if (ResourceImpl* resource = device_->FindResource(target.resource)) {
      CheckResourceState(resource, D3D12_RESOURCE_STATE_RENDER_TARGET, "draw (render target)");
    }
  }
  if (has_depth_target_) {
    if (ResourceImpl* resource = device_->FindResource(depth_target_.resource)) {
      CheckResourceState(resource,
                         depth_target_.read_only ? D3D12_RESOURCE_STATE_DEPTH_READ
                                                 : D3D12_RESOURCE_STATE_DEPTH_WRITE,
                         "draw (depth buffer)");
    }
  }
  for (uint32_t slot : pipeline_->vertex_slots()) {
    if (ResourceImpl* buffer = device_->FindResource(vertex_buffers_[slot].resource)) {
      CheckResourceState(buffer, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
                         "draw (vertex buffer)");
    }
  }
  using Kind = d3d12::testing::DescriptorKind;
  for (const PipelineBinding& b : pipeline_->bindings()) {
    const BindingSource& source = b.source;
    D3D12_GPU_VIRTUAL_ADDRESS address = 0;
    ResourceImpl* resource = nullptr;
    D3D12_RESOURCE_STATES needed = D3D12_RESOURCE_STATE_COMMON;
    const char* use = "draw (shader resource)";
    switch (source.kind) {
      case BindingSource::ROOT_CBV:
        address = root_arguments_[source.parameter].address;
        needed = D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
        use = "draw (constant buffer)";
        break;
      case BindingSource::ROOT_SRV:
        address = root_arguments_[source.parameter].address;
        needed = ShaderResourceState(b.stages);
        break;
      case BindingSource::ROOT_UAV:
        address = root_arguments_[source.parameter].address;
        needed = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
        use = "draw (unordered access)";
        break;
      case BindingSource::TABLE: {
        if (b.type == VK_DESCRIPTOR_TYPE_SAMPLER) continue;
        const UINT64 table = root_arguments_[source.parameter].table;
        if (table == 0) continue;
        // Bad handles are reported where the descriptors are resolved.
        const DescriptorRecord* record = FindRecord(D3D12_CPU_DESCRIPTOR_HANDLE{static_cast<SIZE_T>(
            table - GPU_DESCRIPTOR_OFFSET + UINT64{source.offset} * DESCRIPTOR_STRIDE)});
        if (record == nullptr) continue;
        if (record->kind == Kind::ConstantBuffer) {
          if (record->has_desc) address = record->cbv.BufferLocation;
          needed = D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
          use = "draw (constant buffer)";
        } else if (record->kind == Kind::ShaderResource) {
          resource = device_->FindResource(record->resource);
          needed = ShaderResourceState(b.stages);
        } else if (record->kind == Kind::UnorderedAccess) {
          resource = device_->FindResource(record->resource);
          needed = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
          use = "draw (unordered access)";
        }
        break;
      }
      default:
        continue;
    }
    if (resource == nullptr && address != 0) resource = device_->ResolveAddress(address, nullptr);
    if (resource != nullptr && needed != D3D12_RESOURCE_STATE_COMMON) {
      CheckResourceState(resource, needed, use);
    }
  }
}

}  // namespace d3d12_impl
