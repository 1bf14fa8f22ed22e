// The swap chain offscreen (no window) and the buffer manager's scene
// buffers, on lavapipe.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/rendering/buffer_manager.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/graphics_device.h"
#include "core/rendering/swap_chain.h"
#include "core/scene_graph/accessors.h"
#include "platform/d3d12/testing.h"
#include "tests/gpu/support/gpu_engine.h"

namespace {

using brisnel::BufferManager;
using brisnel::ColorBuffer;
using brisnel::GraphicsContext;
using brisnel::SwapChain;

class SwapChainTest : public ::testing::Test {
 protected:
  // Each test starts with a zeroed count of barrier-state mismatches, and TearDown expects it
  // still to be zero. Any transition a test makes must therefore leave the resource in the state
  // the tracker expects.
  void SetUp() override { d3d12::testing::ResetBarrierStateMismatches(); }
  void TearDown() override { EXPECT_EQ(d3d12::testing::BarrierStateMismatches(), 0u); }

  // Makes a 64 by 48 RGBA8 flip-discard chain of two buffers with a null window handle, so nothing
  // is shown on screen. The assertion returns only from this helper, not from the calling test.
  void CreateOffscreen(SwapChain* chain, bool disable_alt_enter) {
    chain->Create(nullptr, 64, 48, DXGI_FORMAT_R8G8B8A8_UNORM, 2, DXGI_SWAP_EFFECT_FLIP_DISCARD,
                  DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH, disable_alt_enter, TRUE);
    ASSERT_NE(chain->GetSwapChain(), nullptr);
  }

  // Built with the fixture, before SetUp, so the renderer's device, heaps and factory exist for
  // every test.
  gpu_test::GpuEngine engine_;
};

// The back buffers are adopted from the chain rather than allocated. Each gets an RTV but no SRV
// or UAV (both hold the all-ones sentinel), starts in the present state and carries the renderer's
// dark-blue clear colour.
TEST_F(SwapChainTest, BackBuffersAreAdoptedColourBuffersOfTheChainsSize) {
  SwapChain chain;
  CreateOffscreen(&chain, true);
  EXPECT_EQ(chain.GetWidth(), 64u);
  EXPECT_EQ(chain.GetHeight(), 48u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    ColorBuffer& buffer = chain.GetBuffer(i);
    ASSERT_NE(buffer.GetResource(), nullptr);
    EXPECT_EQ(d3d12::testing::GetName(buffer.GetResource()), "SwapChainBuffer");
    EXPECT_EQ(buffer.GetWidth(), 64u);
    EXPECT_EQ(buffer.GetHeight(), 48u);
    EXPECT_EQ(buffer.GetFormat(), DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(buffer.GetSRV(), static_cast<std::uint32_t>(-1));
    EXPECT_EQ(buffer.GetUAV(), static_cast<std::uint32_t>(-1));
    EXPECT_NE(buffer.GetRTV(), static_cast<std::uint32_t>(-1));
    const float* clear = buffer.GetClearColor();
    EXPECT_EQ(clear[0], 0.1f);
    EXPECT_EQ(clear[1], 0.1f);
    EXPECT_EQ(clear[2], 0.4f);
    EXPECT_EQ(clear[3], 1.0f);
    EXPECT_EQ(buffer.GetUsageState(), D3D12_RESOURCE_STATE_PRESENT);
  }
  EXPECT_NE(chain.GetBuffer(0).GetResource(), chain.GetBuffer(1).GetResource());
  // Index 2 is past the count of two, and it yields an empty buffer rather than failing.
  EXPECT_EQ(chain.GetBuffer(2).GetResource(), nullptr);
  // A chain created without a window has no surface behind it.
  EXPECT_FALSE(d3d12::testing::SwapChainHasSurface(chain.GetSwapChain()));
}

// With two buffers the current back buffer goes 0, 1, 0, 1, 0 over five presents, so the index
// wraps at the buffer count.
TEST_F(SwapChainTest, PresentCyclesThroughTheBuffers) {
  SwapChain chain;
  CreateOffscreen(&chain, true);
  std::vector<ColorBuffer*> seen;
  for (int i = 0; i < 5; ++i) {
    seen.push_back(&chain.GetCurrentBackBuffer());
    chain.Present(false);
  }
  EXPECT_EQ(seen, (std::vector<ColorBuffer*>{&chain.GetBuffer(0), &chain.GetBuffer(1),
                                             &chain.GetBuffer(0), &chain.GetBuffer(1),
                                             &chain.GetBuffer(0)}));
}

// The context leaves the back buffer in RENDER_TARGET (0x4) while Present needs PRESENT (0x0).
// Exactly one error is reported, naming the buffer by its debug name.
TEST_F(SwapChainTest, PresentingABackBufferOutOfThePresentStateIsReported) {
  SwapChain chain;
  CreateOffscreen(&chain, true);
  ColorBuffer& back_buffer = chain.GetCurrentBackBuffer();
  GraphicsContext& context = GraphicsContext::Begin(L"NotPresentable");
  context.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_RENDER_TARGET);
  context.Finish(true);
  chain.Present(false);
  std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Present: resource 'SwapChainBuffer' is in state 0x4, but this use "
                           "needs state 0x0"),
            std::string::npos)
      << errors[0];
  // Back in the present state, the same buffer presents without a report.
  GraphicsContext& back = GraphicsContext::Begin(L"Presentable");
  back.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_PRESENT);
  back.Finish(true);
  // Two presents cover both buffers whatever the current index is, so the buffer moved back to
  // PRESENT is presented once.
  chain.Present(false);
  chain.Present(false);
  EXPECT_EQ(d3d12::testing::TakeReportedErrors(), std::vector<std::string>{});
}

