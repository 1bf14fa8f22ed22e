// Drawing through the engine's root signature, pipeline state, graphics
// context and pixel buffers on lavapipe, checked pixel by pixel: the picture
// must land where Direct3D would put it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/rendering/color_buffer.h"
#include "core/rendering/command_context.h"
#include "core/rendering/depth_buffer.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/gpu_buffer.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/root_signature.h"
#include "core/rendering/upload_buffer.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/d3dx12.h"
#include "platform/d3d12/testing.h"
#include "platform/d3dcompiler/d3dcompiler.h"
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

// The target is 64 by 64, so normalised x maps to pixel (x + 1) / 2 * 64. The centre pixel (32,
// 32) lies at the origin.
constexpr std::uint32_t SIZE = 64;

// The constant buffer of the test shaders, as HLSL packs it: the alpha
// shares the colour's 16 bytes.
struct TestConstants {
  DirectX::XMFLOAT4X4 transform;
  float color[3];
  float alpha;
};
// 64 bytes of matrix, 12 of colour and 4 of alpha come to 80. If alpha were padded into a register
// of its own, the size would grow and the shader would read alpha from the wrong place.
static_assert(sizeof(TestConstants) == 80);

// Only a position, 12 bytes, which is the stride of vertex slot 0 in Draw.
struct Vertex {
  float x, y, z;
};

// One pixel of the R8G8B8A8_UNORM target, in the byte order it is read back in.
struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Prints channels as numbers, so a failed comparison shows values rather than raw characters.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// The matrix is stored as DirectXMath holds it, row-major and not transposed, which the matrix
// test depends on.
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

// Pipeline states have no releasing destructor; the tests release theirs so
// that each test's device goes with it.
struct PsoRelease {
  // Destroy frees the pipeline object before the wrapper itself is deleted.
  void operator()(GraphicsPSO* pso) const {
    pso->Destroy();
    delete pso;
  }
};
using PsoPtr = std::unique_ptr<GraphicsPSO, PsoRelease>;

