// Debug volumes drawn through one reused vertex buffer on lavapipe.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/rendering/color_buffer.h"
#include "core/rendering/debug_volume.h"
#include "core/rendering/depth_buffer.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/octree.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/renderer.h"
#include "core/rendering/root_signature.h"
#include "core/rendering/shader_constants.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/vertex.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/testing.h"
#include "shaders/debug_default_ps.h"
#include "shaders/debug_default_vs.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

using brisnel::DebugVolume;
using brisnel::DebugVolumeBuffer;
using DirectX::XMFLOAT3;
using DirectX::XMFLOAT4;

// Width and height of the square render target in pixels. The identity view-projection maps clip x
// from -1..1 across the 64 pixels, so x = -0.5 lands at pixel 16.
constexpr std::uint32_t SIZE = 64;

// One engine, root signature and line pipeline for the suite: pipeline
// states are finalised once per process.
class DebugVolumeGpuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new gpu_test::GpuEngine();
    // With no device the suite stops here, leaving the other statics null. Each test's SetUp then
    // fails on its ASSERT, and the deletes in TearDownTestSuite do nothing on null.
    if (engine_->device() == nullptr) return;
    root_signature_ = new brisnel::RootSignature();
    root_signature_->Reset(1, 0);
    (*root_signature_)[0].InitAsConstantBuffer(1);
    root_signature_->Finalize(L"DebugVolumeTestRootSignature",
                              D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    // The offsets step 12 bytes per float3, then 8 for the float2 UV, putting COLOR at 56. They
    // must match the Vertex layout that the buffer holds and that the test reads back.
    static const D3D12_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 24,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"BITANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 36,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"UV", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 48, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 56,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    brisnel::GraphicsPSO& pso = brisnel::GraphicsPSO::Get("debug_volume_test_lines");
    pso.SetRootSignature(*root_signature_);
    pso.SetVertexShader({g_debug_default_vs, sizeof(g_debug_default_vs)});
    pso.SetPixelShader({g_debug_default_ps, sizeof(g_debug_default_ps)});
    D3D12_BLEND_DESC blend{};
    // ONE/ZERO blending overwrites the target, so a drawn line reads back as exact red rather than
    // a blend with the clear colour.
    blend.RenderTarget[0].SrcBlend = D3D12_BLEND_ONE;
    blend.RenderTarget[0].DestBlend = D3D12_BLEND_ZERO;
    blend.RenderTarget[0].BlendOp = D3D12_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D12_BLEND_ZERO;
    blend.RenderTarget[0].BlendOpAlpha = D3D12_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    pso.SetBlendState(blend);
    // A zeroed depth-stencil description disables the depth test, which fits a target with no
    // depth format.
    pso.SetDepthStencilState(D3D12_DEPTH_STENCIL_DESC{});
    D3D12_RASTERIZER_DESC raster{};
    raster.FillMode = D3D12_FILL_MODE_SOLID;
    raster.CullMode = D3D12_CULL_MODE_NONE;
    raster.DepthClipEnable = TRUE;
    pso.SetRasterizerState(raster);
    // A line topology type, matching the LINELIST topology the draw log reports.
    pso.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
    pso.SetInputLayout(6, layout);
    pso.SetSampleMask(0xFFFFFFFF);
    pso.SetRenderTargetFormat(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_UNKNOWN);
    pso.Finalize();
    // One slot of pass constants, shared by every draw.
    pass_ = new brisnel::UploadBuffer<brisnel::PassConstants>(1, true);
    pass_->CopyData(0, brisnel::PassConstants{});  // identity view-projection
  }
  static void TearDownTestSuite() {
    delete pass_;
    pass_ = nullptr;
    // Freed in the reverse order of creation.
    delete root_signature_;
    root_signature_ = nullptr;
    delete engine_;
    engine_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(engine_->device(), nullptr);
    // A fresh target for every test, so no lines carry over between tests.
    target_.Create(L"DebugTarget", SIZE, SIZE, DXGI_FORMAT_R8G8B8A8_UNORM);
  }

  // One frame of volumes; returns what the list recorded.
  d3d12::testing::DrawLog DrawFrame(const std::vector<DebugVolume>& volumes) {
    // The order matters: transition to a render target, clear, bind the target, viewport, root
    // signature, pipeline and constants, then draw.
    brisnel::GraphicsContext& context = brisnel::GraphicsContext::Begin(L"DebugVolumes");
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_RENDER_TARGET, true);
    context.ClearColor(target_);
    const std::uint32_t rtv = target_.GetRTV();
    context.SetRenderTargets(1, &rtv);
    context.SetViewportAndScissor(0, 0, SIZE, SIZE);
    context.SetRootSignature(*root_signature_);
    context.SetPipelineState(brisnel::GraphicsPSO::Get("debug_volume_test_lines"));
    context.SetConstantBuffer(0, pass_->GetGPUVirtualAddress(0));
    buffer_.Draw(context, volumes);
    // The log is taken from the command list before Finish submits it.
    d3d12::testing::DrawLog log = d3d12::testing::RecordedDrawLog(context.GetCommandList());
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_GENERIC_READ);
    context.Finish(true);
    // 4 bytes per pixel, matching R8G8B8A8_UNORM.
    pixels_ = gpu_test::ReadTexture(target_.GetResource(), 4);
    // A second list returns the target to COMMON, so the next frame's first transition starts from
    // a known state.
    brisnel::GraphicsContext& reset = brisnel::GraphicsContext::Begin(L"DebugVolumesReset");
    reset.TransitionResource(target_, D3D12_RESOURCE_STATE_COMMON);
    reset.Finish(true);
    return log;
  }

  const std::uint8_t* Pixel(std::uint32_t x, std::uint32_t y) const {
    // Rows are stored one after another, 4 bytes per pixel: (16, 3) is at (3 × 64 + 16) × 4 = 832.
    return &pixels_[(y * SIZE + x) * 4];
  }

  static gpu_test::GpuEngine* engine_;
  static brisnel::RootSignature* root_signature_;
  static brisnel::UploadBuffer<brisnel::PassConstants>* pass_;
  // Cleared to transparent black, so alpha 255 at a pixel shows that something was drawn there.
  brisnel::ColorBuffer target_{0.0f, 0.0f, 0.0f, 0.0f};
  // Each test gets its own buffer, so each one starts at INITIAL_CAPACITY.
  DebugVolumeBuffer buffer_;
  std::vector<std::uint8_t> pixels_;
};

