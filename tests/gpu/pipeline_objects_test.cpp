// Root signatures, pipeline-state caches, pixel buffers and the graphics
// context's recording rules, checked against what the stand-in was told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/rendering/color_buffer.h"
#include "core/rendering/depth_buffer.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/gpu_buffer.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/root_signature.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/debugapi.h"
#include "shaders/test/test_triangle_ps.h"
#include "shaders/test/test_triangle_vs.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::ColorBuffer;
using brisnel::DepthBuffer;
using brisnel::GraphicsContext;
using brisnel::GraphicsPSO;
using brisnel::PixelBuffer;
using brisnel::RootSignature;

// Printed by InitStaticSampler when the requested border colour has to be replaced by one of the
// fixed static border colours.
const char* const BORDER_MESSAGE =
    "Sampler border color does not match static sampler limitations, defaulting to fallback "
    "values..";

// ---- Root signatures ----

class RootSignatureTest : public ::testing::Test {
 protected:
  gpu_test::GpuEngine engine_;
};

// Static samplers accept only three border colours, so the sampler's BorderColor is mapped to one
// of them.
TEST_F(RootSignatureTest, StaticSamplerBorderColourFollowsTheStaticLimits) {
  struct Case {
    float color[4];
    D3D12_TEXTURE_ADDRESS_MODE mode;
    D3D12_STATIC_BORDER_COLOR expected;
    bool message;
  };
  // Cases traced. With a border mode, grey (0.5, 0.5, 0.5, 1) becomes opaque black and red (1, 0,
  // 0, 1) becomes opaque white, both printing the notice. Exact white, opaque black and (0, 0, 0,
  // 0) map to their own values silently. With no axis set to BORDER, opaque white comes back
  // without a notice, even for (0.5, 0.5, 0.5, 0.5).
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 1.0f},
       D3D12_TEXTURE_ADDRESS_MODE_BORDER,
       D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK,
       true},
      {{1.0f, 0.0f, 0.0f, 1.0f},
       D3D12_TEXTURE_ADDRESS_MODE_BORDER,
       D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE,
       true},
      {{1.0f, 1.0f, 1.0f, 1.0f},
       D3D12_TEXTURE_ADDRESS_MODE_BORDER,
       D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE,
       false},
      {{0.0f, 0.0f, 0.0f, 1.0f},
       D3D12_TEXTURE_ADDRESS_MODE_BORDER,
       D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK,
       false},
      {{0.0f, 0.0f, 0.0f, 0.0f},
       D3D12_TEXTURE_ADDRESS_MODE_BORDER,
       D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK,
       false},
      {{0.5f, 0.5f, 0.5f, 0.5f},
       D3D12_TEXTURE_ADDRESS_MODE_WRAP,
       D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE,
       false},
  };
  for (const Case& c : cases) {
    RootSignature signature;
    // No root parameters and one static sampler slot, so the single InitStaticSampler call fills
    // slot 0.
    signature.Reset(0, 1);
    D3D12_SAMPLER_DESC sampler{};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    // Only W changes per case while U and V stay CLAMP, so a border mode on one axis is enough to
    // bring in the colour mapping.
    sampler.AddressW = c.mode;
    for (int i = 0; i < 4; ++i) sampler.BorderColor[i] = c.color[i];
    ::testing::internal::CaptureStdout();
    signature.InitStaticSampler(3, sampler, D3D12_SHADER_VISIBILITY_PIXEL);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Slot 0 is read back; the 3 passed above is the shader register, not the slot index.
    const D3D12_STATIC_SAMPLER_DESC& made = signature.GetStaticSampler(0);
    EXPECT_EQ(made.BorderColor, c.expected) << c.color[0] << " " << c.color[3];
    EXPECT_EQ(out.find(BORDER_MESSAGE) != std::string::npos, c.message) << out;
    EXPECT_EQ(made.ShaderRegister, 3u);
    EXPECT_EQ(made.ShaderVisibility, D3D12_SHADER_VISIBILITY_PIXEL);
    EXPECT_EQ(made.Filter, D3D12_FILTER_MIN_MAG_MIP_LINEAR);
  }
}

