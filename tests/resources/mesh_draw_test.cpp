// Meshes drawn through the engine's graphics context on lavapipe, checked by
// their pixels: an indexed mesh draws the triangles of its index list, a mesh
// without indices draws its vertices in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/rendering/color_buffer.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/root_signature.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/mesh.h"
#include "platform/d3d12/testing.h"
#include "shaders/test/test_triangle_ps.h"
#include "shaders/test/test_triangle_vs.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

using brisnel::ColorBuffer;
using brisnel::GraphicsContext;
using brisnel::Mesh;
using brisnel::MeshData;

constexpr std::uint32_t SIZE = 64;

// The test shaders' constants: a row-vector matrix, then colour and alpha.
struct TestConstants {
  DirectX::XMFLOAT4X4 transform;
  float color[3];
  float alpha;
};
static_assert(sizeof(TestConstants) == 80);

// A square from (-0.5, -0.5) to (0.5, 0.5): corners bottom-left, top-left,
// top-right, bottom-right.
MeshData Square(std::vector<std::uint16_t> indices, std::vector<int> corners = {0, 1, 2, 3}) {
  const float xy[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
  MeshData data;
  for (int c : corners) {
    brisnel::Vertex v{};
    v.position = {xy[c][0], xy[c][1], 0.5f};
    v.color = {1, 1, 1, 1};
    data.vertices.push_back(v);
  }
  data.indices = std::move(indices);
  return data;
}

class MeshDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d12::testing::ResetBarrierStateMismatches();
    root_signature_.Reset(1, 0);
    root_signature_[0].InitAsConstantBuffer(0);
    root_signature_.Finalize(L"MeshDrawTest",
                             D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    target_.Create(L"MeshDrawTarget", SIZE, SIZE, DXGI_FORMAT_R8G8B8A8_UNORM);
    pso_.SetRootSignature(root_signature_);
    pso_.SetVertexShader({g_test_triangle_vs, sizeof(g_test_triangle_vs)});
    pso_.SetPixelShader({g_test_triangle_ps, sizeof(g_test_triangle_ps)});
    D3D12_BLEND_DESC blend{};
    blend.RenderTarget[0].SrcBlend = D3D12_BLEND_ONE;
    blend.RenderTarget[0].DestBlend = D3D12_BLEND_ZERO;
    blend.RenderTarget[0].BlendOp = D3D12_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D12_BLEND_ZERO;
    blend.RenderTarget[0].BlendOpAlpha = D3D12_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    pso_.SetBlendState(blend);
    D3D12_DEPTH_STENCIL_DESC depth{};
    pso_.SetDepthStencilState(depth);
    D3D12_RASTERIZER_DESC raster{};
    raster.FillMode = D3D12_FILL_MODE_SOLID;
    raster.CullMode = D3D12_CULL_MODE_NONE;
    raster.DepthClipEnable = TRUE;
    pso_.SetRasterizerState(raster);
    pso_.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
    // The engine's vertex, of which the shader reads the position.
    static const D3D12_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    pso_.SetInputLayout(1, elements);
    pso_.SetSampleMask(0xFFFFFFFF);
    pso_.SetRenderTargetFormat(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_UNKNOWN);
    pso_.Finalize();
    ASSERT_NE(pso_.GetPSO(), nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(d3d12::testing::BarrierStateMismatches(), 0u);
    // A pipeline-state object does not release its state by itself.
    pso_.Destroy();
  }

  // Draws the mesh (twice when asked) in white on a clear target and returns
  // which pixels it covered, and how many draws the list recorded.
  std::vector<bool> Draw(Mesh& mesh, int times, int* draw_calls) {
    brisnel::UploadBuffer<TestConstants> constants(1, true);
    TestConstants c{};
    DirectX::XMStoreFloat4x4(&c.transform, DirectX::XMMatrixIdentity());
    c.color[0] = c.color[1] = c.color[2] = 1.0f;
    c.alpha = 1.0f;
    constants.CopyData(0, c);
    GraphicsContext& context = GraphicsContext::Begin(L"MeshDrawTest");
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_RENDER_TARGET, true);
    context.ClearColor(target_);
    context.SetRenderTargets(1, &target_.GetRTV());
    context.SetViewportAndScissor(0, 0, SIZE, SIZE);
    context.SetRootSignature(root_signature_);
    context.SetPipelineState(pso_);
    context.SetConstantBuffer(0, constants.GetGPUVirtualAddress(0));
    for (int i = 0; i < times; ++i) mesh.Draw(context);
    *draw_calls = d3d12::testing::RecordedDrawLog(context.GetCommandList()).draw_calls;
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_GENERIC_READ);
    context.Finish(true);
    const std::vector<std::uint8_t> bytes = gpu_test::ReadTexture(target_.GetResource(), 4);
    GraphicsContext& reset = GraphicsContext::Begin(L"MeshDrawTestReset");
    reset.TransitionResource(target_, D3D12_RESOURCE_STATE_COMMON);
    reset.Finish(true);
    std::vector<bool> covered(SIZE * SIZE, false);
    for (std::size_t i = 0; i < covered.size() && i * 4 < bytes.size(); ++i) {
      covered[i] = bytes[i * 4] == 255;
    }
    return covered;
  }

  static bool At(const std::vector<bool>& covered, std::uint32_t x, std::uint32_t y) {
    return covered[y * SIZE + x];
  }

  gpu_test::GpuEngine engine_;
  brisnel::RootSignature root_signature_;
  brisnel::GraphicsPSO pso_;
  ColorBuffer target_{0.0f, 0.0f, 0.0f, 0.0f};
};