// A default-constructed chain has no DXGI swap chain, so Present returns without touching the
// index or the count.
TEST_F(SwapChainTest, PresentWithoutASwapChainDoesNothing) {
  SwapChain chain;
  chain.Present(true);
  EXPECT_EQ(chain.GetCurrentBufferIndex(), 0u);
  EXPECT_EQ(chain.GetBufferCount(), 0u);
}

// The factory is shared with the renderer, so the flags read back are the factory's. A chain asked
// for no Alt+Enter block leaves them at 0, and one asked for it sets exactly
// DXGI_MWA_NO_ALT_ENTER.
TEST_F(SwapChainTest, AltEnterAssociationOnlyWhenAskedFor) {
  IDXGIFactory4* factory = brisnel::GetGraphicsDevice()->GetFactory();
  // The renderer's own swap chain has already asked; start from none.
  ASSERT_EQ(factory->MakeWindowAssociation(nullptr, 0), S_OK);
  {
    SwapChain chain;
    CreateOffscreen(&chain, false);
    EXPECT_EQ(d3d12::testing::WindowAssociationFlags(factory), 0u);
  }
  SwapChain chain;
  CreateOffscreen(&chain, true);
  EXPECT_EQ(d3d12::testing::WindowAssociationFlags(factory), DXGI_MWA_NO_ALT_ENTER);
}

