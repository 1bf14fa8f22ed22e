// What an engine's renderer leaves behind: nothing of the graphics stand-in
// after its shutdown, and a lost device caught by the frame's check.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "components/interface/image_component.h"
#include "components/interface/text_component.h"
#include "components/rendering/camera.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/renderer.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/timer.h"
#include "platform/d3d12/testing.h"
#include "tests/renderer/support/renderer_engine.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::Vector3;
using renderer_test::RendererEngine;

TEST(RendererLifetimeTest, NoStandInObjectOutlivesAnEnginesShutdown) {
  EXPECT_EQ(d3d12::testing::CountLiveObjects().Total(), 0)
      << d3d12::testing::CountLiveObjects().Describe();
  {
    RendererEngine engine;
    brisnel::Camera* camera = engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::Camera>();
    camera->Update();
    std::uint8_t texel[4] = {255, 0, 0, 255};
    brisnel::TextureData data;
    data.pixels = texel;
    data.size = 1;
    data.row_pitch = 4;
    data.width = 1;
    data.height = 1;
    data.valid = true;
    auto texture = std::make_unique<brisnel::Texture>(data);
    auto* image = engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::ImageComponent>();
    image->SetTexture(texture.get());
    image->SetSize(Vector3(10, 10, 0));
    auto* text = engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::TextComponent>();
    text->SetFont("../../font/5thagent.ttf");
    text->SetFontSize(20);
    text->SetText("Live");
    brisnel::Timer timer;
    brisnel::GetRenderer()->Draw(&timer);

    // Everything the engine made is alive while it runs.
    const d3d12::testing::LiveObjects live = d3d12::testing::CountLiveObjects();
    EXPECT_EQ(live.devices, 1);
    EXPECT_EQ(live.swap_chains, 1);
    EXPECT_EQ(live.command_queues, 3);
    EXPECT_GE(live.pipeline_states, 4);  // scene, debug, sprite and font
    EXPECT_GE(live.root_signatures, 3);  // default, sprite and font
    EXPECT_GE(live.descriptor_heaps, 4);
    EXPECT_GT(live.resources, 0);
    EXPECT_GT(live.fences, 0);
    image->SetTexture(nullptr);
    texture.reset();
  }
  // The fixture has checked the same; the caches keep their entries, empty.
  const d3d12::testing::LiveObjects after = d3d12::testing::CountLiveObjects();
  EXPECT_EQ(after.Total(), 0) << after.Describe();
  for (const char* name :
       {"default_renderable_draw", "default_debug", "interface_sprite_draw", "interface_font_draw"}) {
    EXPECT_EQ(brisnel::GraphicsPSO::Get(name).GetPSO(), nullptr) << name;
  }
}

TEST(RendererLifetimeTest, ALostDeviceFailsTheFramesCheckFromThenOn) {
  RendererEngine engine;
  brisnel::Timer timer;
  brisnel::Renderer* renderer = brisnel::GetRenderer();
  ID3D12Device* device = renderer->GetDevice().GetDevice();
  brisnel::testing::AssertCapture asserts;
  renderer->Draw(&timer);
  EXPECT_TRUE(asserts.assertions().empty());

  // Lost while the frame is submitted, after that frame's check.
  d3d12::testing::LoseDeviceAtNextSubmit(device);
  ::testing::internal::CaptureStdout();
  renderer->Draw(&timer);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(asserts.assertions().empty());
  EXPECT_EQ(out, "");
  EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);

  // Every later frame reports the reason and stops on the renderer's assertion.
  for (int frame = 0; frame < 2; ++frame) {
    asserts.Clear();
    ::testing::internal::CaptureStdout();
    renderer->Draw(&timer);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "The GPU device instance has been suspended.\n");
    ASSERT_EQ(asserts.assertions().size(), 1u);
    EXPECT_EQ(asserts.assertions()[0].expression, "false");
    EXPECT_NE(asserts.assertions()[0].file.find("renderer.cpp"), std::string::npos);
  }
}

}  // namespace
