// Recording, submitting and running 10,000 small draws through the Direct3D
// 12 stand-in (a constant-buffer root argument per draw) against the same
// draws recorded directly in Vulkan with push descriptors, in wall time with
// the GPU's work included. The stand-in's draw-path overhead is their ratio,
// printed at the end of the run.
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/d3d12_bench_queue.h"
#include "bench/peers.h"
#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/d3dx12.h"
#include "shaders/test/test_triangle_ps.h"
#include "shaders/test/test_triangle_vs.h"

namespace {

// Draws recorded per iteration; the items-processed count counts each one.
constexpr UINT DRAWS = 10000;
// The render target is 64 × 64 pixels, and viewport and scissor cover it whole.
constexpr UINT SIZE = 64;
// Bytes between per-draw constant records; 256 matches D3D12's constant-buffer placement
// alignment, and Vulkan caps minUniformBufferOffsetAlignment at 256, so offset i × 256 suits both
// paths.
constexpr UINT CONSTANT_STRIDE = 256;
// Three vertices of x, y, z with z = 0.5: 9 floats, 36 bytes, 12 bytes per vertex.
constexpr float TRIANGLE[9] = {-0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f};

// Identity transforms with a colour per draw.
void FillConstants(std::uint8_t* data) {
  for (UINT i = 0; i < DRAWS; ++i) {
    // A 4 × 4 identity matrix fills the first 16 floats; floats 16..19 hold the colour.
    float record[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Red cycles every 256 draws: draw 300 gets 44 / 255 ≈ 0.173, while green and blue stay 0 from
    // the initialiser and alpha is set to 1.
    record[16] = static_cast<float>(i % 256) / 255.0f;
    record[19] = 1.0f;
    // Writes 80 bytes at the start of each 256-byte slot; the rest of the slot is not written.
    std::memcpy(data + static_cast<std::size_t>(i) * CONSTANT_STRIDE, record, sizeof(record));
  }
}

void BM_D3D12StandInDraws(benchmark::State& state) {
  // The queue objects are made once; the root signature, pipeline, target and buffers below are
  // also built before the timed loop.
  bench::StandInQueue gpu_queue;
  if (!gpu_queue.Create()) {
    state.SkipWithError("no device");
    return;
  }
  ID3D12Device* device = gpu_queue.device;
  ID3D12GraphicsCommandList* list = gpu_queue.list;

  D3D12_ROOT_PARAMETER parameter{};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  // A root descriptor at shader register 0 in space 0; the signature has this one parameter and no
  // static samplers.
  parameter.Descriptor = {0, 0};
  // The input-assembler flag lets the pipeline use the position input layout below.
  D3D12_ROOT_SIGNATURE_DESC root_desc{1, &parameter, 0, nullptr,
                                      D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  ID3DBlob* blob = nullptr;
  // The serialised blob is needed only to create the signature and is released right after.
  D3D12SerializeRootSignature(&root_desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, nullptr);
  ID3D12RootSignature* root_signature = nullptr;
  device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                              IID_PPV_ARGS(&root_signature));
  blob->Release();

  // One per-vertex float3 position in slot 0 at offset 0, matching the 12-byte vertex stride.
  D3D12_INPUT_ELEMENT_DESC position{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT,
                                    0,          0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                                    0};
  // Zero-initialised, so depth testing, stencil and blending stay off unless set below.
  D3D12_GRAPHICS_PIPELINE_STATE_DESC pso_desc{};
  pso_desc.pRootSignature = root_signature;
  // The same shader arrays also build the Vulkan pipeline.
  pso_desc.VS = {g_test_triangle_vs, sizeof(g_test_triangle_vs)};
  pso_desc.PS = {g_test_triangle_ps, sizeof(g_test_triangle_ps)};
  // Only the write mask is set, enabling all four channels.
  pso_desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  // All samples enabled.
  pso_desc.SampleMask = 0xFFFFFFFF;
  pso_desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  // No culling, so the triangle draws whatever its winding; the Vulkan pipeline leaves cullMode at
  // zero, which is none, to match.
  pso_desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  pso_desc.RasterizerState.DepthClipEnable = TRUE;
  pso_desc.InputLayout = {&position, 1};
  pso_desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  pso_desc.NumRenderTargets = 1;
  // Matches the target's format and the Vulkan path's VK_FORMAT_R8G8B8A8_UNORM.
  pso_desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
  pso_desc.SampleDesc = {1, 0};
  ID3D12PipelineState* pso = nullptr;
  device->CreateGraphicsPipelineState(&pso_desc, IID_PPV_ARGS(&pso));

  const CD3DX12_HEAP_PROPERTIES default_heap(D3D12_HEAP_TYPE_DEFAULT);
  const CD3DX12_HEAP_PROPERTIES upload_heap(D3D12_HEAP_TYPE_UPLOAD);
  auto target_desc = CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_R8G8B8A8_UNORM, SIZE, SIZE, 1, 1,
                                                  D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  ID3D12Resource* target = nullptr;
  // Created in RENDER_TARGET state and never moved out of it, so the timed loop needs no barrier.
  device->CreateCommittedResource(&default_heap, D3D12_HEAP_FLAG_NONE, &target_desc,
                                  D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr,
                                  IID_PPV_ARGS(&target));
  // A single RTV slot, CPU-only, with no shader-visible flag.
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1,
                                       D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ID3D12DescriptorHeap* rtv_heap = nullptr;
  device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&rtv_heap));
  D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtv_heap->GetCPUDescriptorHandleForHeapStart();
  // A null view description gives a view of the whole texture in its own format.
  device->CreateRenderTargetView(target, nullptr, rtv);

