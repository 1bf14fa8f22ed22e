// Drawing through the engine's root signature, pipeline state, graphics
// context and pixel buffers on lavapipe, checked pixel by pixel: the picture
// must land where Direct3D would put it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/rendering/color_buffer.h"
#include "core/rendering/depth_buffer.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/root_signature.h"
#include "core/rendering/upload_buffer.h"
#include "platform/d3d12/testing.h"
#include "platform/directxmath/directx_math.h"
#include "shaders/test/test_triangle_ps.h"
#include "shaders/test/test_triangle_vs.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

using brisnel::ColorBuffer;
using brisnel::DepthBuffer;
using brisnel::GraphicsContext;
using brisnel::GraphicsPSO;
using brisnel::RootSignature;
using brisnel::UploadBuffer;

constexpr std::uint32_t SIZE = 64;

// The constant buffer of the test shaders, as HLSL packs it: the alpha
// shares the colour's 16 bytes.
struct TestConstants {
  DirectX::XMFLOAT4X4 transform;
  float color[3];
  float alpha;
};
static_assert(sizeof(TestConstants) == 80);

struct Vertex {
  float x, y, z;
};

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

TestConstants Constants(float r, float g, float b, float a = 1.0f,
                        DirectX::FXMMATRIX transform = DirectX::XMMatrixIdentity()) {
  TestConstants c{};
  DirectX::XMStoreFloat4x4(&c.transform, transform);
  c.color[0] = r;
  c.color[1] = g;
  c.color[2] = b;
  c.alpha = a;
  return c;
}

struct PipelineOptions {
  D3D12_CULL_MODE cull = D3D12_CULL_MODE_NONE;
  BOOL front_counter_clockwise = FALSE;
  bool depth = false;
};

// One triangle (three vertices) and the constants it is drawn with.
struct Triangle {
  std::array<Vertex, 3> vertices;
  TestConstants constants;
};

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d12::testing::ResetBarrierStateMismatches();
    root_signature_.Reset(1, 0);
    root_signature_[0].InitAsConstantBuffer(0);
    root_signature_.Finalize(L"DrawTestRootSignature",
                             D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    ASSERT_NE(root_signature_.GetSignature(), nullptr);
    target_.Create(L"DrawTarget", SIZE, SIZE, DXGI_FORMAT_R8G8B8A8_UNORM);
    depth_.Create(L"DrawDepth", SIZE, SIZE, DXGI_FORMAT_D32_FLOAT);
    ASSERT_NE(target_.GetResource(), nullptr);
    ASSERT_NE(depth_.GetResource(), nullptr);
  }
  void TearDown() override { EXPECT_EQ(d3d12::testing::BarrierStateMismatches(), 0u); }

  std::unique_ptr<GraphicsPSO> MakePipeline(const PipelineOptions& options) {
    auto pso = std::make_unique<GraphicsPSO>();
    pso->SetRootSignature(root_signature_);
    pso->SetVertexShader({g_test_triangle_vs, sizeof(g_test_triangle_vs)});
    pso->SetPixelShader({g_test_triangle_ps, sizeof(g_test_triangle_ps)});
    D3D12_BLEND_DESC blend{};
    blend.RenderTarget[0].SrcBlend = D3D12_BLEND_ONE;
    blend.RenderTarget[0].DestBlend = D3D12_BLEND_ZERO;
    blend.RenderTarget[0].BlendOp = D3D12_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D12_BLEND_ZERO;
    blend.RenderTarget[0].BlendOpAlpha = D3D12_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    pso->SetBlendState(blend);
    D3D12_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = options.depth;
    depth.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    depth.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
    pso->SetDepthStencilState(depth);
    D3D12_RASTERIZER_DESC raster{};
    raster.FillMode = D3D12_FILL_MODE_SOLID;
    raster.CullMode = options.cull;
    raster.FrontCounterClockwise = options.front_counter_clockwise;
    raster.DepthClipEnable = TRUE;
    pso->SetRasterizerState(raster);
    pso->SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
    // A normal and a colour the shader does not read are part of the layout,
    // as they are in the engine's vertices.
    static const D3D12_INPUT_ELEMENT_DESC elements[] = {
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
         0},
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, D3D12_APPEND_ALIGNED_ELEMENT,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    pso->SetInputLayout(3, elements);
    pso->SetSampleMask(0xFFFFFFFF);
    pso->SetRenderTargetFormat(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D32_FLOAT);
    pso->Finalize();
    EXPECT_NE(pso->GetPSO(), nullptr);
    return pso;
  }

  // Clears, draws the triangles in order and reads the target back.
  std::vector<Rgba> Draw(const GraphicsPSO& pso, const std::vector<Triangle>& triangles) {
    UploadBuffer<TestConstants> constants(static_cast<std::uint32_t>(triangles.size()), true);
    UploadBuffer<Vertex> vertices(static_cast<std::uint32_t>(triangles.size() * 3), false);
    for (std::uint32_t i = 0; i < triangles.size(); ++i) {
      constants.CopyData(i, triangles[i].constants);
      for (std::uint32_t v = 0; v < 3; ++v) vertices.CopyData(i * 3 + v, triangles[i].vertices[v]);
    }
    GraphicsContext& context = GraphicsContext::Begin(L"DrawTest");
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_RENDER_TARGET);
    context.TransitionResource(depth_, D3D12_RESOURCE_STATE_DEPTH_WRITE, true);
    context.ClearColor(target_);
    context.ClearDepth(depth_);
    context.SetRenderTarget(target_.GetRTV(), depth_.GetDSV());
    context.SetViewportAndScissor(0, 0, SIZE, SIZE);
    context.SetRootSignature(root_signature_);
    context.SetPipelineState(pso);
    context.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    D3D12_VERTEX_BUFFER_VIEW view{vertices.GetGPUVirtualAddress(0),
                                  static_cast<UINT>(triangles.size() * 3 * sizeof(Vertex)),
                                  sizeof(Vertex)};
    context.SetVertexBuffer(0, view);
    for (std::uint32_t i = 0; i < triangles.size(); ++i) {
      context.SetConstantBuffer(0, constants.GetGPUVirtualAddress(i));
      context.Draw(3, i * 3);
    }
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_GENERIC_READ);
    context.TransitionResource(depth_, D3D12_RESOURCE_STATE_COMMON);
    context.Finish(true);
    std::vector<std::uint8_t> bytes = gpu_test::ReadTexture(target_.GetResource(), 4);
    std::vector<Rgba> pixels(SIZE * SIZE);
    if (bytes.size() == pixels.size() * 4) std::memcpy(pixels.data(), bytes.data(), bytes.size());
    // Back to the state the next frame starts from.
    GraphicsContext& reset = GraphicsContext::Begin(L"DrawTestReset");
    reset.TransitionResource(target_, D3D12_RESOURCE_STATE_COMMON);
    reset.Finish(true);
    return pixels;
  }

  static Rgba At(const std::vector<Rgba>& pixels, std::uint32_t x, std::uint32_t y) {
    return pixels[y * SIZE + x];
  }

  gpu_test::GpuEngine engine_;
  RootSignature root_signature_;
  ColorBuffer target_{0.0f, 0.0f, 0.0f, 0.0f};
  DepthBuffer depth_{1.0f, 0};
};