// The defaults draw both windings with Direct3D's clockwise front and no depth test.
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
  // Barrier mismatches are cleared first, so TearDown counts only this test's. The default root
  // signature has one constant buffer at b0, matching the test shaders.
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
  // Any transition that found a resource in a state other than the tracked one fails the test.
  void TearDown() override { EXPECT_EQ(d3d12::testing::BarrierStateMismatches(), 0u); }

  PsoPtr MakePipeline(const PipelineOptions& options, const RootSignature* root = nullptr,
                      D3D12_SHADER_BYTECODE pixel_shader = {g_test_triangle_ps,
                                                            sizeof(g_test_triangle_ps)}) {
    PsoPtr pso(new GraphicsPSO());
    pso->SetRootSignature(root != nullptr ? *root : root_signature_);
    pso->SetVertexShader({g_test_triangle_vs, sizeof(g_test_triangle_vs)});
    pso->SetPixelShader(pixel_shader);
    // ONE and ZERO replace the target with the shader's output, alpha included, so a written alpha
    // such as 0.8 reads back unchanged.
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
    // The depth write and the LESS function matter only when options.depth turns the test on.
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
    // Three elements over two slots: POSITION alone in slot 0 at offset 0, NORMAL at offset 0 of
    // slot 1, and COLOR appended after it at offset 12. Draw binds only slot 0.
    pso->SetInputLayout(3, elements);
    // Every sample enabled. SampleMaskOfZeroWritesNothing builds a pipeline without this call.
    pso->SetSampleMask(0xFFFFFFFF);
    pso->SetRenderTargetFormat(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D32_FLOAT);
    pso->Finalize();
    // EXPECT rather than ASSERT, because the helper must still return the pipeline.
    EXPECT_NE(pso->GetPSO(), nullptr);
    return pso;
  }

  // Clears, draws the triangles in order and reads the target back. With
  // `constants_root` the constants go as root constants of that signature.
  std::vector<Rgba> Draw(const GraphicsPSO& pso, const std::vector<Triangle>& triangles,
                         const RootSignature* constants_root = nullptr,
                         const RootSignature* root = nullptr,
                         const std::function<void(GraphicsContext&)>& bind = {}) {
    // Triangle i takes constants entry i and vertices 3i to 3i+2.
    UploadBuffer<TestConstants> constants(static_cast<std::uint32_t>(triangles.size()), true);
    UploadBuffer<Vertex> vertices(static_cast<std::uint32_t>(triangles.size() * 3), false);
    for (std::uint32_t i = 0; i < triangles.size(); ++i) {
      constants.CopyData(i, triangles[i].constants);
      for (std::uint32_t v = 0; v < 3; ++v) vertices.CopyData(i * 3 + v, triangles[i].vertices[v]);
    }
    GraphicsContext& context = GraphicsContext::Begin(L"DrawTest");
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_RENDER_TARGET);
    context.TransitionResource(depth_, D3D12_RESOURCE_STATE_DEPTH_WRITE, true);
    // Clears to the buffers' clear values, transparent black and depth 1.0, so any pixel not drawn
    // reads as NOTHING.
    context.ClearColor(target_);
    context.ClearDepth(depth_);
    context.SetRenderTarget(target_.GetRTV(), depth_.GetDSV());
    context.SetViewportAndScissor(0, 0, SIZE, SIZE);
    // Root constants take precedence over an explicit root signature, and the fixture's signature
    // is used when neither is given.
    context.SetRootSignature(constants_root != nullptr ? *constants_root
                             : root != nullptr         ? *root
                                                       : root_signature_);
    context.SetPipelineState(pso);
    // The hook runs after the root signature and pipeline are set, so a descriptor table it binds
    // belongs to that signature.
    if (bind) bind(context);
    context.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // One view over all the vertices at a 12-byte stride; each draw picks its own three by start
    // vertex.
    D3D12_VERTEX_BUFFER_VIEW view{vertices.GetGPUVirtualAddress(0),
                                  static_cast<UINT>(triangles.size() * 3 * sizeof(Vertex)),
                                  sizeof(Vertex)};
    context.SetVertexBuffer(0, view);
    // Each triangle sets its constants and then draws 3 vertices from 3i; for example, triangle 1
    // draws vertices 3 to 5 with entry 1. As root constants, the 80 bytes go as 20 32-bit values.
    for (std::uint32_t i = 0; i < triangles.size(); ++i) {
      if (constants_root != nullptr) {
        context.SetConstants(0, sizeof(TestConstants) / 4, &triangles[i].constants);
      } else {
        context.SetConstantBuffer(0, constants.GetGPUVirtualAddress(i));
      }
      context.Draw(3, i * 3);
    }
    // The target becomes readable for the readback, and depth returns to COMMON.
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_GENERIC_READ);
    context.TransitionResource(depth_, D3D12_RESOURCE_STATE_COMMON);
    context.Finish(true);
    std::vector<std::uint8_t> bytes = gpu_test::ReadTexture(target_.GetResource(), 4);
    std::vector<Rgba> pixels(SIZE * SIZE);
    // If the readback has the wrong size, the pixels stay zero, so checks of drawn pixels fail
    // instead of reading out of bounds.
    if (bytes.size() == pixels.size() * 4) std::memcpy(pixels.data(), bytes.data(), bytes.size());
    // Back to the state the next frame starts from.
    GraphicsContext& reset = GraphicsContext::Begin(L"DrawTestReset");
    // Lets a second Draw in the same test start from the same tracked state as the first.
    reset.TransitionResource(target_, D3D12_RESOURCE_STATE_COMMON);
    reset.Finish(true);
    return pixels;
  }

  // Row-major: row y begins at y * 64.
  static Rgba At(const std::vector<Rgba>& pixels, std::uint32_t x, std::uint32_t y) {
    return pixels[y * SIZE + x];
  }

  gpu_test::GpuEngine engine_;
  RootSignature root_signature_;
  // Cleared to transparent black, which is NOTHING.
  ColorBuffer target_{0.0f, 0.0f, 0.0f, 0.0f};
  // Depth is cleared to 1.0, so under LESS any triangle with z below 1 passes.
  DepthBuffer depth_{1.0f, 0};
};

constexpr Rgba NOTHING{0, 0, 0, 0};

// Clockwise on the screen (y up in normalised coordinates).
const std::array<Vertex, 3> CLOCKWISE = {
    {{-0.5f, -0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}}};
// The same vertices as CLOCKWISE with the last two swapped, which reverses the winding.
const std::array<Vertex, 3> COUNTER_CLOCKWISE = {
    {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}}};