  auto vertex_desc = CD3DX12_RESOURCE_DESC::Buffer(sizeof(TRIANGLE));
  // 10,000 × 256 = 2,560,000 bytes, one slot per draw.
  auto constant_desc = CD3DX12_RESOURCE_DESC::Buffer(DRAWS * CONSTANT_STRIDE);
  ID3D12Resource* vertices = nullptr;
  ID3D12Resource* constants = nullptr;
  // Both buffers live in the upload heap, so the GPU reads them from memory the CPU wrote
  // directly.
  device->CreateCommittedResource(&upload_heap, D3D12_HEAP_FLAG_NONE, &vertex_desc,
                                  D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                  IID_PPV_ARGS(&vertices));
  device->CreateCommittedResource(&upload_heap, D3D12_HEAP_FLAG_NONE, &constant_desc,
                                  D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                  IID_PPV_ARGS(&constants));
  // Any failed creation skips the benchmark before the timed loop.
  if (!root_signature || !pso || !target || !vertices || !constants) {
    state.SkipWithError("set-up failed");
    return;
  }
  void* mapped = nullptr;
  // Both buffers stay mapped for the whole run; mapped is reused for the second buffer.
  vertices->Map(0, nullptr, &mapped);
  std::memcpy(mapped, TRIANGLE, sizeof(TRIANGLE));
  constants->Map(0, nullptr, &mapped);
  FillConstants(static_cast<std::uint8_t*>(mapped));
  // The whole 36-byte buffer with a 12-byte stride.
  const D3D12_VERTEX_BUFFER_VIEW vertex_view{vertices->GetGPUVirtualAddress(), sizeof(TRIANGLE),
                                             12};
  const D3D12_GPU_VIRTUAL_ADDRESS constant_base = constants->GetGPUVirtualAddress();
  // Covers the 64 × 64 target with depth 0..1.
  const D3D12_VIEWPORT viewport{0, 0, SIZE, SIZE, 0, 1};
  const D3D12_RECT scissor{0, 0, SIZE, SIZE};

  for (auto _ : state) {
    // Begin resets allocator and list, so all of the state below is set again every iteration.
    gpu_queue.Begin();
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    list->SetGraphicsRootSignature(root_signature);
    list->SetPipelineState(pso);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->IASetVertexBuffers(0, 1, &vertex_view);
    for (UINT i = 0; i < DRAWS; ++i) {
      // Only the constant-buffer address changes per draw: draw i reads i × 256 bytes in, so draw
      // 2 reads offset 512.
      list->SetGraphicsRootConstantBufferView(0, constant_base + i * CONSTANT_STRIDE);
      list->DrawInstanced(3, 1, 0, 0);
    }
    // Waits for the GPU, so each iteration's time includes running the draws.
    gpu_queue.SubmitAndWait();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DRAWS);

