// What the renderer's start-up makes: its constant buffers and their view,
// the white texture for unbound slots, the render resolution it picks, and
// the culling fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/rendering/camera.h"
#include "core/rendering/renderer.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "tests/renderer/support/renderer_engine.h"

namespace {

using brisnel::Renderer;
using renderer_test::RendererEngine;

TEST(RendererStartupTest, ConstantBuffersHaveTheirElementSizes) {
  RendererEngine engine;
  Renderer* renderer = brisnel::GetRenderer();
  ASSERT_NE(renderer->GetPassConstants(), nullptr);
  ASSERT_NE(renderer->GetObjectConstants()->GetResource(), nullptr);
  EXPECT_EQ(renderer->GetPassConstants()->GetElementByteSize(), 512u);
  EXPECT_EQ(renderer->GetObjectConstants()->GetElementByteSize(), 256u);
  EXPECT_EQ(renderer->GetMaterialConstants()->GetElementByteSize(), 256u);
  EXPECT_EQ(renderer->GetObjectConstants()->GetResource()->GetDesc().Width, 1024u * 256u);
  EXPECT_EQ(renderer->GetMaterialConstants()->GetResource()->GetDesc().Width, 1024u * 256u);
  EXPECT_EQ(renderer->GetObjectConstants()->GetGPUVirtualAddress(1023),
            renderer->GetObjectConstants()->GetGPUVirtualAddress(0) + 261888u);
  // The interface size stays 1280 by 720 until set.
  EXPECT_EQ(renderer->GetWidth(), 1280);
  EXPECT_EQ(renderer->GetHeight(), 720);
  renderer->SetResolution(1920, 1080);
  EXPECT_EQ(renderer->GetWidth(), 1920);
  EXPECT_EQ(renderer->GetHeight(), 1080);
}

TEST(RendererStartupTest, UnboundTextureSlotsReadOneWhiteTexel) {
  RendererEngine engine;
  brisnel::Texture* white = brisnel::GetRenderer()->GetDefaultTexture();
  ASSERT_NE(white, nullptr);
  ASSERT_NE(white->GetResource(), nullptr);
  EXPECT_GE(white->GetDescriptorIndex(), 0);
  EXPECT_NE(brisnel::GetRenderer()->GetDefaultTextureHandle().ptr, 0u);
  const std::vector<std::uint8_t> texels = renderer_test::ReadTexture(white->GetResource());
  EXPECT_EQ(texels, (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(RendererStartupTest, RenderResolutionOutsideTheListTakesTheFirstEntry) {
  RendererEngine engine;
  brisnel::GetRuntimeSettings().render_resolution = 5;
  brisnel::Resolution chosen = Renderer::GetRenderResolution();
  EXPECT_EQ(chosen.width, 1280);
  EXPECT_EQ(chosen.height, 720);

  brisnel::GetRuntimeSettings().render_resolution = 4294967295u;
  ::testing::internal::CaptureStdout();
  chosen = Renderer::GetRenderResolution();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(chosen.width, brisnel::RESOLUTIONS[0].width);
  EXPECT_EQ(chosen.height, brisnel::RESOLUTIONS[0].height);
  EXPECT_EQ(out, "DEBUG LOG: Render resolution 4294967295 is not in the list; using the first\n");
}

TEST(RendererStartupTest, CullingWithoutAnOctreeOrCameraGivesTheWholeList) {
  RendererEngine engine;
  Renderer* renderer = brisnel::GetRenderer();
  std::vector<brisnel::Renderable*> out(3, nullptr);
  // No camera, no octree.
  renderer->CullRenderables(out);
  EXPECT_TRUE(out.empty());
  engine.AddNode(brisnel::Vector3(0, 0, 0))->AddComponent<brisnel::Camera>();
  out.assign(2, nullptr);
  renderer->CullRenderables(out);
  EXPECT_TRUE(out.empty());
  renderer->BuildOctree();
  ASSERT_NE(renderer->GetOctree(), nullptr);
  renderer->BuildOctree();
  out.assign(2, nullptr);
  renderer->CullRenderables(out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