// The triangle spans normalised -0.5 to 0.5, or pixels 16 to 48. The colour rounds as 0.5 * 255 =
// 127.5 to 128 and 0.25 * 255 = 63.75 to 64. Points such as (32, 4), above the apex at row 16, and
// (4, 32) stay clear.
TEST_F(DrawTest, TriangleTakesItsConstantBufferColourAndLeavesTheRestClear) {
  auto pso = MakePipeline({});
  auto pixels = Draw(*pso, {{CLOCKWISE, Constants(1.0f, 0.5f, 0.25f)}});
  EXPECT_EQ(At(pixels, 32, 32), (Rgba{255, 128, 64, 255}));
  for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 63u}, {63u, 63u}, {32u, 4u}, {4u, 32u}}) {
    EXPECT_EQ(At(pixels, x, y), NOTHING) << "at " << x << ", " << y;
  }
}

// Normalised (-1, 1) is the top-left corner, and y = 0.5 maps to row 16, so the triangle covers
// only the top-left 16 by 16 pixels, including (0, 0).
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

// With Direct3D's default clockwise front, culling back drops only counter-clockwise triangles and
// culling front drops clockwise ones. Setting FrontCounterClockwise to TRUE swaps the two, and
// NONE draws either.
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
    // The options in order: cull mode, front winding, and depth off.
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

// At 0.2 against 0.8, LESS keeps the red triangle. When blue comes second, 0.8 < 0.2 fails, so
// blue never overwrites red.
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

// DirectXMath transforms row vectors, so S * T scales first and then translates. The centre goes
// from (0, 0) to (0.5, -0.5), which is pixel (1.5 / 2 * 64, 1.5 / 2 * 64) = (48, 48). The shrunken
// triangle spans only pixels 44 to 52, so (32, 32) and (16, 16) stay clear.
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

// 0.2, 0.4, 0.6 and 0.8 times 255 give 51, 102, 153 and 204; alpha comes through because blending
// replaces.
TEST_F(DrawTest, FloatAfterFloat3SharesTheirSixteenBytes) {
  auto pso = MakePipeline({});
  auto pixels = Draw(*pso, {{CLOCKWISE, Constants(0.2f, 0.4f, 0.6f, 0.8f)}});
  EXPECT_EQ(At(pixels, 32, 32), (Rgba{51, 102, 153, 204}));
}

// Twenty 32-bit root constants at b0 replace the constant buffer, and Draw sets them anew before
// each triangle.
TEST_F(DrawTest, RootConstantsReachTheShaderPerDraw) {
  RootSignature root;
  root.Reset(1, 0);
  root[0].InitAsConstants(0, sizeof(TestConstants) / 4);
  root.Finalize(L"RootConstants", D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
  ASSERT_NE(root.GetSignature(), nullptr);
  PsoPtr pso = MakePipeline({}, &root);
  // The left triangle reaches x = -0.1 and the right one starts at 0.1, so pixel 8 is red, pixel
  // 56 is blue, and the centre column falls in the gap.
  const std::array<Vertex, 3> left = {
      {{-1.0f, -1.0f, 0.5f}, {-1.0f, 1.0f, 0.5f}, {-0.1f, 0.0f, 0.5f}}};
  const std::array<Vertex, 3> right = {
      {{1.0f, -1.0f, 0.5f}, {0.1f, 0.0f, 0.5f}, {1.0f, 1.0f, 0.5f}}};
  auto pixels = Draw(
      *pso, {{left, Constants(1.0f, 0.0f, 0.0f)}, {right, Constants(0.0f, 0.0f, 1.0f)}}, &root);
  EXPECT_EQ(At(pixels, 8, 32), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(pixels, 56, 32), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(pixels, 32, 32), NOTHING);
}

// A texture the way the engine's textures are made: created for copying
// into, tracked as such, filled through an upload buffer.
class TestTexture : public brisnel::GpuResource {
 public:
  // A 1x1 texture created in COPY_DEST, with usage_state_ set to match, so the upload's tracked
  // transitions start from the real state. The row and slice pitch are both 4 bytes.
  explicit TestTexture(std::uint32_t rgba) {
    auto desc = CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, 1);
    CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_DEFAULT);
    EXPECT_EQ(brisnel::GetGraphicsDevice()->GetDevice()->CreateCommittedResource(
                  &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                  IID_PPV_ARGS(&resource_)),
              S_OK);
    usage_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
    D3D12_SUBRESOURCE_DATA data{&rgba, 4, 4};
    brisnel::CommandContext::InitializeTexture(*this, 1, &data);
  }
};

// Samples t0 with s0 at the texture's centre.
const char SAMPLING_PS[] =
    "Texture2D tex : register(t0);\n"
    "SamplerState samp : register(s0);\n"
    "float4 main(float4 pos : SV_POSITION) : SV_TARGET { return tex.Sample(samp, float2(0.5, "
    "0.5)); }\n";

