// The game window on a video driver that shows no window (SDL's dummy driver,
// as this suite runs): the swap chain presents offscreen and the window stays,
// unlike a window that a window system shows but that cannot be presented to.
#include <gtest/gtest.h>

#include <string>

#include "core/rendering/swap_chain.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "core/window/window.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/win32_sdl.h"
#include "tests/support/live_objects.h"

namespace {

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;

// Whether the swap chain is also told it cannot make its present objects:
// a window shown nowhere is not closed for that either.
class WindowlessPresent : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { d3d12::testing::ResetAdapters(); }
};

TEST_P(WindowlessPresent, AWindowShownNowhereIsPresentedOffscreenAndStays) {
  if (GetParam()) {
    d3d12::testing::FailPresentObjectCreation(d3d12::testing::PresentObject::CommandPool);
  }
  brisnel::GameManager* engine = brisnel::GameManager::Create(ENGINE_MEMORY);
  ASSERT_NE(engine, nullptr);
  brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
  options.window = true;
  options.renderer = true;
  options.command_manager = true;
  options.command_context_manager = true;
  ::testing::internal::CaptureStdout();
  engine->Initialize("Marrowfeld windowless test", 320, 200, options);
  ::testing::internal::GetCapturedStdout();
  HWND hwnd = brisnel::GetWindow()->GetHandle();
  ASSERT_NE(win32::GetSdlWindow(hwnd), nullptr);
  EXPECT_TRUE(win32::ShownNowhere(hwnd));
  {
    ::testing::internal::CaptureStderr();
    brisnel::SwapChain chain;
    chain.Create(hwnd, 320, 200, DXGI_FORMAT_R8G8B8A8_UNORM, 2, DXGI_SWAP_EFFECT_FLIP_DISCARD,
                 DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH, true, TRUE);
    const std::string err = ::testing::internal::GetCapturedStderr();
    IDXGISwapChain* swap_chain = chain.GetSwapChain();
    ASSERT_NE(swap_chain, nullptr);
    EXPECT_NE(err.find("DXGI: no Vulkan surface for the window; presenting offscreen"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("closed"), std::string::npos) << err;
    EXPECT_FALSE(d3d12::testing::SwapChainHasSurface(swap_chain));
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(swap_chain->Present(0, 0), S_OK);
    EXPECT_EQ(swap_chain->Present(0, 0), S_OK);
    EXPECT_EQ(d3d12::testing::SwapChainFramesShown(swap_chain), 0u);
  }
  engine->Shutdown();
  engine->Destroy();
  brisnel::testing::ExpectNoLiveGraphicsObjects();
}

INSTANTIATE_TEST_SUITE_P(Window, WindowlessPresent, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("PresentObjectsFail")
                                             : std::string("PresentObjectsMade");
                         });

}  // namespace
