// A scene model with more texture files than the view heap has room for,
// then what the game makes after it (a heads-up image and a text), drawn in
// one frame on lavapipe and read back. The heap is filled first with views of
// its own, as a long run with many files would have filled it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/interface/image_component.h"
#include "components/interface/text_component.h"
#include "components/interface/text_renderer.h"
#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/rendering/descriptor_heap.h"
#include "core/rendering/renderer.h"
#include "core/resources/material.h"
#include "core/resources/model.h"
#include "core/resources/model_loader.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/timer.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/renderer/support/renderer_engine.h"
#include "tests/resources/resource_fixtures.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::Texture;
using brisnel::Vector3;
using brisnel::Vector4;
using brisnel::testing::CaptureOutput;
using brisnel::testing::CountOccurrences;

constexpr int WIDTH = 160;
constexpr int HEIGHT = 90;
constexpr int MATERIALS = 3000;
// Materials 1 to 30 each name a diffuse file of their own; the heap has room
// for seven of them.
constexpr int OWN_FILES = 30;
constexpr std::uint32_t ROOM = 10;

using Pixel = std::array<std::uint8_t, 4>;

Pixel At(const std::vector<std::uint8_t>& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 4;
  return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

// Six maps for each of the materials: black ambient, emissive, specular and
// shininess maps, a flat normal map, and a green diffuse map, or one of a
// material's own. A quad on the left (material 0) and one on the right
// (material 30), facing the camera five units away.
std::string WriteScene(const brisnel::testing::ScratchFolder& folder) {
  folder.WritePng("maps/black.png", 1, 1, 4, {0, 0, 0, 255});
  folder.WritePng("maps/flat.png", 1, 1, 4, {128, 128, 255, 255});
  folder.WritePng("maps/green.png", 1, 1, 4, {0, 255, 0, 255});
  for (int m = 1; m <= OWN_FILES; ++m) {
    folder.WritePng("maps/own" + std::to_string(m) + ".png", 1, 1, 4, {255, 255, 0, 255});
  }
  std::string mtl;
  for (int m = 0; m < MATERIALS; ++m) {
    const std::string diffuse =
        m >= 1 && m <= OWN_FILES ? "maps/own" + std::to_string(m) + ".png" : "maps/green.png";
    mtl += "newmtl m" + std::to_string(m) + "\nmap_Ka maps/black.png\nmap_Kd " + diffuse +
           "\nmap_Ke maps/black.png\nnorm maps/flat.png\nmap_Ks maps/black.png\n"
           "map_Ns maps/black.png\n";
  }
  folder.Write("scene.mtl", mtl);
  // Clockwise on screen, the scene state's front faces.
  const std::string obj =
      "mtllib scene.mtl\n"
      "v -4 2 5\nv -0.5 2 5\nv -0.5 -2 5\nv -4 -2 5\n"
      "v 0.5 2 5\nv 4 2 5\nv 4 -2 5\nv 0.5 -2 5\n"
      "vt 0 0\nvn 0 0 -1\n"
      "o left\nusemtl m0\nf 1/1/1 2/1/1 3/1/1\nf 1/1/1 3/1/1 4/1/1\n"
      "o right\nusemtl m" +
      std::to_string(OWN_FILES) + "\nf 5/1/1 6/1/1 7/1/1\nf 5/1/1 7/1/1 8/1/1\n";
  return folder.Write("scene.obj", obj);
}

TEST(ViewHeapFrameTest, MapsBeyondTheHeapLeaveRoomForTheInterfaceAndTheFrameDraws) {
  renderer_test::RendererEngine engine;
  brisnel::testing::ScratchFolder folder;
  const std::string path = WriteScene(folder);
  brisnel::DescriptorHeap* heap = brisnel::GetCbvSrvUavHeap();
  const std::uint32_t reserve = brisnel::Renderer::INTERFACE_VIEW_RESERVE;
  gpu_test::FillViewHeap(reserve + ROOM);
  brisnel::testing::AssertCapture assertions;

  brisnel::FreeListAllocator* models =
      brisnel::GetMemoryManager()->CreateAllocator<brisnel::FreeListAllocator>(
          brisnel::FreeListAllocator::RequiredSize(sizeof(brisnel::Model), 1));
  brisnel::Model* model = nullptr;
  std::string output =
      CaptureOutput([&] { model = brisnel::ModelLoader::LoadModel(path, models); });
  ASSERT_NE(model, nullptr);
  // Black, flat, green and seven files of their own fit; the other 23 share
  // the replacement.
  EXPECT_EQ(CountOccurrences(output, "Warning"), 1) << output;
  EXPECT_EQ(CountOccurrences(output, "Warning: The view heap is full: 23 texture files of model \"" +
                                         path + "\" are not loaded."),
            1)
      << output;
  EXPECT_EQ(model->GetTextures().size(), 11u);
  EXPECT_EQ(heap->GetFreeCount(), reserve - 1);

  brisnel::Camera* camera = engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::Camera>();
  camera->SetFieldOfView(1.0471979f);
  camera->SetNearPlane(0.1f);
  camera->Update();
  brisnel::Light* light = engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::Light>();
  light->SetType(brisnel::LightTypeDirectional);
  light->SetColor(Vector4(1, 1, 1, 1));
  light->SetDirection(Vector3(0, 0, 1));
  engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::Renderable>()->SetModel(model);

  // The interface, made after the model as the game makes it: a blue image
  // over the middle of the screen and a cyan text in the top-left corner.
  std::unique_ptr<Texture> hud;
  output = CaptureOutput([&] {
    hud = std::make_unique<Texture>(folder.WritePng("hud.png", 1, 1, 4, {0, 0, 255, 255}));
  });
  EXPECT_EQ(output, "");
  ASSERT_TRUE(hud->IsLoaded());
  brisnel::SGNode* interface = engine.AddNode(Vector3(0, 0, 0));
  auto* image = interface->AddComponent<brisnel::ImageComponent>();
  image->SetTexture(hud.get());
  image->SetPosition(Vector3(640, 360, 0));
  image->SetSize(Vector3(160, 90, 0));
  image->SetPivot(Vector3(0.5f, 0.5f, 0));
  auto* text = interface->AddComponent<brisnel::TextComponent>();
  text->SetFont("../../font/5thagent.ttf");
  text->SetFontSize(120);
  text->SetText("88");
  text->SetColor(Vector4(0, 1, 1, 1));

  brisnel::Timer timer;
  brisnel::ColorBuffer& target = brisnel::GetSwapChain()->GetCurrentBackBuffer();
  output = CaptureOutput([&] { brisnel::GetRenderer()->Draw(&timer); });
  EXPECT_EQ(CountOccurrences(output, "Warning"), 0) << output;
  const std::vector<std::uint8_t> frame = gpu_test::ReadTexture(target.GetResource(), 4);
  ASSERT_EQ(frame.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
  EXPECT_TRUE(assertions.assertions().empty());

  // Every view the model's textures and the interface took lies in the heap.
  const brisnel::FontLevel& level =
      brisnel::GetRenderer()->GetTextRenderer()->GetFontLevel(text->GetFont(), 120);
  ASSERT_NE(level.atlas, nullptr);
  std::vector<const Texture*> textures(model->GetTextures().begin(), model->GetTextures().end());
  textures.push_back(hud.get());
  textures.push_back(level.atlas);
  for (const Texture* texture : textures) {
    ASSERT_TRUE(texture->IsLoaded()) << texture->GetPath();
    EXPECT_GE(texture->GetDescriptorIndex(), 0);
    EXPECT_LT(static_cast<std::uint32_t>(texture->GetDescriptorIndex()),
              heap->GetAllocationCount());
  }

  // The left quad shows its green map, the right one the magenta
  // replacement, the image is blue over the middle, and the text is cyan.
  const Pixel left = At(frame, 30, 45);
  EXPECT_TRUE(left[1] > 150 && left[0] < 40 && left[2] < 40) << int(left[0]) << " " << int(left[1])
                                                             << " " << int(left[2]);
  const Pixel right = At(frame, 130, 45);
  EXPECT_TRUE(right[0] > 150 && right[2] > 150 && right[1] < 40)
      << int(right[0]) << " " << int(right[1]) << " " << int(right[2]);
  EXPECT_EQ(At(frame, 80, 45), (Pixel{0, 0, 255, 255}));
  int cyan = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const Pixel p = At(frame, x, y);
      cyan += p[0] < 60 && p[1] > 150 && p[2] > 150 ? 1 : 0;
    }
  }
  EXPECT_GT(cyan, 10);

  // With the heap full to its last slot, an image whose texture comes later
  // still is skipped, and the frame draws the rest as before.
  gpu_test::FillViewHeap(0);
  std::unique_ptr<Texture> late;
  output = CaptureOutput([&] {
    late = std::make_unique<Texture>(folder.WritePng("late.png", 1, 1, 4, {255, 0, 0, 255}));
  });
  EXPECT_EQ(CountOccurrences(output, "the view heap is full"), 1) << output;
  EXPECT_FALSE(late->IsLoaded());
  auto* late_image = interface->AddComponent<brisnel::ImageComponent>();
  late_image->SetTexture(late.get());
  late_image->SetPosition(Vector3(0, 0, 0));
  late_image->SetSize(Vector3(1280, 720, 0));
  brisnel::ColorBuffer& second_target = brisnel::GetSwapChain()->GetCurrentBackBuffer();
  output = CaptureOutput([&] { brisnel::GetRenderer()->Draw(&timer); });
  EXPECT_EQ(CountOccurrences(output, "Warning"), 0) << output;
  const std::vector<std::uint8_t> second = gpu_test::ReadTexture(second_target.GetResource(), 4);
  ASSERT_EQ(second.size(), frame.size());
  EXPECT_EQ(At(second, 80, 45), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(At(second, 130, 45), right);
  EXPECT_TRUE(assertions.assertions().empty());

  interface->RemoveAllComponents();
  models->Delete(model);
  brisnel::GetMemoryManager()->DestroyAllocator(models);
}

}  // namespace