class SamplingDrawTest : public DrawTest {
 protected:
  // A pipeline whose pixel shader samples the table at root parameter 1.
  PsoPtr MakeSamplingPipeline() {
    ID3DBlob* code = nullptr;
    // sizeof minus 1 leaves out the string's terminating null. If compiling fails, null is
    // returned and the caller's ASSERT stops the test.
    EXPECT_EQ(D3DCompile(SAMPLING_PS, sizeof(SAMPLING_PS) - 1, "sampling", nullptr, nullptr, "main",
                         "ps_5_0", 0, 0, &code, nullptr),
              S_OK);
    if (code == nullptr) return nullptr;
    // Two parameters and one static sampler: the constant buffer at b0 and a pixel-only table of
    // one SRV at t0, sampled at s0 by a point, clamping sampler.
    root_.Reset(2, 1);
    root_[0].InitAsConstantBuffer(0);
    root_[1].InitAsDescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0,
                                   D3D12_SHADER_VISIBILITY_PIXEL);
    D3D12_SAMPLER_DESC sampler{};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MaxLOD = 1000.0f;
    root_.InitStaticSampler(0, sampler, D3D12_SHADER_VISIBILITY_PIXEL);
    root_.Finalize(L"Sampling", D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    EXPECT_NE(root_.GetSignature(), nullptr);
    PsoPtr pso = MakePipeline({}, &root_, {code->GetBufferPointer(), code->GetBufferSize()});
    // The blob is released only after MakePipeline has finalized the pipeline from its bytes.
    code->Release();
    return pso;
  }

  // A shader-resource view of a 1x1 texture in the CBV/SRV/UAV heap.
  static std::uint32_t MakeView(ID3D12Resource* texture) {
    D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    srv.Texture2D.MipLevels = 1;
    return brisnel::GetCbvSrvUavHeap()->CreateShaderResourceView(texture, &srv);
  }

  RootSignature root_;
};

