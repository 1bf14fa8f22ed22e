// Device operations of later work; each reports that it is not there yet.
#include "platform/d3d12/impl/device.h"

namespace d3d12_impl {

// Each Create method here that takes an out pointer sets it to null when one is given and returns
// E_NOTIMPL. A caller checking the HRESULT therefore sees a failure and never gets an object.
// Passing a null out pointer is allowed and only skips the write.
HRESULT DeviceImpl::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC*, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT DeviceImpl::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT DeviceImpl::CreateCommandList(UINT, D3D12_COMMAND_LIST_TYPE, ID3D12CommandAllocator*,
                                      ID3D12PipelineState*, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT DeviceImpl::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC*, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
// Returns 0 for every heap type. Any handle arithmetic that adds multiples of this increment
// leaves each handle at the heap's start.
UINT DeviceImpl::GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE) { return 0; }
// This method and the five view and sampler creators after it write nothing to the destination
// handle and report nothing back.
void DeviceImpl::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC*,
                                          D3D12_CPU_DESCRIPTOR_HANDLE) {}
void DeviceImpl::CreateShaderResourceView(ID3D12Resource*, const D3D12_SHADER_RESOURCE_VIEW_DESC*,
                                          D3D12_CPU_DESCRIPTOR_HANDLE) {}
void DeviceImpl::CreateUnorderedAccessView(ID3D12Resource*, ID3D12Resource*,
                                           const D3D12_UNORDERED_ACCESS_VIEW_DESC*,
                                           D3D12_CPU_DESCRIPTOR_HANDLE) {}
void DeviceImpl::CreateRenderTargetView(ID3D12Resource*, const D3D12_RENDER_TARGET_VIEW_DESC*,
                                        D3D12_CPU_DESCRIPTOR_HANDLE) {}
void DeviceImpl::CreateDepthStencilView(ID3D12Resource*, const D3D12_DEPTH_STENCIL_VIEW_DESC*,
                                        D3D12_CPU_DESCRIPTOR_HANDLE) {}
void DeviceImpl::CreateSampler(const D3D12_SAMPLER_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE) {}
// Like the other creators, it ignores every description argument, so no heap properties, flags or
// clear value are checked.
HRESULT DeviceImpl::CreateCommittedResource(const D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS,
                                            const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                            const D3D12_CLEAR_VALUE*, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT DeviceImpl::CreateFence(UINT64, D3D12_FENCE_FLAGS, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
// Only total is written, set to UINT64_MAX when non-null. The layouts, row counts and row sizes
// are left as the caller passed them, so none of them may be read afterwards.
void DeviceImpl::GetCopyableFootprints(const D3D12_RESOURCE_DESC*, UINT, UINT, UINT64,
                                       D3D12_PLACED_SUBRESOURCE_FOOTPRINT*, UINT*, UINT64*,
                                       UINT64* total) {
  if (total) *total = UINT64_MAX;
}

}  // namespace d3d12_impl
