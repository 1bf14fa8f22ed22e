// Hooks for tests of code that runs on the Direct3D 12 stand-in: extra
// adapters and forced failures, and views of what the stand-in recorded.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d12/d3d12.h"

namespace d3d12::testing {

struct FakeAdapter {
  std::wstring description;
  UINT flags = DXGI_ADAPTER_FLAG_NONE;
  // When false, devices made on it run on the machine's first Vulkan device.
  bool device_creation_fails = false;
};

// Adapters enumerated before the machine's own, in the order added.
void AddAdapter(const FakeAdapter& adapter);
// Removes the added adapters, undoes every forced failure below and the
// request for the validation layer.
void ResetAdapters();
// Leaves the machine's own devices out of EnumAdapters1 (EnumWarpAdapter still finds them).
void HideSystemAdapters(bool hide);
// Makes D3D12CreateDevice fail with DXGI_ERROR_UNSUPPORTED on every adapter, WARP included.
void SetDeviceCreationFails(bool fails);
// Makes CreateDXGIFactory1 fail with E_FAIL.
void SetFactoryCreationFails(bool fails);
// Makes CreateCommittedResource fail with E_OUTOFMEMORY (ResetAdapters undoes it too).
void SetResourceCreationFails(bool fails);
// Makes the next `count` Vulkan surfaces for windows fail as SDL fails, with
// a reason of its own (ResetAdapters undoes it too).
void FailSurfaceCreations(int count);
// The objects a swap chain makes to present into its window's surface, in the
// order it makes them: the first four with the swap chain, the surface's
// formats (as the surface lists them) and the VkSwapchainKHR at the first present.
enum class PresentObject {
  AcquireFence,
  CopyFence,
  CommandPool,
  CommandBuffer,
  SurfaceFormats,
  Swapchain
};
// Makes the next swap chain that gets a window surface fail to make `object`
// with `result`, as a driver fails, after making the ones before it
// (ResetAdapters undoes it too). The surface's formats fail to be listed with
// an error, or are listed as none with VK_SUCCESS.
void FailPresentObjectCreation(PresentObject object,
                               VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY);

// The name last given with SetName, in UTF-8.
std::string GetName(ID3D12Object* object);

// One entry per ResourceBarrier call since the list's last Reset.
std::vector<std::vector<D3D12_RESOURCE_BARRIER>> RecordedBarriers(ID3D12GraphicsCommandList* list);
// The heaps of the list's last SetDescriptorHeaps since its last Reset, and the number of calls.
std::vector<ID3D12DescriptorHeap*> BoundDescriptorHeaps(ID3D12GraphicsCommandList* list);
int SetDescriptorHeapsCalls(ID3D12GraphicsCommandList* list);

// Errors reported through the stand-in's debug channel since the last call,
// oldest first: its own checks of how the interfaces are used and, when the
// Vulkan validation layer is on, the layer's errors.
std::vector<std::string> TakeReportedErrors();

// Asks for the Khronos validation layer, with synchronisation validation, in
// the Vulkan instances made from now on (as ID3D12Debug::EnableDebugLayer
// does). The environment can ask for it too (VK_INSTANCE_LAYERS).
void RequestValidationLayer(bool requested);
// Whether the Vulkan instance alive now runs the validation layer, its
// errors going to the debug channel.
bool ValidationLayerActive();
// The Vulkan device under a device, for tests that misuse Vulkan on purpose.
VkDevice VulkanDevice(ID3D12Device* device);

// Makes the device's next submission report VK_ERROR_DEVICE_LOST, as a
// driver does when the GPU is lost.
void LoseDeviceAtNextSubmit(ID3D12Device* device);
// How many fence and semaphore waits are under way on the device, so that a
// test can act while they wait.
int WaitsUnderWay(ID3D12Device* device);

// Transitions whose before-state differed from the state the stand-in tracked
// for the resource (the check Direct3D's debug layer makes).
std::uint64_t BarrierStateMismatches();
void ResetBarrierStateMismatches();
// The state the stand-in tracks for a resource (its creation state, then each transition).
D3D12_RESOURCE_STATES TrackedState(ID3D12Resource* resource);
D3D12_HEAP_TYPE HeapType(ID3D12Resource* resource);

// How often GetCompletedValue was asked of the fence.
std::uint64_t CompletedValueQueries(ID3D12Fence* fence);

enum class DescriptorKind {
  Empty,
  ConstantBuffer,
  ShaderResource,
  UnorderedAccess,
  RenderTarget,
  DepthStencil,
  Sampler
};
struct DescriptorInfo {
  DescriptorKind kind = DescriptorKind::Empty;
  ID3D12Resource* resource = nullptr;  // null when the resource is gone or none was given
  ID3D12Resource* counter = nullptr;
  bool has_desc = false;  // false when the view was made without a description
  D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{};
  D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
  D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
  D3D12_RENDER_TARGET_VIEW_DESC rtv{};
  D3D12_DEPTH_STENCIL_VIEW_DESC dsv{};
  D3D12_SAMPLER_DESC sampler{};
};
DescriptorInfo DescribeDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle);

// Resources alive in the process.
int LiveResourceCount();

// The stand-in's objects alive in the process, by kind, as the platform's
// live-object report counts them.
struct LiveObjects {
  int devices = 0;
  int command_queues = 0;
  int command_lists = 0;
  int command_allocators = 0;
  int fences = 0;
  int descriptor_heaps = 0;
  int resources = 0;
  int root_signatures = 0;
  int pipeline_states = 0;
  int swap_chains = 0;
  int Total() const;
  // The kinds with objects alive, as "2 resources, 1 fence"; empty when none.
  std::string Describe() const;
};
LiveObjects CountLiveObjects();

// What a command list was told about drawing since its last Reset.
struct DrawLog {
  int root_signature_calls = 0;
  int pipeline_state_calls = 0;
  int draw_calls = 0;
  // Barrier calls recorded before each draw call, in order.
  std::vector<std::size_t> barriers_before_draw;
  ID3D12RootSignature* root_signature = nullptr;
  ID3D12PipelineState* pipeline_state = nullptr;
  D3D12_VIEWPORT viewport{};
  D3D12_RECT scissor{};
  UINT render_target_count = 0;
  bool has_depth_target = false;
  D3D12_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
};
DrawLog RecordedDrawLog(ID3D12GraphicsCommandList* list);

// The number of static samplers a root signature was serialised with, and
// the kinds of its parameters.
UINT RootSignatureStaticSamplerCount(ID3D12RootSignature* root_signature);
// The flags of the factory's last MakeWindowAssociation (0 when none was made).
UINT WindowAssociationFlags(IDXGIFactory* factory);
// Whether the swap chain presents into a window, and how many presents
// reached it.
bool SwapChainHasSurface(IDXGISwapChain* swap_chain);
UINT SwapChainFramesShown(IDXGISwapChain* swap_chain);

std::vector<D3D12_ROOT_PARAMETER_TYPE> RootSignatureParameterTypes(
    ID3D12RootSignature* root_signature);

// Vulkan memory allocations made for the device's upload-heap buffers.
int UploadMemoryAllocations(ID3D12Device* device);
// The bytes the pipeline's shaders read through constant-buffer register b`n`
// (what a root view at that register is bound for); 0 when none is read.
UINT64 ConstantBufferBlockSize(ID3D12PipelineState* pipeline_state, UINT shader_register);

}  // namespace d3d12::testing
