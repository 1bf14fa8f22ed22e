// The game window cleared and presented every frame through the swap chain,
// checked on a screenshot of the X server.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/rendering/graphics_context.h"
#include "core/rendering/swap_chain.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "core/window/window.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/win32_sdl.h"
#include "tests/shell/temp_dir.h"

namespace {

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;
constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[(y * width + x) * 3]; }
};

// Reads the binary PPM that ImageMagick's import writes.
Screenshot ReadPpm(const std::string& path) {
  Screenshot shot;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max_value = 0;
  in >> magic >> shot.width >> shot.height >> max_value;
  in.get();
  if (!in || magic != "P6" || max_value != 255 || shot.width <= 0 || shot.height <= 0) return {};
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
  if (!in) return {};
  return shot;
}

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
    if (engine_ == nullptr) return;
    engine_->Shutdown();
    engine_->Destroy();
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

    shell_testing::TempDir dir;
    const std::string path = (dir.path() / "screen.ppm").string();
    const std::string command = "import -window root -depth 8 '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Screenshot shot = ReadPpm(path);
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

}  // namespace
