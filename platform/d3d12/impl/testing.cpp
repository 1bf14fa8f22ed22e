// The inspection hooks of platform/d3d12/testing.h.
#include <atomic>
#include <string>
#include <utility>

#include "platform/d3d12/impl/objects.h"
#include "platform/d3d12/testing.h"

namespace d3d12_impl {
// The counter is defined in the implementation and shared by every device; this file only reads it
// and sets it back to zero, both through the atomic.
extern std::atomic<std::uint64_t> g_barrier_state_mismatches;
}

namespace d3d12::testing {

using d3d12_impl::CommandListImpl;

// The dynamic_cast lets any ID3D12Object be passed. A null object or one this implementation did
// not create yields an empty string instead of failing.
std::string GetName(ID3D12Object* object) {
  auto* named = dynamic_cast<d3d12_impl::NamedObject*>(object);
  return named ? named->name() : std::string();
}

// Returns a copy of the list's barrier log, keeping the grouping of the inner vectors. A null or
// foreign list gives an empty log, which looks the same as a list that recorded no barriers.
std::vector<std::vector<D3D12_RESOURCE_BARRIER>> RecordedBarriers(ID3D12GraphicsCommandList* list) {
  auto* impl = dynamic_cast<CommandListImpl*>(list);
  return impl ? impl->barrier_log() : std::vector<std::vector<D3D12_RESOURCE_BARRIER>>{};
}

std::vector<ID3D12DescriptorHeap*> BoundDescriptorHeaps(ID3D12GraphicsCommandList* list) {
  auto* impl = dynamic_cast<CommandListImpl*>(list);
  return impl ? impl->bound_heaps() : std::vector<ID3D12DescriptorHeap*>{};
}

// A foreign list reports 0, which cannot be told apart from a list that never bound heaps.
int SetDescriptorHeapsCalls(ID3D12GraphicsCommandList* list) {
  auto* impl = dynamic_cast<CommandListImpl*>(list);
  return impl ? impl->heap_calls() : 0;
}

// Tests call ResetBarrierStateMismatches first, so that this value then counts only the mismatches
// of the code under test.
std::uint64_t BarrierStateMismatches() { return d3d12_impl::g_barrier_state_mismatches; }
void ResetBarrierStateMismatches() { d3d12_impl::g_barrier_state_mismatches = 0; }

// D3D12_RESOURCE_STATE_COMMON is also a real tracked state, so a foreign resource reads the same
// as a resource in the common state.
D3D12_RESOURCE_STATES TrackedState(ID3D12Resource* resource) {
  auto* impl = dynamic_cast<d3d12_impl::ResourceImpl*>(resource);
  return impl ? impl->tracked_state() : D3D12_RESOURCE_STATE_COMMON;
}

// D3D12_HEAP_TYPE_CUSTOM is the answer for any resource this implementation does not own.
D3D12_HEAP_TYPE HeapType(ID3D12Resource* resource) {
  auto* impl = dynamic_cast<d3d12_impl::ResourceImpl*>(resource);
  return impl ? impl->heap_type() : D3D12_HEAP_TYPE_CUSTOM;
}

std::uint64_t CompletedValueQueries(ID3D12Fence* fence) {
  auto* impl = dynamic_cast<d3d12_impl::FenceImpl*>(fence);
  return impl ? impl->queries() : 0;
}

// A handle with no record gives a default-constructed DescriptorInfo. Otherwise the kind and
// has_desc are copied. Only the one description member that matches the kind is filled, and only
// when the record holds a description.
DescriptorInfo DescribeDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle) {
  DescriptorInfo info;
  const d3d12_impl::DescriptorRecord* record = d3d12_impl::FindRecord(handle);
  if (record == nullptr) return info;
  info.kind = record->kind;
  info.has_desc = record->has_desc;
  if (record->device) {
    // The record keeps resource serials, not pointers, so the owning device maps them back. A zero
    // serial, or a record with no device, leaves the pointer unset.
    info.resource = record->resource ? record->device->FindResource(record->resource) : nullptr;
    info.counter = record->counter ? record->device->FindResource(record->counter) : nullptr;
  }
  if (record->has_desc) {
    switch (record->kind) {
      case DescriptorKind::ConstantBuffer:
        info.cbv = record->cbv;
        break;
      case DescriptorKind::ShaderResource:
        info.srv = record->srv;
        break;
      case DescriptorKind::UnorderedAccess:
        info.uav = record->uav;
        break;
      case DescriptorKind::RenderTarget:
        info.rtv = record->rtv;
        break;
      case DescriptorKind::DepthStencil:
        info.dsv = record->dsv;
        break;
      case DescriptorKind::Sampler:
        info.sampler = record->sampler;
        break;
      case DescriptorKind::Empty:
        break;
    }
  }
  return info;
}