TEST_F(SwapChainTest, ClearedAndPresentedBackBufferReadsDarkBlue) {
  SwapChain chain;
  CreateOffscreen(&chain, true);
  ColorBuffer& back_buffer = chain.GetCurrentBackBuffer();
  GraphicsContext& context = GraphicsContext::Begin(L"Frame");
  context.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_RENDER_TARGET, true);
  context.ClearColor(back_buffer);
  context.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_PRESENT);
  context.Finish(true);
  chain.Present(false);

  // ReadTexture needs the generic-read state, so the buffer moves there after presenting. It goes
  // back to PRESENT at the end so TearDown's mismatch check passes.
  GraphicsContext& read = GraphicsContext::Begin(L"Read");
  read.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_GENERIC_READ);
  read.Finish(true);
  std::vector<std::uint8_t> pixels = gpu_test::ReadTexture(back_buffer.GetResource(), 4);
  ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
  // Samples the first texel, the centre texel at row 24 and column 32 ((24 * 64 + 32) * 4 = 6272
  // bytes in), and the last texel.
  for (std::size_t i : {std::size_t{0}, std::size_t{(24 * 64 + 32) * 4}, pixels.size() - 4}) {
    EXPECT_EQ(pixels[i], 26);
    EXPECT_EQ(pixels[i + 1], 26);
    EXPECT_EQ(pixels[i + 2], 102);
    EXPECT_EQ(pixels[i + 3], 255);
  }
  GraphicsContext& back = GraphicsContext::Begin(L"Back");
  back.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_PRESENT);
  back.Finish(true);
}

// Create(64, 48) builds the scene colour, depth and light buffers. Unlike the back buffers, the
// scene colour buffer has all three views and a clear alpha of 0.
TEST_F(SwapChainTest, BufferManagerMakesTheSceneBuffers) {
  BufferManager& manager = *brisnel::GetBufferManager();
  manager.Create(64, 48);
  ColorBuffer& color = BufferManager::GetColorBuffer(brisnel::ColorBufferTypeScene);
  ASSERT_NE(color.GetResource(), nullptr);
  EXPECT_EQ(d3d12::testing::GetName(color.GetResource()), "BufferSceneColor");
  EXPECT_EQ(color.GetFormat(), DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(color.GetClearColor()[3], 0.0f);
  EXPECT_NE(color.GetRTV(), static_cast<std::uint32_t>(-1));
  EXPECT_NE(color.GetUAV(), static_cast<std::uint32_t>(-1));
  EXPECT_NE(color.GetSRV(), static_cast<std::uint32_t>(-1));
  brisnel::DepthBuffer& depth = BufferManager::GetDepthBuffer(brisnel::DepthBufferTypeScene);
  ASSERT_NE(depth.GetResource(), nullptr);
  EXPECT_EQ(d3d12::testing::GetName(depth.GetResource()), "BufferSceneDepth");
  EXPECT_EQ(depth.GetFormat(), DXGI_FORMAT_D32_FLOAT);
  EXPECT_EQ(depth.GetClearDepth(), 1.0f);
  brisnel::StructuredBuffer& lights =
      BufferManager::GetStructuredBuffer(brisnel::StructuredBufferTypeLight);
  ASSERT_NE(lights.GetResource(), nullptr);
  EXPECT_EQ(d3d12::testing::GetName(lights.GetResource()), "LightBuffer");
  // The lights are 64 elements of 112 bytes each. The SRV's structure stride, read back from the
  // shared CBV/SRV/UAV heap, matches that element size.
  EXPECT_EQ(lights.GetElementCount(), 64u);
  EXPECT_EQ(lights.GetElementSize(), 112u);
  auto srv = d3d12::testing::DescribeDescriptor(
      brisnel::GetCbvSrvUavHeap()->GetCPUHandle(lights.GetSRV()));
  EXPECT_EQ(srv.srv.Buffer.StructureByteStride, 112u);
  EXPECT_NE(lights.GetCounterBuffer().GetResource(), nullptr);

  EXPECT_EQ(manager.GetColorBufferCount(), 1u);
  // Type 7 is one the manager does not hold. Looking it up returns an empty buffer and raises the
  // count from 1 to 2, so the lookup inserts an entry.
  ColorBuffer& missing = BufferManager::GetColorBuffer(static_cast<brisnel::ColorBufferType>(7));
  EXPECT_EQ(missing.GetResource(), nullptr);
  EXPECT_EQ(manager.GetColorBufferCount(), 2u);
  // Releases what Create made here through the renderer's manager.
  manager.Destroy();
}

}  // namespace