TEST_F(RootSignatureTest, DescriptorRangeTakesCountBeforeRegister) {
  brisnel::RootParameter parameter;
  // Arguments in order: range type, descriptor count 1, base register 5, visibility. The count
  // comes before the register.
  parameter.InitAsDescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 5,
                                  D3D12_SHADER_VISIBILITY_PIXEL);
  const D3D12_ROOT_PARAMETER& p = parameter();
  ASSERT_EQ(p.ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
  ASSERT_EQ(p.DescriptorTable.NumDescriptorRanges, 1u);
  const D3D12_DESCRIPTOR_RANGE& range = p.DescriptorTable.pDescriptorRanges[0];
  EXPECT_EQ(range.RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
  EXPECT_EQ(range.NumDescriptors, 1u);
  EXPECT_EQ(range.BaseShaderRegister, 5u);
  // Fields that are not passed default to register space 0 and an appended table offset.
  EXPECT_EQ(range.RegisterSpace, 0u);
  EXPECT_EQ(range.OffsetInDescriptorsFromTableStart, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND);
  EXPECT_EQ(p.ShaderVisibility, D3D12_SHADER_VISIBILITY_PIXEL);
}

TEST_F(RootSignatureTest, FinalizeSerialisesTheDeclaredSamplerCount) {
  RootSignature signature;
  // Three parameters and six declared sampler slots, of which only four are filled below.
  signature.Reset(3, 6);
  signature[0].InitAsConstantBuffer(0);
  signature[1].InitAsBufferSRV(8);
  signature[2].InitAsDescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 6, 0);
  D3D12_SAMPLER_DESC sampler{};
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  for (std::uint32_t i = 0; i < 4; ++i) signature.InitStaticSampler(i, sampler);
  signature.Finalize(L"Declared");
  ASSERT_NE(signature.GetSignature(), nullptr);
  EXPECT_TRUE(signature.IsFinalized());
  // Worked count: 6 declared and 4 initialised, yet the serialised signature reports 6, the number
  // given to Reset.
  EXPECT_EQ(d3d12::testing::RootSignatureStaticSamplerCount(signature.GetSignature()), 6u);
  // Parameter types follow the Init calls in order: constant buffer to a CBV root descriptor,
  // buffer SRV to an SRV root descriptor, range to a descriptor table.
  EXPECT_EQ(d3d12::testing::RootSignatureParameterTypes(signature.GetSignature()),
            (std::vector<D3D12_ROOT_PARAMETER_TYPE>{D3D12_ROOT_PARAMETER_TYPE_CBV,
                                                    D3D12_ROOT_PARAMETER_TYPE_SRV,
                                                    D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE}));
  EXPECT_EQ(d3d12::testing::GetName(signature.GetSignature()), "Declared");
}

TEST_F(RootSignatureTest, FailedSerialisationIsLoggedAndLeavesTheSignatureUnfinalised) {
  RootSignature signature;
  // Two parameters are declared but only index 0 is filled, so serialisation must fail on
  // parameter 1.
  signature.Reset(2, 0);
  signature[0].InitAsConstantBuffer(0);
  // Parameter 1 is never filled.
  win32::testing::ResetDebugBreakCount();
  ::testing::internal::CaptureStdout();
  signature.Finalize(L"Broken");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Finalize logs the serialiser's complaint on stdout with a DEBUG LOG prefix and counts one
  // debug break. It keeps no signature and leaves IsFinalized false.
  EXPECT_NE(out.find("DEBUG LOG: Root parameter 1"), std::string::npos) << out;
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
  EXPECT_EQ(signature.GetSignature(), nullptr);
  EXPECT_FALSE(signature.IsFinalized());
}

