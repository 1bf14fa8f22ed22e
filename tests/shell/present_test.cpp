// The game window cleared and presented every frame through the swap chain,
// checked on a screenshot of the X server.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/rendering/graphics_context.h"
#include "core/rendering/swap_chain.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "core/window/window.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/win32_sdl.h"
#include "tests/shell/xdo.h"

namespace {

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;
constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

class PresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
    engine_ = brisnel::GameManager::Create(ENGINE_MEMORY);
    ASSERT_NE(engine_, nullptr);
    brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
    options.window = true;
    options.renderer = true;
    options.command_manager = true;
    options.command_context_manager = true;
    // Without a settings window the device runs on WARP, with its notice.
    ::testing::internal::CaptureStdout();
    engine_->Initialize("Marrowfeld present test", WIDTH, HEIGHT, options);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(brisnel::GetWindow(), nullptr);
  }
  void TearDown() override {
    d3d12::testing::ResetAdapters();
    if (engine_ == nullptr) return;
    engine_->Shutdown();
    engine_->Destroy();
  }

  // The renderer's swap chain on the game window.
  void CreateOnTheWindow(brisnel::SwapChain* chain) {
    chain->Create(brisnel::GetWindow()->GetHandle(), WIDTH, HEIGHT, DXGI_FORMAT_R8G8B8A8_UNORM, 2,
                  DXGI_SWAP_EFFECT_FLIP_DISCARD, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH, true,
                  TRUE);
  }

  brisnel::GameManager* engine_ = nullptr;
};

TEST_F(PresentTest, GameWindowIsClearedAndPresentedEveryFrame) {
  HWND hwnd = brisnel::GetWindow()->GetHandle();
  constexpr int FRAMES = 12;
  {
    brisnel::SwapChain chain;
    chain.Create(hwnd, WIDTH, HEIGHT, DXGI_FORMAT_R8G8B8A8_UNORM, 2, DXGI_SWAP_EFFECT_FLIP_DISCARD,
                 DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH, true, TRUE);
    ASSERT_NE(chain.GetSwapChain(), nullptr);
    ASSERT_TRUE(d3d12::testing::SwapChainHasSurface(chain.GetSwapChain()));
    for (int frame = 0; frame < FRAMES; ++frame) {
      brisnel::GetWindow()->ProcessMessages();
      brisnel::ColorBuffer& back_buffer = chain.GetCurrentBackBuffer();
      brisnel::GraphicsContext& context = brisnel::GraphicsContext::Begin(L"Frame");
      context.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_RENDER_TARGET, true);
      context.ClearColor(back_buffer);
      context.TransitionResource(back_buffer, D3D12_RESOURCE_STATE_PRESENT);
      context.Finish(true);
      chain.Present(false);
    }
    EXPECT_EQ(d3d12::testing::SwapChainFramesShown(chain.GetSwapChain()),
              static_cast<UINT>(FRAMES));

    const brisnel::testing::Screenshot shot = shell_testing::CaptureScreen();
    ASSERT_GT(shot.width, 0);
    int x = 0, y = 0;
    SDL_GetWindowPosition(win32::GetSdlWindow(hwnd), &x, &y);
    for (auto [dx, dy] : {std::pair{WIDTH / 2, HEIGHT / 2}, {4, 4}, {WIDTH - 5, HEIGHT - 5}}) {
      const int sx = x + dx;
      const int sy = y + dy;
      ASSERT_TRUE(sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height);
      const unsigned char* pixel = shot.At(sx, sy);
      EXPECT_EQ(pixel[0], 26) << "at " << sx << ", " << sy;
      EXPECT_EQ(pixel[1], 26) << "at " << sx << ", " << sy;
      EXPECT_EQ(pixel[2], 102) << "at " << sx << ", " << sy;
    }
  }
}

// How the game window goes away under a running swap chain, and whether its
// messages are taken before each present (without, only the surface tells).
struct WindowLoss {
  const char* name;
  std::function<bool(HWND)> lose;
  bool pump;
};

class LostWindowTest : public PresentTest, public ::testing::WithParamInterface<WindowLoss> {};