TEST_F(SamplingDrawTest, TextureTableAndStaticSamplerFeedThePixelShaderAndAnEmptySlotReadsWhite) {
  PsoPtr pso = MakeSamplingPipeline();
  ASSERT_NE(pso, nullptr);
  RootSignature& root = root_;
  TestTexture texture(0xFF804020u);  // R 0x20, G 0x40, B 0x80, A 0xFF
  brisnel::DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap();
  const std::uint32_t srv_id = MakeView(texture.GetResource());

  const Triangle triangle{CLOCKWISE, Constants(0.0f, 0.0f, 0.0f)};
  auto textured = Draw(*pso, {triangle}, nullptr, &root, [&](GraphicsContext& context) {
    // Only the textured draw binds the table at parameter 1. The second draw leaves it unset.
    context.SetDescriptorTable(1, heap->GetGPUHandle(srv_id));
  });
  EXPECT_EQ(At(textured, 32, 32), (Rgba{0x20, 0x40, 0x80, 0xFF}));
  auto unbound = Draw(*pso, {triangle}, nullptr, &root);
  // With no table bound, the sampled colour reads as opaque white, while pixels outside the
  // triangle stay clear.
  EXPECT_EQ(At(unbound, 32, 32), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(At(unbound, 0, 0), NOTHING);
}

TEST_F(SamplingDrawTest, ADrawReportsTargetsBuffersAndShaderResourcesInTheWrongState) {
  PsoPtr pso = MakeSamplingPipeline();
  ASSERT_NE(pso, nullptr);
  TestTexture texture(0xFF804020u);
  const std::uint32_t srv_id = MakeView(texture.GetResource());
  // A single entry, because every case draws once.
  UploadBuffer<TestConstants> constants(1, true);
  constants.CopyData(0, Constants(0.0f, 0.0f, 0.0f));
  // Vertex and index buffers on the default heap, left readable by their upload.
  brisnel::StructuredBuffer vertices;
  vertices.Create(L"Vertices", 3, sizeof(Vertex), CLOCKWISE.data());
  const std::uint16_t index_data[3] = {0, 1, 2};
  brisnel::ByteAddressBuffer indices;
  indices.Create(L"Indices", 3, sizeof(std::uint16_t), index_data);
  // Creating them with initial data leaves both buffers in GENERIC_READ, the state the cases move
  // them out of.
  ASSERT_EQ(vertices.GetUsageState(), D3D12_RESOURCE_STATE_GENERIC_READ);
  ASSERT_EQ(indices.GetUsageState(), D3D12_RESOURCE_STATE_GENERIC_READ);

  constexpr D3D12_RESOURCE_STATES RT = D3D12_RESOURCE_STATE_RENDER_TARGET;
  constexpr D3D12_RESOURCE_STATES DW = D3D12_RESOURCE_STATE_DEPTH_WRITE;
  constexpr D3D12_RESOURCE_STATES PS = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  constexpr D3D12_RESOURCE_STATES READ = D3D12_RESOURCE_STATE_GENERIC_READ;
  struct Case {
    const char* name;
    D3D12_RESOURCE_STATES target, depth, texture, vertices, indices;
    const char* reported;  // null: nothing
  };
  // Each case sets the five states and expects either no report or one whose text names the
  // resource, its state and the state needed. GENERIC_READ includes the vertex, index and
  // pixel-shader-resource bits, so the "every read state" case passes. The texture was never
  // named, hence ''.
  const Case cases[] = {
      {"right", RT, DW, PS, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
       D3D12_RESOURCE_STATE_INDEX_BUFFER, nullptr},
      {"every read state", RT, DW, READ, READ, READ, nullptr},
      {"target still a copy source", D3D12_RESOURCE_STATE_COPY_SOURCE, DW, PS, READ, READ,
       "draw (render target): resource 'DrawTarget' is in state 0x800, but this use needs state "
       "0x4"},
      {"depth read-only for a writing view", RT, D3D12_RESOURCE_STATE_DEPTH_READ, PS, READ, READ,
       "draw (depth buffer): resource 'DrawDepth' is in state 0x20, but this use needs state "
       "0x10"},
      {"texture readable by other stages only", RT, DW,
       D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, READ, READ,
       "draw (shader resource): resource '' is in state 0x40, but this use needs state 0x80"},
      {"texture still copied into", RT, DW, D3D12_RESOURCE_STATE_COPY_DEST, READ, READ,
       "draw (shader resource): resource '' is in state 0x400, but this use needs state 0x80"},
      {"vertices still copied into", RT, DW, PS, D3D12_RESOURCE_STATE_COPY_DEST, READ,
       "draw (vertex buffer): resource 'Vertices' is in state 0x400, but this use needs state "
       "0x1"},
      {"indices as vertices", RT, DW, PS, READ, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
       "draw (index buffer): resource 'Indices' is in state 0x1, but this use needs state 0x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphicsContext& context = GraphicsContext::Begin(L"WrongStates");
    context.TransitionResource(target_, c.target);
    context.TransitionResource(depth_, c.depth);
    context.TransitionResource(vertices, c.vertices);
    context.TransitionResource(indices, c.indices);
    context.TransitionResource(texture, c.texture, true);
    context.SetRenderTarget(target_.GetRTV(), depth_.GetDSV());
    context.SetViewportAndScissor(0, 0, SIZE, SIZE);
    context.SetRootSignature(root_);
    context.SetPipelineState(*pso);
    context.SetConstantBuffer(0, constants.GetGPUVirtualAddress(0));
    context.SetDescriptorTable(1, brisnel::GetCbvSrvUavHeap()->GetGPUHandle(srv_id));
    context.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context.SetVertexBuffer(0, vertices.VertexBufferView(0));
    context.SetIndexBuffer(indices.IndexBufferView(0));
    context.DrawIndexed(3);
    // Taken right after the draw, so each case sees only what its own draw reported.
    std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
    std::string all;
    for (const std::string& e : errors) all += e + "\n";
    if (c.reported == nullptr) {
      EXPECT_TRUE(errors.empty()) << all;
    } else {
      ASSERT_EQ(errors.size(), 1u) << all;
      EXPECT_NE(errors[0].find(c.reported), std::string::npos) << errors[0];
    }
    // Every resource returns to the state the next case starts from, and the list is finished
    // before the next Begin.
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_COMMON);
    context.TransitionResource(depth_, D3D12_RESOURCE_STATE_COMMON);
    context.TransitionResource(vertices, READ);
    context.TransitionResource(indices, READ);
    context.TransitionResource(texture, READ);
    context.Finish(true);
  }
}

TEST_F(DrawTest, SampleMaskOfZeroWritesNothing) {
  PsoPtr pso = MakePipeline({});
  // A stack pipeline copying pso's blend, raster, depth and layout states but never given a sample
  // mask, which the test expects to be zero.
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
  // Not held by a PsoPtr, so it is destroyed by hand; pso is released by its own PsoPtr.
  masked.Destroy();
}

}  // namespace