int LiveResourceCount() { return d3d12_impl::ResourceImpl::live_count(); }

int LiveObjects::Total() const {
  return devices + command_queues + command_lists + command_allocators + fences +
         descriptor_heaps + resources + root_signatures + pipeline_states + swap_chains;
}

// Nonzero kinds are listed in the fixed order below, joined by ", ", with an "s" added unless the
// count is 1. For example, 1 device and 3 resources give "1 device, 3 resources". When all counts
// are zero the result is an empty string.
std::string LiveObjects::Describe() const {
  const std::pair<int, const char*> kinds[] = {
      {devices, "device"},
      {command_queues, "command queue"},
      {command_lists, "command list"},
      {command_allocators, "command allocator"},
      {fences, "fence"},
      {descriptor_heaps, "descriptor heap"},
      {resources, "resource"},
      {root_signatures, "root signature"},
      {pipeline_states, "pipeline state"},
      {swap_chains, "swap chain"},
  };
  std::string text;
  for (const auto& [count, name] : kinds) {
    if (count == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + name + (count == 1 ? "" : "s");
  }
  return text;
}

// Each field is counted by its own LiveObjectsOf query on the matching interface type, so Total
// sums exactly these ten counts.
LiveObjects CountLiveObjects() {
  using d3d12_impl::LiveObjectsOf;
  LiveObjects live;
  live.devices = LiveObjectsOf<ID3D12Device>();
  live.command_queues = LiveObjectsOf<ID3D12CommandQueue>();
  live.command_lists = LiveObjectsOf<ID3D12GraphicsCommandList>();
  live.command_allocators = LiveObjectsOf<ID3D12CommandAllocator>();
  live.fences = LiveObjectsOf<ID3D12Fence>();
  live.descriptor_heaps = LiveObjectsOf<ID3D12DescriptorHeap>();
  live.resources = LiveObjectsOf<ID3D12Resource>();
  live.root_signatures = LiveObjectsOf<ID3D12RootSignature>();
  live.pipeline_states = LiveObjectsOf<ID3D12PipelineState>();
  live.swap_chains = LiveObjectsOf<IDXGISwapChain>();
  return live;
}

void RequestValidationLayer(bool requested) { d3d12_impl::RequestValidation(requested); }

bool ValidationLayerActive() { return d3d12_impl::ValidationActive(); }

// A null or foreign device gives VK_NULL_HANDLE.
VkDevice VulkanDevice(ID3D12Device* device) {
  auto* impl = dynamic_cast<d3d12_impl::DeviceImpl*>(device);
  return impl ? impl->vk() : VK_NULL_HANDLE;
}

// Does nothing for a device this implementation did not create.
void LoseDeviceAtNextSubmit(ID3D12Device* device) {
  if (auto* impl = dynamic_cast<d3d12_impl::DeviceImpl*>(device)) impl->LoseAtNextSubmit();
}

int WaitsUnderWay(ID3D12Device* device) {
  auto* impl = dynamic_cast<d3d12_impl::DeviceImpl*>(device);
  return impl != nullptr ? impl->WaitsUnderWay() : 0;
}

}  // namespace d3d12::testing
