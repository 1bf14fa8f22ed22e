// What the renderer's start-up makes: its constant buffers and their view,
// the white texture for unbound slots, the render resolution it picks, and
// the culling of its renderable list: the fallbacks, and frustum culling
// through the octree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/rendering/camera.h"
#include "components/rendering/renderable.h"
#include "core/rendering/buffer_manager.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/renderer.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/renderer/support/renderer_engine.h"

namespace brisnel {

// The renderer's list of renderables: attaching a `Renderable` only queues
// it, and nothing in the engine moves the queue into the list.
class RendererTestAccess {
 public:
  // Appends every queued renderable in queue order and empties the queue, so calling it twice
  // lists no renderable twice.
  static void ListQueuedRenderables(Renderer& renderer) {
    for (Renderable* renderable : renderer.pending_additions_) {
      renderer.renderables_.push_back(renderable);
    }
    renderer.pending_additions_.clear();
  }
};

}  // namespace brisnel

namespace {

using brisnel::Renderable;
using brisnel::Renderer;
using brisnel::RendererTestAccess;
using brisnel::Vector3;
using renderer_test::RendererEngine;

// Each element size is its record rounded up to the 256-byte alignment a D3D12 constant buffer
// view needs. The pass record goes from 432 to 512 bytes, the object record from 192 to 256, and
// the material record from 160 to 256.
TEST(RendererStartupTest, ConstantBuffersHaveTheirElementSizes) {
  RendererEngine engine;
  Renderer* renderer = brisnel::GetRenderer();
  ASSERT_NE(renderer->GetPassConstants(), nullptr);
  ASSERT_NE(renderer->GetObjectConstants()->GetResource(), nullptr);
  EXPECT_EQ(renderer->GetPassConstants()->GetElementByteSize(), 512u);
  EXPECT_EQ(renderer->GetObjectConstants()->GetElementByteSize(), 256u);
  EXPECT_EQ(renderer->GetMaterialConstants()->GetElementByteSize(), 256u);
  // The object and material buffers hold 1024 elements, one per draw slot: 1024 × 256 = 262144
  // bytes.
  EXPECT_EQ(renderer->GetObjectConstants()->GetResource()->GetDesc().Width, 1024u * 256u);
  EXPECT_EQ(renderer->GetMaterialConstants()->GetResource()->GetDesc().Width, 1024u * 256u);
  // Element 1023 starts 1023 × 256 = 261888 bytes after element 0, so elements are packed back to
  // back with no gap.
  EXPECT_EQ(renderer->GetObjectConstants()->GetGPUVirtualAddress(1023),
            renderer->GetObjectConstants()->GetGPUVirtualAddress(0) + 261888u);
  // The interface size stays 1280 by 720 until set.
  EXPECT_EQ(renderer->GetWidth(), 1280);
  EXPECT_EQ(renderer->GetHeight(), 720);
  renderer->SetResolution(1920, 1080);
  EXPECT_EQ(renderer->GetWidth(), 1920);
  EXPECT_EQ(renderer->GetHeight(), 1080);
}

// The default texture stands in for unbound slots. It is a single texel with all four channels at
// 255. It also has a shader descriptor index and a non-null handle to bind it by.
TEST(RendererStartupTest, UnboundTextureSlotsReadOneWhiteTexel) {
  RendererEngine engine;
  brisnel::Texture* white = brisnel::GetRenderer()->GetDefaultTexture();
  ASSERT_NE(white, nullptr);
  ASSERT_NE(white->GetResource(), nullptr);
  EXPECT_GE(white->GetDescriptorIndex(), 0);
  EXPECT_NE(brisnel::GetRenderer()->GetDefaultTextureHandle().ptr, 0u);
  const std::vector<std::uint8_t> texels = gpu_test::ReadTexture(white->GetResource(), 4);
  EXPECT_EQ(texels, (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(RendererStartupTest, RenderResolutionOutsideTheListTakesTheFirstEntry) {
  RendererEngine engine;
  brisnel::GetRuntimeSettings().render_resolution = 5;
  brisnel::Resolution chosen = Renderer::GetRenderResolution();
  EXPECT_EQ(chosen.width, 1280);
  EXPECT_EQ(chosen.height, 720);

  // The largest 32-bit value is far past the list, so the first entry is used and the rejected
  // value is logged.
  brisnel::GetRuntimeSettings().render_resolution = 4294967295u;
  ::testing::internal::CaptureStdout();
  chosen = Renderer::GetRenderResolution();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(chosen.width, brisnel::RESOLUTIONS[0].width);
  EXPECT_EQ(chosen.height, brisnel::RESOLUTIONS[0].height);
  EXPECT_EQ(out, "DEBUG LOG: Render resolution 4294967295 is not in the list; using the first\n");
}

// Two renderables in the renderer's list. Their bounds stay where a
// renderable's bounds start, around the origin, wherever their nodes are.
std::vector<Renderable*> ListTwoRenderables(RendererEngine& engine) {
  // The nodes sit at x = 0 and x = 40. The queue is moved into the list at once, so the list keeps
  // this order.
  std::vector<Renderable*> listed;
  for (float x : {0.0f, 40.0f}) {
    listed.push_back(engine.AddNode(Vector3(x, 0, 0))->AddComponent<Renderable>());
  }
  RendererTestAccess::ListQueuedRenderables(*brisnel::GetRenderer());
  return listed;
}

// A camera that frustum culling would leave nothing to: it stands in front of
// the renderables' bounds and looks away from them.
brisnel::Camera* AddCameraLookingAway(RendererEngine& engine) {
  // With no turn the camera looks down +z, so bounds around the origin lie behind it at z = 10.
  brisnel::Camera* camera = engine.AddNode(Vector3(0, 0, 10))->AddComponent<brisnel::Camera>();
  camera->SetFieldOfView(1.0471979f);
  camera->Update();
  return camera;
}

// CullRenderables replaces the whole out list. It returns the full list with no camera, with a
// camera but no octree, and with culling switched off. It culls only when a camera, an octree and
// the setting are all present.
TEST(RendererStartupTest, CullingWithoutAnOctreeOrCameraGivesTheWholeList) {
  RendererEngine engine;
  Renderer* renderer = brisnel::GetRenderer();
  const std::vector<Renderable*> listed = ListTwoRenderables(engine);
  // The second renderable queued is at index 1, since the list keeps attach order.
  ASSERT_EQ(renderer->GetRenderableIndex(listed[1]), 1);
  // What the out list held before is dropped.
  std::vector<Renderable*> out(3, nullptr);
  // No camera, no octree.
  renderer->CullRenderables(out);
  EXPECT_EQ(out, listed);
  AddCameraLookingAway(engine);
  out.assign(2, nullptr);
  renderer->CullRenderables(out);
  EXPECT_EQ(out, listed);
  // BuildOctree may be called twice; culling afterwards behaves as after one build.
  renderer->BuildOctree();
  ASSERT_NE(renderer->GetOctree(), nullptr);
  renderer->BuildOctree();
  // Culling switched off in the settings.
  brisnel::GetRuntimeSettings().frustum_culling = false;
  out.assign(2, nullptr);
  renderer->CullRenderables(out);
  EXPECT_EQ(out, listed);
  // Switched on, the octree finds nothing in front of this camera.
  brisnel::GetRuntimeSettings().frustum_culling = true;
  out.assign(2, nullptr);
  renderer->CullRenderables(out);
  EXPECT_TRUE(out.empty());
}

// Frustum culling through the octree: the renderables' bounds (a box of half
// size 1 at the origin) against the frustum of a camera (60 degrees high,
// 16:9, near 1, far 200) placed around them.
TEST(RendererStartupTest, FrustumCullingKeepsWhatTheCameraSeesThroughTheOctree) {
  // Both renderables share the same bounds around the origin, so every case keeps both or neither.
  RendererEngine engine;
  Renderer* renderer = brisnel::GetRenderer();
  const std::vector<Renderable*> listed = ListTwoRenderables(engine);
  brisnel::Camera* camera = AddCameraLookingAway(engine);
  brisnel::SGNode* eye = camera->GetNode();
  renderer->BuildOctree();
  ASSERT_TRUE(brisnel::GetRuntimeSettings().frustum_culling);

  struct Case {
    const char* name;
    Vector3 position;
    Vector3 rotation_degrees;
    bool kept;
  };
  // The view reaches d × 0.577 up and d × 1.026 sideways at distance d. From (9, 0, -10) the box's
  // near side is 9 away and its nearest edge 8 to the side, inside 9.2. From x = 30 it is 29 to
  // the side, and from y = 20 the top is 19 up, both outside. At z = -198 the near side is 197
  // away, inside the far plane of 200; at z = -202 it is 201 away, outside.
  const Case cases[] = {
      {"in front", Vector3(0, 0, -10), Vector3(0, 0, 0), true},
      {"in front, turned round", Vector3(0, 0, 10), Vector3(0, 180, 0), true},
      {"in front, turned right", Vector3(-10, 0, 0), Vector3(0, 90, 0), true},
      {"at the edge of the view", Vector3(9, 0, -10), Vector3(0, 0, 0), true},
      {"just inside the far plane", Vector3(0, 0, -198), Vector3(0, 0, 0), true},
      {"behind", Vector3(0, 0, 10), Vector3(0, 0, 0), false},
      {"beside", Vector3(30, 0, -10), Vector3(0, 0, 0), false},
      {"beside, turned right", Vector3(0, 0, -10), Vector3(0, 90, 0), false},
      {"above", Vector3(0, 20, -10), Vector3(0, 0, 0), false},
      {"beyond the far plane", Vector3(0, 0, -202), Vector3(0, 0, 0), false},
  };
  // A 90 degree turn about y points the camera from +z to +x, and a 180 degree turn points it to
  // -z. The turned cases therefore look at the origin from its left and from behind, or past it
  // from in front.
  for (const Case& c : cases) {
    eye->SetPosition(c.position);
    eye->SetRotationDegrees(c.rotation_degrees);
    // The camera is updated after each move, so the cull below uses this pose.
    camera->Update();
    // The out list starts with one stale entry, which the cull's result replaces.
    std::vector<Renderable*> out(1, nullptr);
    renderer->CullRenderables(out);
    EXPECT_EQ(out, c.kept ? listed : std::vector<Renderable*>()) << c.name;
  }
}

// The engine is built with the index of 1920 by 1080 in RESOLUTIONS, which this search needs that
// entry to have.
TEST(RendererStartupTest, SwapChainAndDepthBufferTakeTheRenderResolution) {
  // 1920 by 1080 while the interface size stays 1280 by 720.
  std::uint32_t index = 0;
  while (brisnel::RESOLUTIONS[index].width != 1920 || brisnel::RESOLUTIONS[index].height != 1080) {
    ++index;
  }
  RendererEngine engine(index);
  Renderer* renderer = brisnel::GetRenderer();
  EXPECT_EQ(renderer->GetSwapChain().GetWidth(), 1920u);
  EXPECT_EQ(renderer->GetSwapChain().GetHeight(), 1080u);
  // There are two back buffers in an 8-bit RGBA format. The depth buffer is a 32-bit float cleared
  // to 1, the far end for the scene state's LESS depth test.
  EXPECT_EQ(renderer->GetSwapChain().GetBufferCount(), 2u);
  EXPECT_EQ(renderer->GetSwapChain().GetCurrentBackBuffer().GetFormat(),
            DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(renderer->GetDepthBuffer().GetWidth(), 1920u);
  EXPECT_EQ(renderer->GetDepthBuffer().GetHeight(), 1080u);
  EXPECT_EQ(renderer->GetDepthBuffer().GetFormat(), DXGI_FORMAT_D32_FLOAT);
  EXPECT_EQ(renderer->GetDepthBuffer().GetClearDepth(), 1.0f);
  EXPECT_EQ(renderer->GetWidth(), 1280);
  EXPECT_EQ(renderer->GetHeight(), 720);
  // The light buffer holds 64 records.
  brisnel::StructuredBuffer& lights =
      brisnel::BufferManager::GetStructuredBuffer(brisnel::StructuredBufferTypeLight);
  // The buffer has 64 elements of 112 bytes, the size of one light record.
  EXPECT_EQ(lights.GetElementCount(), 64u);
  EXPECT_EQ(lights.GetElementSize(), 112u);
}

// GraphicsPSO::Get returns the same cached object for a name each time. The empty name, never
// finalized, gives an object without a pipeline.
TEST(RendererStartupTest, ScenePipelineStatesAreCachedAndFinalized) {
  RendererEngine engine;
  brisnel::GraphicsPSO& renderable = brisnel::GraphicsPSO::Get("default_renderable_draw");
  brisnel::GraphicsPSO& debug = brisnel::GraphicsPSO::Get("default_debug");
  ASSERT_NE(renderable.GetPSO(), nullptr);
  ASSERT_NE(debug.GetPSO(), nullptr);
  EXPECT_EQ(&brisnel::GraphicsPSO::Get("default_renderable_draw"), &renderable);
  EXPECT_EQ(brisnel::GraphicsPSO::Get("").GetPSO(), nullptr);

  // The scene state culls back faces, takes clockwise faces as front faces, blends, and writes
  // depth with LESS. The debug state draws lines with counter-clockwise front faces and no
  // blending.
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC& scene = renderable.GetDesc();
  EXPECT_EQ(scene.RasterizerState.CullMode, D3D12_CULL_MODE_BACK);
  EXPECT_FALSE(scene.RasterizerState.FrontCounterClockwise);
  EXPECT_TRUE(scene.BlendState.RenderTarget[0].BlendEnable);
  EXPECT_EQ(scene.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_LESS);
  EXPECT_EQ(scene.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(scene.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  EXPECT_EQ(scene.InputLayout.NumElements, 6u);
  EXPECT_EQ(scene.DSVFormat, DXGI_FORMAT_D32_FLOAT);
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC& lines = debug.GetDesc();
  EXPECT_TRUE(lines.RasterizerState.FrontCounterClockwise);
  EXPECT_FALSE(lines.BlendState.RenderTarget[0].BlendEnable);
  EXPECT_EQ(lines.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
}

// Parameters 0 to 2 are root CBVs at b0 to b2, and parameter 3 is a root SRV at t8. Parameters 4
// to 11 are each a one-descriptor SRV table at t(i - 4), so parameter 7 reads t3.
TEST(RendererStartupTest, DefaultRootSignatureMapsParametersToRegisters) {
  RendererEngine engine;
  const brisnel::RootSignature& signature = brisnel::default_root_signature;
  ASSERT_TRUE(signature.IsFinalized());
  ASSERT_NE(signature.GetSignature(), nullptr);
  ASSERT_EQ(signature.GetParameterCount(), 12u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(signature[i]().ParameterType, D3D12_ROOT_PARAMETER_TYPE_CBV);
    EXPECT_EQ(signature[i]().Descriptor.ShaderRegister, i);
  }
  EXPECT_EQ(signature[3]().ParameterType, D3D12_ROOT_PARAMETER_TYPE_SRV);
  EXPECT_EQ(signature[3]().Descriptor.ShaderRegister, 8u);
  for (std::uint32_t i = 4; i < 12; ++i) {
    const D3D12_ROOT_PARAMETER& parameter = signature[i]();
    ASSERT_EQ(parameter.ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
    ASSERT_EQ(parameter.DescriptorTable.NumDescriptorRanges, 1u);
    EXPECT_EQ(parameter.DescriptorTable.pDescriptorRanges[0].RangeType,
              D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    EXPECT_EQ(parameter.DescriptorTable.pDescriptorRanges[0].NumDescriptors, 1u);
    EXPECT_EQ(parameter.DescriptorTable.pDescriptorRanges[0].BaseShaderRegister, i - 4);
  }
  // There are six static samplers at s0 to s5, with point, linear and anisotropic filtering in
  // pairs. The even register of each pair wraps in U and the odd one clamps, so s3 is linear and
  // clamps.
  ASSERT_EQ(signature.GetStaticSamplerCount(), 6u);
  const D3D12_FILTER filters[6] = {D3D12_FILTER_MIN_MAG_MIP_POINT,  D3D12_FILTER_MIN_MAG_MIP_POINT,
                                   D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_FILTER_MIN_MAG_MIP_LINEAR,
                                   D3D12_FILTER_ANISOTROPIC,        D3D12_FILTER_ANISOTROPIC};
  for (std::uint32_t i = 0; i < 6; ++i) {
    const D3D12_STATIC_SAMPLER_DESC& sampler = signature.GetStaticSampler(i);
    EXPECT_EQ(sampler.ShaderRegister, i);
    EXPECT_EQ(sampler.Filter, filters[i]);
    EXPECT_EQ(sampler.AddressU,
              i % 2 == 0 ? D3D12_TEXTURE_ADDRESS_MODE_WRAP : D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  }
  // The renderer's own sampler list also has six entries.
  EXPECT_EQ(brisnel::GetRenderer()->GetStaticSamplers().size(), 6u);
}

}  // namespace