TEST_F(RootSignatureTest, LimitsAreAssertions) {
  brisnel::testing::AssertCapture capture;
  RootSignature signature;
  // 65 root parameters exceed ROOT_SIGNATURE_MAX_PARAMETERS. Every limit below is an assertion,
  // captured so the test keeps going.
  signature.Reset(65, 0);
  EXPECT_TRUE(capture.Saw("num_root_parameters <= ROOT_SIGNATURE_MAX_PARAMETERS"));
  signature.Reset(12, 0);
  // With 12 parameters the valid indices are 0–11, so [12] trips the bounds assertion.
  signature[12];
  EXPECT_TRUE(capture.Saw("i < num_root_parameters_"));
  signature.Reset(0, 0);
  D3D12_SAMPLER_DESC sampler{};
  // Zero sampler slots were declared, so even the first InitStaticSampler is over the limit.
  signature.InitStaticSampler(0, sampler);
  EXPECT_TRUE(capture.Saw("num_initialized_static_samplers_ < num_static_samplers_"));
  // An empty signature, with no parameters and no samplers, still serialises; finalising it a
  // second time asserts.
  signature.Finalize(L"Empty");
  ASSERT_NE(signature.GetSignature(), nullptr);
  signature.Finalize(L"Again");
  EXPECT_TRUE(capture.Saw("!finalized_"));
}

// ---- Pipeline states ----