  // Released after the loop; every iteration waited for its work, so none is pending.
  constants->Release();
  vertices->Release();
  rtv_heap->Release();
  target->Release();
  pso->Release();
  root_signature->Release();
}
BENCHMARK(BM_D3D12StandInDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The same in Vulkan ----

struct VulkanDraws {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  // Index of the queue family used for the queue and the command pool.
  uint32_t family = 0;
  // vkCmdPushDescriptorSetKHR, fetched from the device because it belongs to an extension.
  PFN_vkCmdPushDescriptorSetKHR push = nullptr;
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkBuffer vertices = VK_NULL_HANDLE;
  VkBuffer constants = VK_NULL_HANDLE;
  // Every allocation made by Bind, freed by the destructor after the objects bound to it are
  // destroyed.
  std::vector<VkDeviceMemory> memory;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;

  // Returns false at the first failing step, leaving what was already made for the destructor.
  bool Create();
  ~VulkanDraws();
  VkDeviceMemory Bind(VkMemoryRequirements requirements, VkMemoryPropertyFlags flags);
};

// Allocates requirements.size bytes from the first memory type allowed by
// requirements.memoryTypeBits that has every bit of flags, with flags 0 matching the first allowed
// type; returns VK_NULL_HANDLE if no type fits or allocation fails, and the caller binds the
// memory itself.
VkDeviceMemory VulkanDraws::Bind(VkMemoryRequirements requirements, VkMemoryPropertyFlags flags) {
  VkPhysicalDeviceMemoryProperties properties;
  vkGetPhysicalDeviceMemoryProperties(physical, &properties);
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    if ((requirements.memoryTypeBits & (1u << i)) &&
        (properties.memoryTypes[i].propertyFlags & flags) == flags) {
      VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
      info.allocationSize = requirements.size;
      info.memoryTypeIndex = i;
      VkDeviceMemory memory_object = VK_NULL_HANDLE;
      // break leaves the loop and falls through to the null return instead of trying a later type.
      if (vkAllocateMemory(device, &info, nullptr, &memory_object) != VK_SUCCESS) break;
      memory.push_back(memory_object);
      return memory_object;
    }
  }
  return VK_NULL_HANDLE;
}