gpu_test::GpuEngine* DebugVolumeGpuTest::engine_ = nullptr;
brisnel::RootSignature* DebugVolumeGpuTest::root_signature_ = nullptr;
brisnel::UploadBuffer<brisnel::PassConstants>* DebugVolumeGpuTest::pass_ = nullptr;

TEST_F(DebugVolumeGpuTest, VolumesAreDrawnFromOneReusedBuffer) {
  const XMFLOAT4 red(1, 0, 0, 1);
  const std::vector<DebugVolume> volumes = {
      DebugVolume::CreateAxisAlignedBox(XMFLOAT3(0, 0, 0.5f), XMFLOAT3(1, 1, 0), red),
      DebugVolume::CreateLine(XMFLOAT3(-0.75f, 0.9f, 0.5f), XMFLOAT3(0.75f, 0.9f, 0.5f), red),
      DebugVolume::CreateSphere(XMFLOAT3(0, 0, 0.5f), 0.1f, red)};
  d3d12::testing::DrawLog log = DrawFrame(volumes);
  // One draw call per volume, all from the same buffer.
  EXPECT_EQ(log.draw_calls, 3);
  EXPECT_EQ(log.topology, D3D_PRIMITIVE_TOPOLOGY_LINELIST);
  EXPECT_EQ(buffer_.GetCapacity(), DebugVolumeBuffer::INITIAL_CAPACITY);

  // The points in order: the box's 19, then the line's 2, then the sphere's.
  std::vector<std::uint8_t> bytes = gpu_test::ReadBuffer(buffer_.GetVertices()->GetResource());
  // 141 points = 19 for the box + 2 for the line + 120 for the sphere, all fitting without growing
  // the buffer.
  ASSERT_GE(bytes.size(), 141 * sizeof(brisnel::Vertex));
  brisnel::Vertex v[141];
  std::memcpy(v, bytes.data(), sizeof(v));
  EXPECT_FLOAT_EQ(v[0].position.x, -0.5f);
  EXPECT_FLOAT_EQ(v[0].position.y, -0.5f);
  EXPECT_FLOAT_EQ(v[19].position.x, -0.75f);
  EXPECT_FLOAT_EQ(v[20].position.x, 0.75f);
  // The sphere's centre z is 0.5 and its radius 0.1, giving 0.6.
  EXPECT_FLOAT_EQ(v[21].position.z, 0.6f);  // the sphere's first point, (0, 0, r) off its centre
  // The last point belongs to the sphere, so it still carries the red colour.
  EXPECT_FLOAT_EQ(v[140].color.x, 1.0f);

  // Lines land where the identity view-projection puts them: the box's
  // edges at x = +-0.5 (pixels 16 and 48) and y = +-0.5.
  auto red_at = [&](std::uint32_t x, std::uint32_t y) {
    // Blue is not checked; red and green at full and zero, with full alpha, mark a line pixel.
    return Pixel(x, y)[0] == 255 && Pixel(x, y)[1] == 0 && Pixel(x, y)[3] == 255;
  };
  int left_edge = 0, top_line = 0;
  // A rasterised line at x = -0.5 can land on either side of pixel 16, hence columns 15 and 16. Of
  // the 24 rows checked, more than 20 must be red.
  for (std::uint32_t y = 20; y < 44; ++y) left_edge += red_at(15, y) || red_at(16, y);
  // The line at y = 0.9 falls near row (1 - 0.9) / 2 × 64 = 3.2, so rows 3 and 4 are checked. It
  // spans x -0.75..0.75, which is pixels 8..56, and 40 of the 44 columns checked must be red.
  for (std::uint32_t x = 10; x < 54; ++x) top_line += red_at(x, 3) || red_at(x, 4);
  EXPECT_GT(left_edge, 20);
  EXPECT_GT(top_line, 40);
  // Row 20 is clip y = 1 - 20/32 = 0.375: inside the box edge at 0.5 (row 16) and above the
  // sphere, which spans rows of about 28.8..35.2.
  EXPECT_FALSE(red_at(32, 20));  // between the box's edges and outside the sphere
}