TEST_P(LostWindowTest, PresentFailsAndTheGameIsToldTheWindowIsGone) {
  HWND hwnd = brisnel::GetWindow()->GetHandle();
  brisnel::SwapChain chain;
  CreateOnTheWindow(&chain);
  IDXGISwapChain* swap_chain = chain.GetSwapChain();
  ASSERT_NE(swap_chain, nullptr);
  ASSERT_TRUE(d3d12::testing::SwapChainHasSurface(swap_chain));
  // The back buffers stay in the present state: presents need no frame.
  ASSERT_EQ(swap_chain->Present(0, 0), S_OK);
  ASSERT_EQ(d3d12::testing::SwapChainFramesShown(swap_chain), 1u);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(GetParam().lose(hwnd));
  // Presents until one fails; none may hang.
  HRESULT hr = S_OK;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (SUCCEEDED(hr) && std::chrono::steady_clock::now() < end) {
    if (GetParam().pump) brisnel::GetWindow()->ProcessMessages();
    hr = swap_chain->Present(0, 0);
  }
  EXPECT_EQ(hr, DXGI_ERROR_INVALID_CALL);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(d3d12::testing::SwapChainHasSurface(swap_chain));
  // Lost for good: later presents fail at once and show nothing.
  EXPECT_EQ(swap_chain->Present(0, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(d3d12::testing::SwapChainFramesShown(swap_chain), 1u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // One line, the game's, says why it ends; the swap chain closes nothing.
  EXPECT_NE(out.find("DEBUG LOG: The game window was destroyed; the game ends"),
            std::string::npos)
      << out;
  EXPECT_EQ(err.find("closed"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Window, LostWindowTest,
    ::testing::Values(
        WindowLoss{"DestroyedByAnotherClient", &shell_testing::DestroyFromAnotherClient, true},
        WindowLoss{"DestroyedByAnotherClientUnheard", &shell_testing::DestroyFromAnotherClient,
                   false},
        WindowLoss{"DestroyedByTheProgram",
                   [](HWND hwnd) { return DestroyWindow(hwnd) != FALSE; }, false}),
    [](const ::testing::TestParamInfo<WindowLoss>& info) { return std::string(info.param.name); });

// A window that the swap chain cannot present to is closed, so that the game
// ends instead of running unseen: one whose surface SDL fails to make is made
// again once first; one whose present objects cannot be made is closed at once,
// or at the first present for those made then (its VkSwapchainKHR). A failure
// that passes is met again at the next present instead.
struct Unpresentable {
  const char* name;
  int surface_failures;
  std::optional<d3d12::testing::PresentObject> failing_object;
  VkResult failure;
  // The swap chain's lines on stderr, in order.
  std::vector<std::string> reasons;
  bool closed;
  HRESULT first_present;
};

void PrintTo(const Unpresentable& c, std::ostream* os) { *os << c.name; }

class UnpresentableWindowTest : public PresentTest,
                                public ::testing::WithParamInterface<Unpresentable> {};

TEST_P(UnpresentableWindowTest, TheReasonIsLoggedAndTheWindowClosedUnlessARetryServes) {
  const Unpresentable& c = GetParam();
  HWND hwnd = brisnel::GetWindow()->GetHandle();
  d3d12::testing::FailSurfaceCreations(c.surface_failures);
  if (c.failing_object) d3d12::testing::FailPresentObjectCreation(*c.failing_object, c.failure);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  brisnel::SwapChain chain;
  CreateOnTheWindow(&chain);
  IDXGISwapChain* swap_chain = chain.GetSwapChain();
  // The back buffers stay in the present state: presents need no frame.
  const HRESULT first = swap_chain != nullptr ? swap_chain->Present(0, 0) : E_FAIL;
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(swap_chain, nullptr);

  std::vector<std::string> said;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("DXGI: ", 0) == 0) said.push_back(line);
  }
  EXPECT_EQ(said, c.reasons) << err;
  EXPECT_EQ(
      out.find("DEBUG LOG: The game window was destroyed; the game ends") != std::string::npos,
      c.closed)
      << out;
  EXPECT_EQ(d3d12::testing::SwapChainHasSurface(swap_chain), !c.closed);
  EXPECT_EQ(IsWindow(hwnd) != FALSE, !c.closed);
  EXPECT_EQ(first, c.first_present);
  if (c.closed) {
    // Refused for good, as for a lost surface.
    EXPECT_EQ(swap_chain->Present(0, 0), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(d3d12::testing::SwapChainFramesShown(swap_chain), 0u);
  } else {
    // The window is shown, and frames reach it.
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(swap_chain->Present(0, 0), S_OK);
    EXPECT_EQ(d3d12::testing::SwapChainFramesShown(swap_chain), first == S_OK ? 2u : 1u);
  }
}

const std::string NO_SURFACE =
    "DXGI: SDL made no Vulkan surface: surface creation made to fail by a test";
const std::string CLOSED_FOR_NO_SURFACE =
    "DXGI: the window gets no Vulkan surface and cannot be shown; it is closed";
const std::string CLOSED_UNPRESENTABLE =
    "DXGI: the swap chain cannot present to the window's surface and the window cannot be "
    "shown; it is closed";

std::string NotMade(const std::string& object,
                    const std::string& result = "VK_ERROR_OUT_OF_DEVICE_MEMORY") {
  return "DXGI: the swap chain's " + object + " could not be made: " + result;
}

constexpr VkResult OUT_OF_DEVICE_MEMORY = VK_ERROR_OUT_OF_DEVICE_MEMORY;

using d3d12::testing::PresentObject;

INSTANTIATE_TEST_SUITE_P(
    Window, UnpresentableWindowTest,
    ::testing::Values(
        Unpresentable{
            "SurfaceFirstFails", 1, std::nullopt, OUT_OF_DEVICE_MEMORY, {NO_SURFACE}, false, S_OK},
        Unpresentable{"SurfaceBothFail",
                      2,
                      std::nullopt,
                      OUT_OF_DEVICE_MEMORY,
                      {NO_SURFACE, NO_SURFACE, CLOSED_FOR_NO_SURFACE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        Unpresentable{"AcquireFenceFails",
                      0,
                      PresentObject::AcquireFence,
                      OUT_OF_DEVICE_MEMORY,
                      {NotMade("fence for acquired images"), CLOSED_UNPRESENTABLE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        Unpresentable{"CopyFenceFails",
                      0,
                      PresentObject::CopyFence,
                      OUT_OF_DEVICE_MEMORY,
                      {NotMade("fence for copies"), CLOSED_UNPRESENTABLE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        Unpresentable{"CommandPoolFails",
                      0,
                      PresentObject::CommandPool,
                      OUT_OF_DEVICE_MEMORY,
                      {NotMade("command pool"), CLOSED_UNPRESENTABLE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        Unpresentable{"CommandBufferFails",
                      0,
                      PresentObject::CommandBuffer,
                      OUT_OF_DEVICE_MEMORY,
                      {NotMade("command buffer"), CLOSED_UNPRESENTABLE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        // The window made again gets a surface but nothing to present to it with.
        Unpresentable{"SurfaceFirstFailsThenCommandPool",
                      1,
                      PresentObject::CommandPool,
                      OUT_OF_DEVICE_MEMORY,
                      {NO_SURFACE, NotMade("command pool"), CLOSED_UNPRESENTABLE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        // Found at the first present, when the VkSwapchainKHR is made.
        Unpresentable{"SurfaceOffersNoFormat",
                      0,
                      PresentObject::SurfaceFormats,
                      VK_SUCCESS,
                      {"DXGI: the window's surface offers no image format", CLOSED_UNPRESENTABLE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        Unpresentable{"SurfaceFormatsUnread",
                      0,
                      PresentObject::SurfaceFormats,
                      VK_ERROR_OUT_OF_HOST_MEMORY,
                      {"DXGI: the window surface's formats could not be read: "
                       "VK_ERROR_OUT_OF_HOST_MEMORY",
                       CLOSED_UNPRESENTABLE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        Unpresentable{
            "SwapchainInitializationFails",
            0,
            PresentObject::Swapchain,
            VK_ERROR_INITIALIZATION_FAILED,
            {NotMade("VkSwapchainKHR", "VK_ERROR_INITIALIZATION_FAILED"), CLOSED_UNPRESENTABLE},
            true,
            DXGI_ERROR_INVALID_CALL},
        Unpresentable{
            "SwapchainWindowInUse",
            0,
            PresentObject::Swapchain,
            VK_ERROR_NATIVE_WINDOW_IN_USE_KHR,
            {NotMade("VkSwapchainKHR", "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"), CLOSED_UNPRESENTABLE},
            true,
            DXGI_ERROR_INVALID_CALL},
        Unpresentable{"SwapchainOutOfMemory",
                      0,
                      PresentObject::Swapchain,
                      OUT_OF_DEVICE_MEMORY,
                      {NotMade("VkSwapchainKHR"), CLOSED_UNPRESENTABLE},
                      true,
                      DXGI_ERROR_INVALID_CALL},
        // As a window that changes while its VkSwapchainKHR is made: made again
        // at the next present, and the window stays.
        Unpresentable{"SwapchainOutOfDateOnce",
                      0,
                      PresentObject::Swapchain,
                      VK_ERROR_OUT_OF_DATE_KHR,
                      {},
                      false,
                      DXGI_ERROR_DRIVER_INTERNAL_ERROR}),
    [](const ::testing::TestParamInfo<Unpresentable>& info) {
      return std::string(info.param.name);
    });

}  // namespace