bool VulkanDraws::Create() {
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  instance_info.pApplicationInfo = &app;
  if (vkCreateInstance(&instance_info, nullptr, &instance) != VK_SUCCESS) return false;
  uint32_t count = 1;
  // count 1 takes the first device; VK_INCOMPLETE is positive, so having more devices does not
  // fail the call.
  if (vkEnumeratePhysicalDevices(instance, &count, &physical) < 0 || count == 0) return false;
  // count is reused: this query overwrites it with the number of queue families.
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
  // Stops at the first family with graphics support.
  for (family = 0; family < count; ++family) {
    if (families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) break;
  }
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  // The push-descriptor extension supplies the per-draw descriptor writes used in the loop.
  const char* extensions[] = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  // Dynamic rendering replaces render passes, and synchronization2 allows vkCmdPipelineBarrier2 in
  // the loop.
  v13.dynamicRendering = VK_TRUE;
  v13.synchronization2 = VK_TRUE;
  VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  device_info.pNext = &v13;
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  device_info.enabledExtensionCount = 1;
  device_info.ppEnabledExtensionNames = extensions;
  if (vkCreateDevice(physical, &device_info, nullptr, &device) != VK_SUCCESS) return false;
  vkGetDeviceQueue(device, family, 0, &queue);
  // Looked up after device creation since it belongs to an enabled device extension.
  push = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
      vkGetDeviceProcAddr(device, "vkCmdPushDescriptorSetKHR"));

  VkImageCreateInfo image_info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image_info.imageType = VK_IMAGE_TYPE_2D;
  image_info.format = VK_FORMAT_R8G8B8A8_UNORM;
  image_info.extent = {SIZE, SIZE, 1};
  image_info.mipLevels = 1;
  image_info.arrayLayers = 1;
  image_info.samples = VK_SAMPLE_COUNT_1_BIT;
  // Used only as a colour attachment and never read back.
  image_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (vkCreateImage(device, &image_info, nullptr, &image) != VK_SUCCESS) return false;
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device, image, &requirements);
  // Flags 0: any memory type the image allows.
  VkDeviceMemory image_memory = Bind(requirements, 0);
  if (!image_memory || vkBindImageMemory(device, image, image_memory, 0) != VK_SUCCESS) {
    return false;
  }
  VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view_info.image = image;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (vkCreateImageView(device, &view_info, nullptr, &view) != VK_SUCCESS) return false;

  const VkMemoryPropertyFlags host =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // Loops over the two buffers as (member pointer, size, usage) triples, so one body creates,
  // binds, maps and fills each.
  for (auto [buffer, size, usage] :
       {std::tuple{&vertices, VkDeviceSize{sizeof(TRIANGLE)}, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
        std::tuple{&constants, VkDeviceSize{DRAWS * CONSTANT_STRIDE},
                   VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT}}) {
    VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer_info.size = size;
    buffer_info.usage = usage;
    if (vkCreateBuffer(device, &buffer_info, nullptr, buffer) != VK_SUCCESS) return false;
    vkGetBufferMemoryRequirements(device, *buffer, &requirements);
    // Host-visible and coherent, so the CPU writes below reach the GPU with no flush; the mapping
    // is kept for the object's life.
    VkDeviceMemory buffer_memory = Bind(requirements, host);
    if (!buffer_memory || vkBindBufferMemory(device, *buffer, buffer_memory, 0) != VK_SUCCESS) {
      return false;
    }
    void* mapped = nullptr;
    vkMapMemory(device, buffer_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    // Tells the two buffers apart by their member address.
    if (buffer == &vertices) {
      std::memcpy(mapped, TRIANGLE, sizeof(TRIANGLE));
    } else {
      FillConstants(static_cast<std::uint8_t*>(mapped));
    }
  }

  // Binding 0, one uniform buffer, visible to both stages, like the D3D12 path's root
  // constant-buffer view.
  VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                       VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                       nullptr};
  VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  // A push-descriptor layout: no sets are allocated, and each draw writes its binding into the
  // command buffer instead.
  set_info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  set_info.bindingCount = 1;
  set_info.pBindings = &binding;
  if (vkCreateDescriptorSetLayout(device, &set_info, nullptr, &set_layout) != VK_SUCCESS) {
    return false;
  }
  VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &set_layout;
  if (vkCreatePipelineLayout(device, &layout_info, nullptr, &layout) != VK_SUCCESS) return false;

  VkShaderModule modules[2];
  const std::pair<const uint32_t*, size_t> code[2] = {
      {g_test_triangle_vs, sizeof(g_test_triangle_vs)},
      {g_test_triangle_ps, sizeof(g_test_triangle_ps)}};
  VkPipelineShaderStageCreateInfo stages[2]{};
  for (int i = 0; i < 2; ++i) {
    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module_info.codeSize = code[i].second;
    module_info.pCode = code[i].first;
    vkCreateShaderModule(device, &module_info, nullptr, &modules[i]);
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[i].module = modules[i];
    // Both stages enter at main.
    stages[i].pName = "main";
  }
  // Stride 0 here is replaced at bind time because VERTEX_INPUT_BINDING_STRIDE is dynamic; the
  // loop passes 12.
  VkVertexInputBindingDescription input_binding{0, 0, VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
  VkPipelineVertexInputStateCreateInfo vertex{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertex.vertexBindingDescriptionCount = 1;
  vertex.pVertexBindingDescriptions = &input_binding;
  vertex.vertexAttributeDescriptionCount = 1;
  vertex.pVertexAttributeDescriptions = &attribute;
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  // Counts stay zero: with VIEWPORT_WITH_COUNT and SCISSOR_WITH_COUNT dynamic, viewports and
  // scissors come from the command buffer.
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  VkPipelineRasterizationStateCreateInfo raster{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  // 1.0 is the width required when wide lines are not in use; fill mode and no culling come from
  // the zero initialiser, matching the D3D12 rasteriser state.
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Zero-initialised, so depth and stencil tests are off.
  VkPipelineDepthStencilStateCreateInfo depth{
      VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  VkPipelineColorBlendAttachmentState blend_attachment{};
  // The R, G, B and A bits: all channels written with blending off, as in the D3D12 pipeline.
  blend_attachment.colorWriteMask = 0xF;
  VkPipelineColorBlendStateCreateInfo blend{
      VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = 1;
  blend.pAttachments = &blend_attachment;
  const VkDynamicState dynamic_states[] = {
      VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT, VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT,
      VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  // Matches the four entries above.
  dynamic.dynamicStateCount = 4;
  dynamic.pDynamicStates = dynamic_states;
  const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
  // With dynamic rendering the colour format is named here instead of in a render pass, and it
  // must match the image.
  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &format;
  VkGraphicsPipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  pipeline_info.pNext = &rendering;
  pipeline_info.stageCount = 2;
  pipeline_info.pStages = stages;
  pipeline_info.pVertexInputState = &vertex;
  pipeline_info.pInputAssemblyState = &assembly;
  pipeline_info.pViewportState = &viewport;
  pipeline_info.pRasterizationState = &raster;
  pipeline_info.pMultisampleState = &multisample;
  pipeline_info.pDepthStencilState = &depth;
  pipeline_info.pColorBlendState = &blend;
  pipeline_info.pDynamicState = &dynamic;
  pipeline_info.layout = layout;
  VkResult made =
      vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline);
  // The modules are not needed once the pipeline exists, so they are destroyed whether creation
  // succeeded or not.
  for (VkShaderModule m : modules) vkDestroyShaderModule(device, m, nullptr);
  if (made != VK_SUCCESS) return false;

  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // No flags: the loop resets the whole pool rather than the command buffer.
  pool_info.queueFamilyIndex = family;
  if (vkCreateCommandPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return false;
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(device, &alloc, &cmd) != VK_SUCCESS) return false;
  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  // Created unsignalled, so the first wait only returns after the first submit signals it.
  return vkCreateFence(device, &fence_info, nullptr, &fence) == VK_SUCCESS;
}

VulkanDraws::~VulkanDraws() {
  if (device != VK_NULL_HANDLE) {
    // Waits for any pending GPU work before destroying objects it may use.
    vkDeviceWaitIdle(device);
    // Each handle is checked because Create may have stopped early.
    if (fence) vkDestroyFence(device, fence, nullptr);
    if (pool) vkDestroyCommandPool(device, pool, nullptr);
    if (pipeline) vkDestroyPipeline(device, pipeline, nullptr);
    if (layout) vkDestroyPipelineLayout(device, layout, nullptr);
    if (set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    if (vertices) vkDestroyBuffer(device, vertices, nullptr);
    if (constants) vkDestroyBuffer(device, constants, nullptr);
    if (view) vkDestroyImageView(device, view, nullptr);
    if (image) vkDestroyImage(device, image, nullptr);
    // Memory is freed only after the image and buffers bound to it are gone.
    for (VkDeviceMemory m : memory) vkFreeMemory(device, m, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

void BM_VulkanDraws(benchmark::State& state) {
  VulkanDraws v;
  if (!v.Create()) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  // y starts at 64 with height −64, flipping Vulkan's downward y so clip space points up as it
  // does through the D3D12 viewport.
  const VkViewport viewport{0, SIZE, SIZE, -static_cast<float>(SIZE), 0, 1};
  const VkRect2D scissor{{0, 0}, {SIZE, SIZE}};
  for (auto _ : state) {
    vkResetCommandPool(v.device, v.pool, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(v.cmd, &begin);
    // Moves the image from UNDEFINED to GENERAL every iteration before rendering; with no source
    // stages it only orders against the colour writes that follow.
    VkImageMemoryBarrier2 layout{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    layout.dstStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    layout.dstAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    layout.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    layout.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    layout.srcQueueFamilyIndex = layout.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    layout.image = v.image;
    layout.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &layout;
    vkCmdPipelineBarrier2(v.cmd, &dependency);
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = v.view;
    color.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    // Loads and stores the attachment with no clear, as the D3D12 path sets the target without
    // clearing it.
    color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = scissor;
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(v.cmd, &rendering);
    vkCmdBindPipeline(v.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, v.pipeline);
    vkCmdSetViewportWithCount(v.cmd, 1, &viewport);
    vkCmdSetScissorWithCount(v.cmd, 1, &scissor);
    vkCmdSetPrimitiveTopology(v.cmd, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    // Binds the 36-byte vertex buffer with stride 12, the dynamic stride the pipeline left open.
    const VkDeviceSize offset = 0, size = sizeof(TRIANGLE), stride = 12;
    vkCmdBindVertexBuffers2(v.cmd, 0, 1, &v.vertices, &offset, &size, &stride);
    for (UINT i = 0; i < DRAWS; ++i) {
      // Draw i's 256-byte record starts at i × 256, so draw 3 reads offset 768, the same slot the
      // D3D12 path binds.
      VkDescriptorBufferInfo buffer{v.constants, VkDeviceSize{i} * CONSTANT_STRIDE,
                                    CONSTANT_STRIDE};
      VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      write.dstBinding = 0;
      write.descriptorCount = 1;
      write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      write.pBufferInfo = &buffer;
      // Pushes the single descriptor into set 0 of the layout for the next draw; no descriptor set
      // or pool is involved.
      v.push(v.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, v.layout, 0, 1, &write);
      vkCmdDraw(v.cmd, 3, 1, 0, 0);
    }
    vkCmdEndRendering(v.cmd);
    vkEndCommandBuffer(v.cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &v.cmd;
    vkQueueSubmit(v.queue, 1, &submit, v.fence);
    // Waits with no timeout so the GPU's work is timed; the reset lets the next submit signal the
    // fence again.
    vkWaitForFences(v.device, 1, &v.fence, VK_TRUE, UINT64_MAX);
    vkResetFences(v.device, 1, &v.fence);
  }
  // Items are draws: 10,000 per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DRAWS);
}
// Wall time in milliseconds, with GPU work and waits included.
BENCHMARK(BM_VulkanDraws)->Unit(benchmark::kMillisecond)->UseRealTime();
// Pairs the D3D12 draws with this Vulkan peer for the ratio printed when the run ends.
BENCHMARK_PEER(BM_D3D12StandInDraws, BM_VulkanDraws);

}  // namespace
