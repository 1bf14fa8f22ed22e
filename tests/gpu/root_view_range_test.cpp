// The range a root constant-buffer view of the Direct3D 12 stand-in is bound
// for: what the pipeline's shaders declare, not the device's largest range.
#include <gtest/gtest.h>

#include "core/rendering/graphics_device.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/testing.h"
#include "shaders/test/test_triangle_ps.h"
#include "shaders/test/test_triangle_vs.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

class RootViewRangeTest : public ::testing::Test {
 protected:
  // Fetches the device anew on each call through brisnel::GetGraphicsDevice(); the test never
  // reads it from engine_.
  ID3D12Device* device() { return brisnel::GetGraphicsDevice()->GetDevice(); }

  gpu_test::GpuEngine engine_;
};

TEST_F(RootViewRangeTest, ARootConstantBufferCoversWhatTheShadersDeclare) {
  D3D12_ROOT_PARAMETER parameter{};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameter.Descriptor = {0, 0};
  // The root signature has one root parameter, a root CBV at register 0 of space 0, and no static
  // samplers. The input-assembler flag is set because the pipeline below declares an input layout.
  D3D12_ROOT_SIGNATURE_DESC root_desc{1, &parameter, 0, nullptr,
                                      D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  ID3DBlob* blob = nullptr;
  ASSERT_EQ(D3D12SerializeRootSignature(&root_desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, nullptr),
            S_OK);
  ID3D12RootSignature* root_signature = nullptr;
  ASSERT_EQ(device()->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                          IID_PPV_ARGS(&root_signature)),
            S_OK);
  blob->Release();
  D3D12_INPUT_ELEMENT_DESC position{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT,
                                    0,          0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                                    0};
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = root_signature;
  // The precompiled test shaders are passed in as byte arrays, and the constant range the view is
  // checked against comes from what they declare.
  desc.VS = {g_test_triangle_vs, sizeof(g_test_triangle_vs)};
  desc.PS = {g_test_triangle_ps, sizeof(g_test_triangle_ps)};
  // A zeroed blend description would write no channels, so the mask turns on all four. SampleMask
  // likewise lets every sample through.
  desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  desc.SampleMask = 0xFFFFFFFF;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  // A single float3 POSITION element at offset 0 of input slot 0.
  desc.InputLayout = {&position, 1};
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  ID3D12PipelineState* pso = nullptr;
  ASSERT_EQ(device()->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&pso)), S_OK);
  // The test shaders' constants: a 4x4 matrix, a colour and an alpha.
  EXPECT_EQ(d3d12::testing::ConstantBufferBlockSize(pso, 0), 80u);
  // The root signature has only one parameter, so index 1 names nothing and no range is reported
  // for it.
  EXPECT_EQ(d3d12::testing::ConstantBufferBlockSize(pso, 1), 0u);
  // The pipeline is released first, then the root signature it points at.
  pso->Release();
  root_signature->Release();
}

}  // namespace