class PipelineStateTest : public ::testing::Test {
 protected:
  // Shared root signature: one constant buffer at register 0, finalised with
  // ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT so pipeline states that set an input layout can be built
  // against it.
  void SetUp() override {
    root_signature_.Reset(1, 0);
    root_signature_[0].InitAsConstantBuffer(0);
    root_signature_.Finalize(L"PipelineStateTest",
                             D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
  }
  gpu_test::GpuEngine engine_;
  RootSignature root_signature_;
};

TEST_F(PipelineStateTest, CacheHandsOutOneObjectPerNameAndTheEmptyNameIsAKey) {
  // Get returns a reference into a cache keyed by name. The same name gives the same object and a
  // new name gives a new one, and a fresh entry has no pipeline object yet.
  GraphicsPSO& first = GraphicsPSO::Get("pipeline_state_test_a");
  EXPECT_EQ(&GraphicsPSO::Get("pipeline_state_test_a"), &first);
  EXPECT_NE(&GraphicsPSO::Get("pipeline_state_test_b"), &first);
  EXPECT_EQ(first.GetPSO(), nullptr);
  // The empty string is an ordinary key with its own entry.
  GraphicsPSO& empty = GraphicsPSO::Get("");
  EXPECT_EQ(&GraphicsPSO::Get(""), &empty);
  EXPECT_EQ(&brisnel::ComputePSO::Get("pipeline_state_test_a"),
            &brisnel::ComputePSO::Get("pipeline_state_test_a"));
}

TEST_F(PipelineStateTest, InputLayoutIsCopiedAndFollowsCopiesOfTheObject) {
  auto pso = std::make_unique<GraphicsPSO>();
  // A default GraphicsPSO starts with SampleMask 0, which is why the Finalize test below sets
  // 0xFFFFFFFF.
  EXPECT_EQ(pso->GetDesc().SampleMask, 0u);
  {
    // Fifteen TEXCOORD elements, with element i at byte offset i × 4; the vector is destroyed at
    // the end of this block.
    std::vector<D3D12_INPUT_ELEMENT_DESC> elements(15);
    for (UINT i = 0; i < 15; ++i) {
      elements[i] = {"TEXCOORD", i,     DXGI_FORMAT_R32_FLOAT,
                     0,          i * 4, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                     0};
    }
    pso->SetInputLayout(15, elements.data());
  }
  // The layout is still readable after the vector is gone, so SetInputLayout kept its own copy:
  // element 14 has semantic index 14 and offset 14 × 4 = 56.
  const D3D12_INPUT_LAYOUT_DESC& layout = pso->GetDesc().InputLayout;
  ASSERT_EQ(layout.NumElements, 15u);
  EXPECT_EQ(layout.pInputElementDescs[14].SemanticIndex, 14u);
  EXPECT_EQ(layout.pInputElementDescs[14].AlignedByteOffset, 56u);
  // A copy of the object gets its own element array, which stays valid after the original
  // GraphicsPSO is destroyed.
  GraphicsPSO copy(*pso);
  const D3D12_INPUT_ELEMENT_DESC* own = copy.GetDesc().InputLayout.pInputElementDescs;
  EXPECT_NE(own, pso->GetDesc().InputLayout.pInputElementDescs);
  pso.reset();
  EXPECT_EQ(own[3].SemanticIndex, 3u);

  brisnel::testing::AssertCapture capture;
  std::vector<D3D12_INPUT_ELEMENT_DESC> sixteen(16);
  // 15 elements were accepted above, while 16 trips num_elements < 16.
  copy.SetInputLayout(16, sixteen.data());
  EXPECT_TRUE(capture.Saw("num_elements < 16"));
}

TEST_F(PipelineStateTest, RenderTargetFormatFillsOneTarget) {
  GraphicsPSO pso;
  // Arguments: colour format, depth format, sample count 1, quality 0. Exactly one render target
  // is declared.
  pso.SetRenderTargetFormat(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D32_FLOAT, 1, 0);
  EXPECT_EQ(pso.GetDesc().NumRenderTargets, 1u);
  EXPECT_EQ(pso.GetDesc().RTVFormats[0], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(pso.GetDesc().DSVFormat, DXGI_FORMAT_D32_FLOAT);
  EXPECT_EQ(pso.GetDesc().SampleDesc.Count, 1u);
  EXPECT_EQ(pso.GetDesc().SampleDesc.Quality, 0u);
}

TEST_F(PipelineStateTest, FinalizeNeedsAFinalisedRootSignatureAndRunsOnce) {
  brisnel::testing::AssertCapture capture;
  RootSignature unfinished;
  GraphicsPSO pso;
  // The unfinished signature has no D3D12 object yet, so the PSO gets a null root signature and
  // Finalize asserts without making a pipeline.
  pso.SetRootSignature(unfinished);
  pso.Finalize();
  EXPECT_TRUE(capture.Saw("pso_desc_.pRootSignature != nullptr"));
  EXPECT_EQ(pso.GetPSO(), nullptr);

  // Sets everything a triangle pipeline needs: a finalised signature, the compiled test shaders,
  // triangle topology, a POSITION input, a full sample mask and target formats.
  pso.SetRootSignature(root_signature_);
  pso.SetVertexShader({g_test_triangle_vs, sizeof(g_test_triangle_vs)});
  pso.SetPixelShader({g_test_triangle_ps, sizeof(g_test_triangle_ps)});
  pso.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  const D3D12_INPUT_ELEMENT_DESC position{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT,
                                          0,          0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                                          0};
  pso.SetInputLayout(1, &position);
  pso.SetSampleMask(0xFFFFFFFF);
  pso.SetRenderTargetFormat(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D32_FLOAT);
  pso.Finalize();
  ASSERT_NE(pso.GetPSO(), nullptr);
  // A second Finalize on a PSO that is already built asserts.
  pso.Finalize();
  EXPECT_TRUE(capture.Saw("pso_ == nullptr"));

  // UNDEFINED topology is refused by an assertion at the moment it is set.
  pso.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED);
  EXPECT_TRUE(capture.Saw("topology_type != D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED"));
  pso.Destroy();
}

TEST_F(PipelineStateTest, AShaderInputWithoutAnElementIsRefused) {
  GraphicsPSO pso;
  pso.SetRootSignature(root_signature_);
  pso.SetVertexShader({g_test_triangle_vs, sizeof(g_test_triangle_vs)});
  pso.SetPixelShader({g_test_triangle_ps, sizeof(g_test_triangle_ps)});
  pso.SetPrimitiveTopologyType(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  const D3D12_INPUT_ELEMENT_DESC normal{"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT,
                                        0,        0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                                        0};
  // With only a NORMAL element in the layout, Finalize must fail: no pipeline object is made and
  // one debug break is counted.
  pso.SetInputLayout(1, &normal);
  pso.SetRenderTargetFormat(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D32_FLOAT);
  win32::testing::ResetDebugBreakCount();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Both streams are captured and thrown away around this call so the failure report stays out of
  // the test output.
  pso.Finalize();
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(pso.GetPSO(), nullptr);
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
}

// ---- Pixel buffers ----

TEST(PixelBufferFormats, MappingsFollowTheFamilyTable) {
  // For each input format: the typeless base format of the resource, then the UAV, DSV, depth-SRV
  // and stencil-SRV formats, with U marking that there is none.
  struct Row {
    DXGI_FORMAT input, base, uav, dsv, depth, stencil;
  };
  const DXGI_FORMAT U = DXGI_FORMAT_UNKNOWN;
  const Row rows[] = {
      {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32G8X24_TYPELESS,
       DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS,
       DXGI_FORMAT_X32_TYPELESS_G8X24_UINT},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM,
       DXGI_FORMAT_R8G8B8A8_TYPELESS, U, U},
      {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM,
       DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, U, U},
      {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT,
       DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT, U},
      {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT,
       DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT, U},
      {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
       DXGI_FORMAT_X24_TYPELESS_G8_UINT},
      {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM,
       DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, U},
      {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_D16_UNORM,
       DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, U},
      {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM,
       DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, U, U},
      {DXGI_FORMAT_B8G8R8X8_TYPELESS, DXGI_FORMAT_B8G8R8X8_TYPELESS, DXGI_FORMAT_B8G8R8X8_UNORM,
       DXGI_FORMAT_B8G8R8X8_TYPELESS, U, U},
      {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT,
       U, U},
  };
  for (const Row& r : rows) {
    // A fresh capture per row, so each row's assertion check sees only that row's calls.
    brisnel::testing::AssertCapture capture;
    EXPECT_EQ(PixelBuffer::GetBaseFormat(r.input), r.base) << r.input;
    EXPECT_EQ(PixelBuffer::GetUAVFormat(r.input), r.uav) << r.input;
    // GetUAVFormat asserts for depth-stencil inputs. R32_TYPELESS and R16_UNORM have a depth view
    // but are colour formats, so they are excepted: D32_FLOAT asserts and R32_TYPELESS does not.
    const bool depth = r.depth != U;
    const bool typeless_colour =
        r.input == DXGI_FORMAT_R32_TYPELESS || r.input == DXGI_FORMAT_R16_UNORM;
    EXPECT_EQ(capture.Saw("false && \"Requested a UAV format for a depth stencil format.\""),
              depth && !typeless_colour)
        << r.input;
    EXPECT_EQ(PixelBuffer::GetDSVFormat(r.input), r.dsv) << r.input;
    EXPECT_EQ(PixelBuffer::GetDepthFormat(r.input), r.depth) << r.input;
    EXPECT_EQ(PixelBuffer::GetStencilFormat(r.input), r.stencil) << r.input;
  }
}

class PixelBufferTest : public ::testing::Test {
 protected:
  gpu_test::GpuEngine engine_;
};

TEST_F(PixelBufferTest, ColorBufferIsTypelessWithViewsOfItsFormat) {
  // The constructor arguments are the clear colour: red, green, blue, alpha.
  ColorBuffer buffer(0.25f, 0.5f, 0.75f, 1.0f);
  // 40 × 30 RGBA8: the resource is made with the typeless base format, while every view uses the
  // requested UNORM format.
  buffer.Create(L"Colour", 40, 30, DXGI_FORMAT_R8G8B8A8_UNORM);
  ASSERT_NE(buffer.GetResource(), nullptr);
  EXPECT_EQ(buffer.GetResource()->GetDesc().Format, DXGI_FORMAT_R8G8B8A8_TYPELESS);
  EXPECT_EQ(buffer.GetFormat(), DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(buffer.GetWidth(), 40u);
  EXPECT_EQ(buffer.GetHeight(), 30u);
  EXPECT_EQ(buffer.GetClearValue().Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(buffer.GetClearValue().Color[2], 0.75f);
  EXPECT_EQ(d3d12::testing::GetName(buffer.GetResource()), "Colour");
  auto rtv =
      d3d12::testing::DescribeDescriptor(brisnel::GetRtvHeap()->GetCPUHandle(buffer.GetRTV()));
  auto uav = d3d12::testing::DescribeDescriptor(
      brisnel::GetCbvSrvUavHeap()->GetCPUHandle(buffer.GetUAV()));
  auto srv = d3d12::testing::DescribeDescriptor(
      brisnel::GetCbvSrvUavHeap()->GetCPUHandle(buffer.GetSRV()));
  EXPECT_EQ(rtv.kind, d3d12::testing::DescriptorKind::RenderTarget);
  EXPECT_EQ(rtv.rtv.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(uav.uav.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(srv.srv.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(srv.srv.Shader4ComponentMapping, D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING);
  EXPECT_EQ(srv.resource, buffer.GetResource());
}

TEST_F(PixelBufferTest, DepthBufferViewsDependOnTheStencilPlane) {
  DepthBuffer d32(1.0f, 0);
  // A depth-only format with no stencil plane.
  d32.Create(L"D32", 16, 16, DXGI_FORMAT_D32_FLOAT);
  ASSERT_NE(d32.GetResource(), nullptr);
  EXPECT_EQ(d32.GetResource()->GetDesc().Format, DXGI_FORMAT_R32_TYPELESS);
  // GetDSV takes an index from 0 to 3. Without stencil, indices 2 and 3 return the same views as 0
  // and 1, and index 1 is the read-only-depth view checked below.
  EXPECT_EQ(d32.GetDSV(2), d32.GetDSV(0));
  EXPECT_EQ(d32.GetDSV(3), d32.GetDSV(1));
  EXPECT_NE(d32.GetDSV(0), d32.GetDSV(1));
  // There is no stencil plane, so no stencil SRV is allocated.
  EXPECT_EQ(d32.GetStencilSRV(), static_cast<std::uint32_t>(-1));
  EXPECT_EQ(d32.GetClearDepth(), 1.0f);
  auto srv = d3d12::testing::DescribeDescriptor(
      brisnel::GetCbvSrvUavHeap()->GetCPUHandle(d32.GetDepthSRV()));
  EXPECT_EQ(srv.srv.Format, DXGI_FORMAT_R32_FLOAT);
  auto dsv = d3d12::testing::DescribeDescriptor(brisnel::GetDsvHeap()->GetCPUHandle(d32.GetDSV(1)));
  EXPECT_EQ(dsv.dsv.Format, DXGI_FORMAT_D32_FLOAT);
  EXPECT_EQ(dsv.dsv.Flags, D3D12_DSV_FLAG_READ_ONLY_DEPTH);

  DepthBuffer d24(1.0f, 0);
  // D24 with 8 stencil bits: all four DSVs are distinct, and depth and stencil each get their own
  // SRV format.
  d24.Create(L"D24", 16, 16, DXGI_FORMAT_D24_UNORM_S8_UINT);
  ASSERT_NE(d24.GetResource(), nullptr);
  std::vector<std::uint32_t> ids = {d24.GetDSV(0), d24.GetDSV(1), d24.GetDSV(2), d24.GetDSV(3)};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  auto depth_srv = d3d12::testing::DescribeDescriptor(
      brisnel::GetCbvSrvUavHeap()->GetCPUHandle(d24.GetDepthSRV()));
  auto stencil_srv = d3d12::testing::DescribeDescriptor(
      brisnel::GetCbvSrvUavHeap()->GetCPUHandle(d24.GetStencilSRV()));
  EXPECT_EQ(depth_srv.srv.Format, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
  EXPECT_EQ(stencil_srv.srv.Format, DXGI_FORMAT_X24_TYPELESS_G8_UINT);
}

TEST_F(PixelBufferTest, ClearDepthIsOneWhileTheOptimisedClearValueIsZero) {
  DepthBuffer depth(1.0f, 0);
  depth.Create(L"Depth", 8, 8, DXGI_FORMAT_D32_FLOAT);
  ASSERT_NE(depth.GetResource(), nullptr);
  EXPECT_EQ(depth.GetClearDepth(), 1.0f);
  // Clears with the buffer's clear depth, 1.0, then reads the result back.
  GraphicsContext& context = GraphicsContext::Begin(L"ClearDepth");
  // The final true is passed here; in the last GraphicsContext test the same call without it
  // leaves the barrier unrecorded before the clear.
  context.TransitionResource(depth, D3D12_RESOURCE_STATE_DEPTH_WRITE, true);
  context.ClearDepth(depth);
  context.TransitionResource(depth, D3D12_RESOURCE_STATE_GENERIC_READ);
  context.Finish(true);
  std::vector<std::uint8_t> bytes = gpu_test::ReadTexture(depth.GetResource(), 4);
  ASSERT_EQ(bytes.size(), 8u * 8u * 4u);
  float value = 0.0f;
  // Pixel (x 5, y 3) of the 8-wide D32 texture sits at (3 × 8 + 5) × 4 = 116 bytes into the
  // read-back.
  std::memcpy(&value, bytes.data() + (3 * 8 + 5) * 4, 4);
  EXPECT_EQ(value, 1.0f);
  GraphicsContext& reset = GraphicsContext::Begin(L"ClearDepthReset");
  // Back to COMMON; the buffer's tracked usage state follows the transition.
  reset.TransitionResource(depth, D3D12_RESOURCE_STATE_COMMON);
  reset.Finish(true);
  EXPECT_EQ(depth.GetUsageState(), D3D12_RESOURCE_STATE_COMMON);
}

TEST_F(PixelBufferTest, SwapChainAdoptionTakesTheTexturesDescription) {
  ColorBuffer source;
  source.Create(L"Source", 20, 10, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D12Resource* texture = source.GetResource();
  texture->AddRef();
  ColorBuffer adopted(0.1f, 0.1f, 0.4f, 1.0f);
  // Width, height and format are read from the texture itself. The format stays the resource's
  // typeless one, not the UNORM the source was asked for.
  adopted.CreateFromSwapChain(L"SwapChainBuffer", texture);
  EXPECT_EQ(adopted.GetWidth(), 20u);
  EXPECT_EQ(adopted.GetHeight(), 10u);
  EXPECT_EQ(adopted.GetFormat(), DXGI_FORMAT_R8G8B8A8_TYPELESS);
  // An adopted buffer gets only a render target view, created without a view description.
  EXPECT_EQ(adopted.GetSRV(), static_cast<std::uint32_t>(-1));
  EXPECT_EQ(adopted.GetUAV(), static_cast<std::uint32_t>(-1));
  auto rtv =
      d3d12::testing::DescribeDescriptor(brisnel::GetRtvHeap()->GetCPUHandle(adopted.GetRTV()));
  EXPECT_EQ(rtv.kind, d3d12::testing::DescriptorKind::RenderTarget);
  EXPECT_FALSE(rtv.has_desc);
  // The given name is set on the adopted texture.
  EXPECT_EQ(d3d12::testing::GetName(texture), "SwapChainBuffer");
}

// ---- Graphics context ----

class GraphicsContextTest : public ::testing::Test {
 protected:
  // A signature without the input-assembler flag is enough here, since nothing is drawn with a
  // pipeline state set.
  void SetUp() override {
    root_signature_.Reset(1, 0);
    root_signature_[0].InitAsConstantBuffer(0);
    root_signature_.Finalize(L"GraphicsContextTest");
  }
  gpu_test::GpuEngine engine_;
  RootSignature root_signature_;
};

TEST_F(GraphicsContextTest, RedundantRootSignaturesAreFilteredUntilTheContextIsReset) {
  GraphicsContext& context = GraphicsContext::Begin(L"Filter");
  ID3D12GraphicsCommandList* list = context.GetCommandList();
  context.SetRootSignature(root_signature_);
  // The second identical SetRootSignature is not recorded, so the list's log shows one call.
  context.SetRootSignature(root_signature_);
  EXPECT_EQ(d3d12::testing::RecordedDrawLog(list).root_signature_calls, 1);
  context.Finish(true);
  // After Finish, Begin hands back the same context object, and its list's log again names this
  // signature.
  GraphicsContext& again = GraphicsContext::Begin(L"Filter");
  ASSERT_EQ(&again, &context);
  again.SetRootSignature(root_signature_);
  EXPECT_EQ(d3d12::testing::RecordedDrawLog(list).root_signature_calls, 1);
  EXPECT_EQ(d3d12::testing::RecordedDrawLog(list).root_signature, root_signature_.GetSignature());
  again.Finish(true);
}

TEST_F(GraphicsContextTest, ViewportAndScissorFromPosition) {
  struct Case {
    std::uint32_t x, y, w, h;
    D3D12_RECT scissor;
  };
  for (const Case& c :
       {Case{0, 0, 1280, 720, {0, 0, 1280, 720}}, Case{10, 20, 1280, 720, {10, 20, 1290, 740}}}) {
    GraphicsContext& context = GraphicsContext::Begin(L"Viewport");
    context.SetViewportAndScissor(c.x, c.y, c.w, c.h);
    auto log = d3d12::testing::RecordedDrawLog(context.GetCommandList());
    EXPECT_EQ(log.viewport.TopLeftX, static_cast<float>(c.x));
    EXPECT_EQ(log.viewport.TopLeftY, static_cast<float>(c.y));
    EXPECT_EQ(log.viewport.Width, 1280.0f);
    EXPECT_EQ(log.viewport.Height, 720.0f);
    // The depth range is fixed at 0 to 1.
    EXPECT_EQ(log.viewport.MinDepth, 0.0f);
    EXPECT_EQ(log.viewport.MaxDepth, 1.0f);
    EXPECT_EQ(log.scissor.left, c.scissor.left);
    EXPECT_EQ(log.scissor.top, c.scissor.top);
    EXPECT_EQ(log.scissor.right, c.scissor.right);
    EXPECT_EQ(log.scissor.bottom, c.scissor.bottom);
    context.Finish(true);
  }
}

TEST_F(GraphicsContextTest, SixteenRenderTargetsAreTheLimit) {
  brisnel::testing::AssertCapture capture;
  GraphicsContext& context = GraphicsContext::Begin(L"Targets");
  std::uint32_t ids[17] = {};
  // 17 targets exceed the limit of 16: the assertion fires and no render target is recorded.
  context.SetRenderTargets(17, ids);
  EXPECT_TRUE(capture.Saw("num_rtvs <= 16"));
  EXPECT_EQ(d3d12::testing::RecordedDrawLog(context.GetCommandList()).render_target_count, 0u);
  context.Finish(true);
}

TEST_F(GraphicsContextTest, WaitingTransitionIsRecordedByTheDrawNotByTheClear) {
  ColorBuffer target(0.0f, 0.0f, 0.0f, 1.0f);
  target.Create(L"Target", 8, 8, DXGI_FORMAT_R8G8B8A8_UNORM);
  GraphicsContext& context = GraphicsContext::Begin(L"Order");
  ID3D12GraphicsCommandList* list = context.GetCommandList();
  // Without the third argument the transition is only queued.
  context.TransitionResource(target, D3D12_RESOURCE_STATE_RENDER_TARGET);
  context.ClearColor(target);
  EXPECT_TRUE(d3d12::testing::RecordedBarriers(list).empty());
  // So the clear finds the target still in its first state, as the device reports.
  std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("'Target' is in state 0x0, but this use needs state 0x4"),
            std::string::npos)
      << errors[0];
  // The draw flushes the queued barrier, so one barrier is recorded ahead of draw 0.
  context.Draw(3);
  auto log = d3d12::testing::RecordedDrawLog(list);
  ASSERT_EQ(log.draw_calls, 1);
  EXPECT_EQ(log.barriers_before_draw[0], 1u);
  context.TransitionResource(target, D3D12_RESOURCE_STATE_COMMON);
  // Drawing without a pipeline state is an error the list reports when closed.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  context.Finish(true);
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
}

}  // namespace