// Pixels well inside the square's upper-left and lower-right halves, and
// one outside it.
constexpr std::uint32_t UPPER_LEFT[2] = {22, 22};
constexpr std::uint32_t LOWER_RIGHT[2] = {42, 42};
constexpr std::uint32_t OUTSIDE[2] = {4, 4};

TEST_F(MeshDrawTest, AnIndexedMeshDrawsTheTrianglesOfItsIndices) {
  // The lower-right half only; the first three vertices in order would make
  // the upper-left half.
  Mesh mesh(Square({0, 2, 3}));
  int draws = 0;
  const std::vector<bool> covered = Draw(mesh, 2, &draws);
  EXPECT_TRUE(mesh.IsCreated());
  EXPECT_EQ(draws, 2);
  EXPECT_FALSE(At(covered, UPPER_LEFT[0], UPPER_LEFT[1]));
  EXPECT_TRUE(At(covered, LOWER_RIGHT[0], LOWER_RIGHT[1]));
  EXPECT_FALSE(At(covered, OUTSIDE[0], OUTSIDE[1]));
}

TEST_F(MeshDrawTest, AMeshWithoutIndicesDrawsItsVerticesInOrder) {
  Mesh mesh(Square({}, {0, 2, 3}));  // the lower-right half
  int draws = 0;
  const std::vector<bool> covered = Draw(mesh, 1, &draws);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(mesh.GetIndexBuffer().GetResource(), nullptr);
  EXPECT_FALSE(At(covered, UPPER_LEFT[0], UPPER_LEFT[1]));
  EXPECT_TRUE(At(covered, LOWER_RIGHT[0], LOWER_RIGHT[1]));
}

TEST_F(MeshDrawTest, AMeshWithoutVerticesDrawsNothing) {
  Mesh mesh{MeshData()};
  int draws = 0;
  const std::vector<bool> covered = Draw(mesh, 1, &draws);
  EXPECT_TRUE(mesh.IsCreated());
  EXPECT_EQ(draws, 0);
  EXPECT_FALSE(At(covered, UPPER_LEFT[0], UPPER_LEFT[1]));
}

}  // namespace