constexpr Rgba NOTHING{0, 0, 0, 0};

// Clockwise on the screen (y up in normalised coordinates).
const std::array<Vertex, 3> CLOCKWISE = {
    {{-0.5f, -0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}}};
const std::array<Vertex, 3> COUNTER_CLOCKWISE = {
    {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}}};

TEST_F(DrawTest, TriangleTakesItsConstantBufferColourAndLeavesTheRestClear) {
  auto pso = MakePipeline({});
  auto pixels = Draw(*pso, {{CLOCKWISE, Constants(1.0f, 0.5f, 0.25f)}});
  EXPECT_EQ(At(pixels, 32, 32), (Rgba{255, 128, 64, 255}));
  for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 63u}, {63u, 63u}, {32u, 4u}, {4u, 32u}}) {
    EXPECT_EQ(At(pixels, x, y), NOTHING) << "at " << x << ", " << y;
  }
}

TEST_F(DrawTest, NormalisedTopLeftLandsOnPixelZeroZero) {
  auto pso = MakePipeline({});
  const std::array<Vertex, 3> corner = {
      {{-1.0f, 1.0f, 0.5f}, {-0.5f, 1.0f, 0.5f}, {-1.0f, 0.5f, 0.5f}}};
  auto pixels = Draw(*pso, {{corner, Constants(0.0f, 1.0f, 0.0f)}});
  EXPECT_EQ(At(pixels, 0, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(At(pixels, 0, 63), NOTHING);
  EXPECT_EQ(At(pixels, 63, 0), NOTHING);
  EXPECT_EQ(At(pixels, 63, 63), NOTHING);
}

TEST_F(DrawTest, WindingDecidesTheFrontFaceAsDirect3DDefinesIt) {
  struct Case {
    BOOL front_counter_clockwise;
    D3D12_CULL_MODE cull;
    bool clockwise_triangle;
    bool drawn;
  };
  const Case cases[] = {
      {FALSE, D3D12_CULL_MODE_BACK, true, true},   {FALSE, D3D12_CULL_MODE_BACK, false, false},
      {FALSE, D3D12_CULL_MODE_FRONT, true, false}, {TRUE, D3D12_CULL_MODE_BACK, true, false},
      {TRUE, D3D12_CULL_MODE_BACK, false, true},   {FALSE, D3D12_CULL_MODE_NONE, false, true},
  };
  for (const Case& c : cases) {
    auto pso = MakePipeline({c.cull, c.front_counter_clockwise, false});
    auto pixels =
        Draw(*pso,
             {{c.clockwise_triangle ? CLOCKWISE : COUNTER_CLOCKWISE, Constants(1.0f, 1.0f, 1.0f)}});
    const Rgba expected = c.drawn ? Rgba{255, 255, 255, 255} : NOTHING;
    EXPECT_EQ(At(pixels, 32, 32), expected)
        << "front counter-clockwise " << c.front_counter_clockwise << ", cull " << c.cull
        << ", clockwise triangle " << c.clockwise_triangle;
  }
}

TEST_F(DrawTest, DepthTestLessKeepsTheNearerTriangleInEitherOrder) {
  auto pso = MakePipeline({D3D12_CULL_MODE_NONE, FALSE, true});
  auto at_depth = [](float z) {
    std::array<Vertex, 3> v = CLOCKWISE;
    for (Vertex& p : v) p.z = z;
    return v;
  };
  const Triangle near_red{at_depth(0.2f), Constants(1.0f, 0.0f, 0.0f)};
  const Triangle far_blue{at_depth(0.8f), Constants(0.0f, 0.0f, 1.0f)};
  EXPECT_EQ(At(Draw(*pso, {near_red, far_blue}), 32, 32), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(Draw(*pso, {far_blue, near_red}), 32, 32), (Rgba{255, 0, 0, 255}));
}

TEST_F(DrawTest, RowMajorMatrixMovesTheTriangleAsTheMathLibraryMovesAPoint) {
  auto pso = MakePipeline({});
  // Scaling then translation: transposed, the translation would land in w.
  DirectX::XMMATRIX transform =
      DirectX::XMMatrixMultiply(DirectX::XMMatrixScaling(0.25f, 0.25f, 1.0f),
                                DirectX::XMMatrixTranslation(0.5f, -0.5f, 0.0f));
  DirectX::XMVECTOR centre =
      DirectX::XMVector3TransformCoord(DirectX::XMVectorSet(0.0f, 0.0f, 0.5f, 1.0f), transform);
  const float nx = DirectX::XMVectorGetX(centre);
  const float ny = DirectX::XMVectorGetY(centre);
  const auto px = static_cast<std::uint32_t>((nx + 1.0f) * 0.5f * SIZE);
  const auto py = static_cast<std::uint32_t>((1.0f - ny) * 0.5f * SIZE);
  ASSERT_EQ(px, 48u);
  ASSERT_EQ(py, 48u);
  auto pixels = Draw(*pso, {{CLOCKWISE, Constants(1.0f, 1.0f, 0.0f, 1.0f, transform)}});
  EXPECT_EQ(At(pixels, px, py), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(At(pixels, 32, 32), NOTHING);
  EXPECT_EQ(At(pixels, 16, 16), NOTHING);
}

TEST_F(DrawTest, FloatAfterFloat3SharesTheirSixteenBytes) {
  auto pso = MakePipeline({});
  auto pixels = Draw(*pso, {{CLOCKWISE, Constants(0.2f, 0.4f, 0.6f, 0.8f)}});
  EXPECT_EQ(At(pixels, 32, 32), (Rgba{51, 102, 153, 204}));
}

TEST_F(DrawTest, SampleMaskOfZeroWritesNothing) {
  auto pso = std::make_unique<GraphicsPSO>(*MakePipeline({}));
  GraphicsPSO masked;
  masked.SetRootSignature(root_signature_);
  masked.SetVertexShader({g_test_triangle_vs, sizeof(g_test_triangle_vs)});
  masked.SetPixelShader({g_test_triangle_ps, sizeof(g_test_triangle_ps)});
  masked.SetBlendState(pso->GetDesc().BlendState);
  masked.SetRasterizerState(pso->GetDesc().RasterizerState);
  masked.SetDepthStencilState(pso->GetDesc().DepthStencilState);
  masked.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  masked.SetInputLayout(pso->GetDesc().InputLayout.NumElements,
                        pso->GetDesc().InputLayout.pInputElementDescs);
  masked.SetRenderTargetFormat(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D32_FLOAT);
  masked.Finalize();
  ASSERT_NE(masked.GetPSO(), nullptr);
  EXPECT_EQ(At(Draw(masked, {{CLOCKWISE, Constants(1.0f, 1.0f, 1.0f)}}), 32, 32), NOTHING);
}

}  // namespace