TEST_F(DebugVolumeGpuTest, EveryFrameReusesTheBufferAndMakesNoViews) {
  const std::vector<DebugVolume> volumes = {
      DebugVolume::CreateSphere(XMFLOAT3(0, 0, 0.5f), 0.5f, XMFLOAT4(0, 1, 0, 1))};
  DrawFrame(volumes);
  ID3D12Resource* first_buffer = buffer_.GetVertices()->GetResource();
  // The descriptor count is taken after a first frame; later frames must add no shader views.
  const std::uint32_t views = brisnel::GetCbvSrvUavHeap()->GetAllocationCount();
  for (int frame = 0; frame < 20; ++frame) {
    // Volumes are built anew every frame, as the octree's debug drawing does.
    const std::vector<DebugVolume> fresh = {DebugVolume::CreateAxisAlignedBox(
        XMFLOAT3(0, 0, 0.5f), XMFLOAT3(1, 1, 0), XMFLOAT4(0, 1, 0, 1))};
    EXPECT_EQ(DrawFrame(fresh).draw_calls, 1);
  }
  // Twenty frames with newly built volumes still draw from the same resource.
  EXPECT_EQ(buffer_.GetVertices()->GetResource(), first_buffer);
  EXPECT_EQ(brisnel::GetCbvSrvUavHeap()->GetAllocationCount(), views);

  // A frame with more points than the buffer holds grows it once.
  std::vector<DebugVolume> many;
  for (int i = 0; i < 20; ++i) {
    many.push_back(
        DebugVolume::CreateSphere(XMFLOAT3(0, 0, 0.5f), 0.01f * i, XMFLOAT4(0, 1, 0, 1)));
  }
  // 20 spheres × 120 points = 2,400, and the buffer grows once, to four times its initial
  // capacity.
  EXPECT_EQ(DrawFrame(many).draw_calls, 20);  // 2,400 points
  EXPECT_EQ(buffer_.GetCapacity(), 4 * DebugVolumeBuffer::INITIAL_CAPACITY);
  // An empty list records no draws.
  EXPECT_EQ(DrawFrame({}).draw_calls, 0);
}

// A minimal item type that gives the octree nothing but its bounds.
struct Boxed {
  DirectX::BoundingBox bounds;
  DirectX::BoundingBox GetBounds() const { return bounds; }
};

TEST_F(DebugVolumeGpuTest, OctreeQueuesItsBoxesWithTheRenderer) {
  Boxed a{DirectX::BoundingBox(XMFLOAT3(100, 100, 100), XMFLOAT3(1, 1, 1))};
  Boxed b{DirectX::BoundingBox(XMFLOAT3(-100, -100, -100), XMFLOAT3(1, 1, 1))};
  // The two items sit in opposite octants of a root spanning -150..150, so the build makes the
  // root plus two child octants.
  brisnel::BasicOctree<Boxed> tree(DirectX::BoundingBox(XMFLOAT3(0, 0, 0), XMFLOAT3(150, 150, 150)),
                                   {&a, &b});
  tree.BuildTree();
  brisnel::Renderer* renderer = brisnel::GetRenderer();
  const std::size_t before = renderer->GetDebugVolumeCount();
  // DrawDebug queues one volume per node with the renderer rather than drawing itself, so the
  // renderer's count rises by 3.
  tree.DrawDebug(XMFLOAT4(0, 1, 0, 1));
  EXPECT_EQ(renderer->GetDebugVolumeCount(), before + 3);  // the root and two octants
}

}  // namespace
