// Whole frames on lavapipe, read back: the clear colour, a camera-less frame,
// and a quad lit by point, directional and spot lights, compared pixel by
// pixel with the lighting formula computed here on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/interface/image_component.h"
#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/math/mat44.h"
#include "core/rendering/buffer_manager.h"
#include "core/rendering/command_context.h"
#include "core/rendering/debug_volume.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/renderer.h"
#include "core/rendering/shader_constants.h"
#include "core/rendering/upload_buffer.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/timer.h"
#include "platform/d3d12/testing.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/renderer/support/lighting_reference.h"
#include "tests/renderer/support/renderer_engine.h"

namespace {

using brisnel::Light;
using brisnel::Renderer;
using brisnel::Vector3;
using brisnel::Vector4;
using renderer_test::RendererEngine;

constexpr int WIDTH = 160;
constexpr int HEIGHT = 90;
constexpr float QUAD_Z = 5.0f;
constexpr float FOV = 1.0471979f;

using renderer_test::Float3;
using renderer_test::RefLight;

// The point of the plane z = QUAD_Z seen through the centre of pixel (x, y)
// from a camera at the origin looking down +z.
Float3 SurfacePoint(int x, int y) {
  const float h = 1.0f / std::tan(FOV / 2.0f);
  const float w = h / (1280.0f / 720.0f);
  const float ndc_x = (x + 0.5f) / WIDTH * 2.0f - 1.0f;
  const float ndc_y = 1.0f - (y + 0.5f) / HEIGHT * 2.0f;
  return Float3{ndc_x / w, ndc_y / h, 1.0f} * QUAD_Z;
}

std::uint8_t ToUnorm(float c) { return static_cast<std::uint8_t>(std::lround(c * 255.0f)); }

// A square of half-size `half` at depth QUAD_Z facing the camera, with its
// material; the test keeps the parts alive for the model.
struct QuadModel {
  // The UVs run from 0 to `uv_extent` across the quad.
  explicit QuadModel(float half, brisnel::Material material_in = brisnel::Material(),
                     float uv_extent = 1.0f)
      : material(material_in) {
    brisnel::MeshData data;
    const Float3 corners[4] = {
        {-half, half, 0}, {half, half, 0}, {half, -half, 0}, {-half, -half, 0}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      brisnel::Vertex v{};
      v.position = {corners[i].x, corners[i].y, QUAD_Z};
      v.normal = {0, 0, -1};
      v.tangent = {1, 0, 0};
      v.bitangent = {0, 1, 0};
      v.uv = {uvs[i][0] * uv_extent, uvs[i][1] * uv_extent};
      v.color = {1, 1, 1, 1};
      data.vertices.push_back(v);
    }
    // Clockwise on screen: the scene state's front faces.
    data.indices = {0, 1, 2, 0, 2, 3};
    mesh = std::make_unique<brisnel::Mesh>(data);
    mesh->SetMaterial(&material);
    node = std::make_unique<brisnel::Model::ModelNode>();
    node->transform = brisnel::Mat44(DirectX::XMMatrixIdentity());
    node->mesh = mesh.get();
    model.SetRootNode(node.get());
  }

  brisnel::Material material;
  std::unique_ptr<brisnel::Mesh> mesh;
  std::unique_ptr<brisnel::Model::ModelNode> node;
  brisnel::Model model;
};

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(brisnel::GetSwapChain()->GetWidth(), static_cast<std::uint32_t>(WIDTH));
    ASSERT_EQ(brisnel::GetSwapChain()->GetHeight(), static_cast<std::uint32_t>(HEIGHT));
  }

  brisnel::Camera* AddCamera() {
    brisnel::Camera* camera = engine_.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::Camera>();
    camera->SetFieldOfView(FOV);
    camera->SetNearPlane(0.1f);
    camera->Update();
    return camera;
  }

  brisnel::Renderable* AddQuad(QuadModel& quad, const Vector3& position = Vector3(0, 0, 0)) {
    brisnel::Renderable* renderable =
        engine_.AddNode(position)->AddComponent<brisnel::Renderable>();
    renderable->SetModel(&quad.model);
    return renderable;
  }

  Light* AddLight(const RefLight& ref) {
    Light* light = engine_.AddNode(Vector3(ref.position.x, ref.position.y, ref.position.z))
                       ->AddComponent<Light>();
    light->SetType(ref.type);
    light->SetColor(Vector4(ref.color.x, ref.color.y, ref.color.z, 1.0f));
    light->SetDirection(Vector3(ref.direction.x, ref.direction.y, ref.direction.z));
    light->SetRange(brisnel::Scalar(ref.range));
    return light;
  }

  // Draws one frame and returns the back buffer it drew, RGBA per pixel.
  std::vector<std::uint8_t> DrawFrame() {
    brisnel::ColorBuffer& target = brisnel::GetSwapChain()->GetCurrentBackBuffer();
    brisnel::GetRenderer()->Draw(&timer_);
    return gpu_test::ReadTexture(target.GetResource(), 4);
  }

  static std::array<std::uint8_t, 4> Pixel(const std::vector<std::uint8_t>& image, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 4;
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
  }

  // Every pixel of the quad (which fills the view) against the reference.
  void ExpectLitLike(const std::vector<std::uint8_t>& image, const std::vector<RefLight>& lights,
                     Float3 diffuse = {1, 1, 1}) {
    ASSERT_EQ(image.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
    int mismatches = 0;
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) {
        const Float3 p = SurfacePoint(x, y);
        const Float3 c =
            ReferenceLighting(p, {0, 0, -1}, {0, 0, 0}, diffuse, {0.2f, 0.2f, 0.2f}, lights);
        const std::array<std::uint8_t, 4> got = Pixel(image, x, y);
        const std::uint8_t want[4] = {ToUnorm(c.x), ToUnorm(c.y), ToUnorm(c.z), 255};
        for (int k = 0; k < 4; ++k) {
          if (std::abs(int(got[k]) - int(want[k])) > 2 && ++mismatches <= 5) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": got "
                          << int(got[k]) << ", want " << int(want[k]);
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  RendererEngine engine_;
  brisnel::Timer timer_;
};

TEST_F(FrameTest, ClearColourWithACameraAndNothingToDraw) {
  AddCamera();
  const std::vector<std::uint8_t> image = DrawFrame();
  ASSERT_EQ(image.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
  for (int y = 0; y < HEIGHT; y += 7) {
    for (int x = 0; x < WIDTH; x += 9) {
      EXPECT_EQ(Pixel(image, x, y), (std::array<std::uint8_t, 4>{26, 26, 102, 255}));
    }
  }
}

TEST_F(FrameTest, WithoutACameraTheSceneIsSkippedAndTheFrameStillPresents) {
  QuadModel quad(10.0f);
  AddQuad(quad);
  AddLight({brisnel::LightTypePoint, {0, 0, 3}, {0, 0, 1}, {1, 1, 1}, 50.0f});
  const std::uint32_t index = brisnel::GetSwapChain()->GetCurrentBufferIndex();
  const std::vector<std::uint8_t> image = DrawFrame();
  EXPECT_NE(brisnel::GetSwapChain()->GetCurrentBufferIndex(), index);
  EXPECT_EQ(Pixel(image, WIDTH / 2, HEIGHT / 2), (std::array<std::uint8_t, 4>{26, 26, 102, 255}));
  EXPECT_FALSE(quad.mesh->IsCreated());
}

TEST_F(FrameTest, WithoutLightsTheQuadIsBlack) {
  AddCamera();
  QuadModel quad(10.0f);
  AddQuad(quad);
  const std::vector<std::uint8_t> image = DrawFrame();
  ExpectLitLike(image, {});
  EXPECT_EQ(Pixel(image, 3, 4), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST_F(FrameTest, EveryStepFindsItsResourcesInTheStatesTheyNeed) {
  d3d12::testing::TakeReportedErrors();
  AddCamera();
  QuadModel quad(10.0f);
  AddQuad(quad);
  AddLight({brisnel::LightTypePoint, {0, 0, 3}, {0, 0, 1}, {1, 1, 1}, 50.0f});
  brisnel::DepthBuffer& depth = brisnel::GetRenderer()->GetDepthBuffer();
  // Made COMMON, the depth buffer is moved to depth-write by the first frame
  // and stays there.
  EXPECT_EQ(depth.GetUsageState(), D3D12_RESOURCE_STATE_COMMON);
  for (int frame = 0; frame < 2; ++frame) {
    brisnel::ColorBuffer& target = brisnel::GetSwapChain()->GetCurrentBackBuffer();
    brisnel::GetRenderer()->Draw(&timer_);
    EXPECT_EQ(depth.GetUsageState(), D3D12_RESOURCE_STATE_DEPTH_WRITE);
    EXPECT_EQ(d3d12::testing::TrackedState(depth.GetResource()), D3D12_RESOURCE_STATE_DEPTH_WRITE);
    EXPECT_EQ(d3d12::testing::TrackedState(target.GetResource()), D3D12_RESOURCE_STATE_PRESENT);
  }
  EXPECT_EQ(d3d12::testing::TakeReportedErrors(), std::vector<std::string>{});
}

TEST_F(FrameTest, PointLightMatchesTheReferenceAndIsBlackBeyondItsRange) {
  AddCamera();
  QuadModel quad(10.0f);
  AddQuad(quad);
  const RefLight light{
      brisnel::LightTypePoint, {1.0f, 0.5f, 3.0f}, {0, 0, 1}, {1.0f, 0.8f, 0.6f}, 4.0f};
  AddLight(light);
  const std::vector<std::uint8_t> image = DrawFrame();
  ExpectLitLike(image, {light});
  // The top-left corner of the view is farther than 4 from the light; the
  // pixel in front of the light is lit.
  EXPECT_GT(Length(SurfacePoint(0, 0) - light.position), light.range);
  EXPECT_EQ(Pixel(image, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_GT(Pixel(image, 96, 36)[0], 100);
}

TEST_F(FrameTest, TwoLightsAddAndSaturate) {
  AddCamera();
  QuadModel quad(10.0f);
  AddQuad(quad);
  const std::vector<RefLight> lights = {
      {brisnel::LightTypePoint, {-0.5f, 0.0f, 4.0f}, {0, 0, 1}, {0.9f, 0.2f, 0.1f}, 6.0f},
      {brisnel::LightTypePoint, {0.5f, 0.0f, 4.0f}, {0, 0, 1}, {0.9f, 0.4f, 0.1f}, 6.0f},
  };
  for (const RefLight& light : lights) AddLight(light);
  const std::vector<std::uint8_t> image = DrawFrame();
  ExpectLitLike(image, lights);
  // Red sums past 1 in the middle and saturates there.
  EXPECT_EQ(Pixel(image, WIDTH / 2, HEIGHT / 2)[0], 255);
}

TEST_F(FrameTest, TheSixtyFifthLightIsIgnored) {
  AddCamera();
  QuadModel quad(10.0f);
  AddQuad(quad);
  // Sixty-four lights that reach nothing, then one that would light the
  // whole quad.
  std::vector<RefLight> lights;
  for (int i = 0; i < 64; ++i) {
    lights.push_back({brisnel::LightTypePoint, {0, 0, 3}, {0, 0, 1}, {1, 1, 1}, 0.0f});
  }
  lights.push_back({brisnel::LightTypePoint, {0, 0, 3}, {0, 0, 1}, {1, 1, 1}, 100.0f});
  for (const RefLight& light : lights) AddLight(light);
  const std::vector<std::uint8_t> image = DrawFrame();
  ExpectLitLike(image, lights);
  EXPECT_EQ(Pixel(image, WIDTH / 2, HEIGHT / 2), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));

  // With the first light gone the last one is among the 64 drawn.
  brisnel::GetRenderer()->RemoveLight(brisnel::GetRenderer()->GetLights()[0]);
  const std::vector<std::uint8_t> lit = DrawFrame();
  EXPECT_GT(Pixel(lit, WIDTH / 2, HEIGHT / 2)[0], 100);
}

// The scene shader reads only the light slots in use, whose number the frame
// writes into the pass record, and skips the disabled ones among them. Here a
// frame is drawn as the renderer draws it but with a light buffer made by
// hand: disabled slots (which would light everything if read) before,
// between and after two enabled lights, the second in the last slot in use.
// A wrong count, a loop that stops at a disabled slot or one that ignores the
// flag all change the picture.
TEST_F(FrameTest, OnlyTheEnabledLightsOfTheSlotsInUseAreRead) {
  brisnel::Camera* camera = AddCamera();
  QuadModel quad(10.0f);
  brisnel::Renderable* renderable = AddQuad(quad);
  // One frame through the renderer uploads the quad and its material.
  DrawFrame();

  const std::vector<RefLight> lit = {
      {brisnel::LightTypePoint, {-1.5f, 0.5f, 3.5f}, {0, 0, 1}, {0.9f, 0.3f, 0.1f}, 4.0f},
      {brisnel::LightTypePoint, {1.5f, -0.5f, 3.5f}, {0, 0, 1}, {0.1f, 0.4f, 0.9f}, 4.0f},
  };
  auto record = [](const RefLight& light, std::uint32_t enabled) {
    brisnel::LightConstants r;
    r.PositionWS = {light.position.x, light.position.y, light.position.z, 1.0f};
    r.DirectionWS = {light.direction.x, light.direction.y, light.direction.z, 0.0f};
    r.Color = {light.color.x, light.color.y, light.color.z, 1.0f};
    r.Range = light.range;
    r.Intensity = 1.0f;
    r.Enabled = enabled;
    r.Type = static_cast<std::uint32_t>(light.type);
    return r;
  };
  // Lights the whole quad white when read.
  const RefLight flood{brisnel::LightTypeDirectional, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 100.0f};
  brisnel::LightConstants records[Renderer::MAX_LIGHTS];
  for (brisnel::LightConstants& r : records) r = record(flood, 0);
  records[2] = record(lit[0], 1);
  records[4] = record(lit[1], 1);
  constexpr float SLOTS_IN_USE = 5.0f;

  Renderer* renderer = brisnel::GetRenderer();
  brisnel::ColorBuffer& target = brisnel::GetSwapChain()->GetCurrentBackBuffer();
  brisnel::StructuredBuffer& light_buffer =
      brisnel::BufferManager::GetStructuredBuffer(brisnel::StructuredBufferTypeLight);
  brisnel::CommandContext::InitializeBuffer(light_buffer, records, sizeof(records));
  brisnel::PassConstants pass = brisnel::MakePassConstants(WIDTH, HEIGHT, &timer_, camera);
  pass.pass_padding = SLOTS_IN_USE;
  renderer->GetPassConstants()->CopyData(0, pass);

  brisnel::GraphicsContext& context = brisnel::GraphicsContext::Begin(L"LightSlots");
  D3D12_DESCRIPTOR_HEAP_TYPE heap_types[2] = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                              D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER};
  ID3D12DescriptorHeap* heaps[2] = {renderer->GetCbvSrvUavHeap().GetHeap(),
                                    renderer->GetSamplerHeap().GetHeap()};
  context.SetDescriptorHeaps(2, heap_types, heaps);
  context.TransitionResource(target, D3D12_RESOURCE_STATE_RENDER_TARGET, true);
  context.SetRenderTarget(target.GetRTV(), renderer->GetDepthBuffer().GetDSV());
  context.ClearColor(target);
  context.ClearDepth(renderer->GetDepthBuffer());
  context.SetViewportAndScissor(0, 0, WIDTH, HEIGHT);
  context.SetRootSignature(brisnel::default_root_signature);
  context.SetPipelineState(brisnel::GraphicsPSO::Get("default_renderable_draw"));
  context.SetConstantBuffer(1, renderer->GetPassConstants()->GetGPUVirtualAddress(0));
  context.SetBufferSRV(3, light_buffer, 0);
  renderer->ResetDrawSlots();
  renderable->Draw(context, camera);
  context.TransitionResource(target, D3D12_RESOURCE_STATE_PRESENT);
  context.Finish(true);

  const std::vector<std::uint8_t> image = gpu_test::ReadTexture(target.GetResource(), 4);
  ExpectLitLike(image, lit);
  // Each light shows on its side; the flood light of the disabled slots
  // would have made the corners bright.
  EXPECT_GT(Pixel(image, 56, 37)[0], 100);
  EXPECT_GT(Pixel(image, 103, 52)[2], 100);
  EXPECT_EQ(Pixel(image, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST_F(FrameTest, DirectionalAndSpotLights) {
  AddCamera();
  QuadModel quad(10.0f);
  AddQuad(quad);
  const std::vector<RefLight> lights = {
      // Shining away from the camera onto the quad, dimly; its position and
      // range do not matter.
      {brisnel::LightTypeDirectional, {0, 0, -100}, {0.3f, -0.2f, 1.0f}, {0.2f, 0.1f, 0.3f}, 0.0f},
      // Pointing right: only points to the light's right are inside its cone.
      {brisnel::LightTypeSpot, {0.0f, 0.0f, 4.0f}, {1.0f, 0.0f, 0.0f}, {0.7f, 0.7f, 0.2f}, 5.0f},
  };
  for (const RefLight& light : lights) AddLight(light);
  const std::vector<std::uint8_t> image = DrawFrame();
  ExpectLitLike(image, lights);
  // Left of the spot only the directional light shows; right of it both.
  const std::array<std::uint8_t, 4> left = Pixel(image, WIDTH / 2 - 10, HEIGHT / 2);
  const std::array<std::uint8_t, 4> right = Pixel(image, WIDTH / 2 + 10, HEIGHT / 2);
  EXPECT_GT(left[2], 0);
  EXPECT_GT(right[0], left[0] + 50);
}

TEST_F(FrameTest, DiffuseMapsAreReadAndAMeshWithoutOneReadsWhite) {
  AddCamera();
  // Two quads of one model on two nodes, then a quad with a red diffuse map.
  static std::uint8_t red_texel[4] = {255, 0, 0, 255};
  brisnel::TextureData data;
  data.pixels = red_texel;
  data.size = 1;
  data.row_pitch = 4;
  data.width = 1;
  data.height = 1;
  data.valid = true;
  brisnel::Texture red(data);
  brisnel::Material red_material;
  red_material.use_diffuse_map = true;
  red_material.diffuse_map = &red;
  QuadModel textured(1.0f, red_material);
  QuadModel plain(1.0f);
  AddQuad(textured, Vector3(0.0f, 1.5f, 0.0f));
  AddQuad(plain, Vector3(-2.5f, -1.5f, 0.0f));
  AddQuad(plain, Vector3(2.5f, -1.5f, 0.0f));
  AddLight({brisnel::LightTypeDirectional, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 0.0f});
  const std::vector<std::uint8_t> image = DrawFrame();
  ASSERT_EQ(image.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));

  // The pixel over a world point of the quads' plane, and what the
  // reference gives there for a diffuse colour.
  const std::vector<RefLight> lights = {
      {brisnel::LightTypeDirectional, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 0.0f}};
  auto pixel_of = [](float wx, float wy) {
    const float h = 1.0f / std::tan(FOV / 2.0f);
    const float w = h / (1280.0f / 720.0f);
    return std::array<int, 2>{static_cast<int>((wx / QUAD_Z * w + 1.0f) / 2.0f * WIDTH),
                              static_cast<int>((1.0f - wy / QUAD_Z * h) / 2.0f * HEIGHT)};
  };
  auto expect_lit = [&](float wx, float wy, Float3 diffuse) {
    const std::array<int, 2> xy = pixel_of(wx, wy);
    const Float3 c = ReferenceLighting(SurfacePoint(xy[0], xy[1]), {0, 0, -1}, {0, 0, 0}, diffuse,
                                       {0.2f, 0.2f, 0.2f}, lights);
    const std::array<std::uint8_t, 4> got = Pixel(image, xy[0], xy[1]);
    EXPECT_NEAR(got[0], ToUnorm(c.x), 2) << "at " << wx << ", " << wy;
    EXPECT_NEAR(got[1], ToUnorm(c.y), 2) << "at " << wx << ", " << wy;
    EXPECT_NEAR(got[2], ToUnorm(c.z), 2) << "at " << wx << ", " << wy;
  };
  expect_lit(0.0f, 1.5f, {1, 0, 0});
  // Both nodes of the shared model are drawn, each at its own place, white.
  expect_lit(-2.5f, -1.5f, {1, 1, 1});
  expect_lit(2.5f, -1.5f, {1, 1, 1});
  EXPECT_GT(Pixel(image, pixel_of(2.5f, -1.5f)[0], pixel_of(2.5f, -1.5f)[1])[1], 200);
  // Between the quads: the clear colour.
  const std::array<int, 2> gap = pixel_of(0.0f, -1.5f);
  EXPECT_EQ(Pixel(image, gap[0], gap[1]), (std::array<std::uint8_t, 4>{26, 26, 102, 255}));
}

TEST_F(FrameTest, TheDiffuseMapIsSampledAcrossTheQuad) {
  AddCamera();
  // Three texels across, left to right.
  static std::uint8_t stripes[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  brisnel::TextureData data;
  data.pixels = stripes;
  data.size = 3;
  data.row_pitch = 12;
  data.width = 3;
  data.height = 1;
  data.valid = true;
  brisnel::Texture texture(data);
  brisnel::Material material;
  material.use_diffuse_map = true;
  material.diffuse_map = &texture;
  QuadModel quad(1.5f, material);
  AddQuad(quad);
  AddLight({brisnel::LightTypeDirectional, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 0.0f});
  const std::vector<std::uint8_t> image = DrawFrame();
  ASSERT_EQ(image.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
  // The quad spans x from -1.5 to 1.5 at depth 5: one world unit per stripe.
  const float h = 1.0f / std::tan(FOV / 2.0f);
  const float w = h / (1280.0f / 720.0f);
  for (int stripe = 0; stripe < 3; ++stripe) {
    const float wx = -1.0f + stripe;
    const int x = static_cast<int>((wx / QUAD_Z * w + 1.0f) / 2.0f * WIDTH);
    const std::array<std::uint8_t, 4> p = Pixel(image, x, HEIGHT / 2);
    EXPECT_EQ(p[stripe], 255) << "stripe " << stripe;
    for (int k = 0; k < 3; ++k) {
      if (k != stripe) EXPECT_LT(p[k], 80) << "stripe " << stripe << " channel " << k;
    }
  }
}

// A power-of-two map repeated across a quad, as the arena's floors and walls
// use theirs: a 4x4 checker of red and green texels, its UVs running 0 to 2,
// so each texel covers an eighth of the quad and the pattern shows twice.
TEST_F(FrameTest, ARepeatedPowerOfTwoMapIsSampledTexelByTexel) {
  AddCamera();
  static std::uint8_t checker[4 * 4 * 4];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* texel = &checker[(y * 4 + x) * 4];
      const bool red = (x + y) % 2 == 0;
      texel[0] = red ? 255 : 0;
      texel[1] = red ? 0 : 255;
      texel[2] = 0;
      texel[3] = 255;
    }
  }
  brisnel::TextureData data;
  data.pixels = checker;
  data.size = 16;
  data.row_pitch = 16;
  data.width = 4;
  data.height = 4;
  data.valid = true;
  brisnel::Texture texture(data);
  brisnel::Material material;
  material.use_diffuse_map = true;
  material.diffuse_map = &texture;
  // The quad spans -2 to 2 in x and y at depth 5: half a world unit per texel.
  QuadModel quad(2.0f, material, 2.0f);
  AddQuad(quad);
  AddLight({brisnel::LightTypeDirectional, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 0.0f});
  const std::vector<std::uint8_t> image = DrawFrame();
  ASSERT_EQ(image.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
  const float h = 1.0f / std::tan(FOV / 2.0f);
  const float w = h / (1280.0f / 720.0f);
  int wrong = 0;
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      // The middle of the texel's square on the quad; v runs down the quad.
      const float wx = -2.0f + 0.5f * column + 0.25f;
      const float wy = 2.0f - 0.5f * row - 0.25f;
      const int x = static_cast<int>((wx / QUAD_Z * w + 1.0f) / 2.0f * WIDTH);
      const int y = static_cast<int>((1.0f - wy / QUAD_Z * h) / 2.0f * HEIGHT);
      const bool red = (column % 4 + row % 4) % 2 == 0;
      const std::array<std::uint8_t, 4> p = Pixel(image, x, y);
      const bool ok = red ? (p[0] > 150 && p[1] < 60) : (p[1] > 150 && p[0] < 60);
      if (!ok && ++wrong <= 5) {
        ADD_FAILURE() << "texel square (" << column << ", " << row << ") at pixel (" << x << ", "
                      << y << "): want " << (red ? "red" : "green") << ", got " << int(p[0]) << ", "
                      << int(p[1]) << ", " << int(p[2]);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(FrameTest, ADebugVolumeIsDrawnInItsFrameOnlyAndUnlit) {
  AddCamera();
  brisnel::GetRenderer()->AddDebugVolume(brisnel::DebugVolume::CreateLine(
      DirectX::XMFLOAT3(-10.0f, 0.0f, QUAD_Z), DirectX::XMFLOAT3(10.0f, 0.0f, QUAD_Z),
      DirectX::XMFLOAT4(1.0f, 0.0f, 0.0f, 1.0f)));
  EXPECT_EQ(brisnel::GetRenderer()->GetDebugVolumeCount(), 1u);
  auto red_in_column = [](const std::vector<std::uint8_t>& image, int x) {
    int red = 0;
    for (int y = 0; y < HEIGHT; ++y) {
      if (Pixel(image, x, y) == std::array<std::uint8_t, 4>{255, 0, 0, 255}) ++red;
    }
    return red;
  };
  const std::vector<std::uint8_t> first = DrawFrame();
  ASSERT_EQ(first.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
  EXPECT_EQ(brisnel::GetRenderer()->GetDebugVolumeCount(), 0u);
  for (int x : {5, WIDTH / 2, WIDTH - 5}) EXPECT_GE(red_in_column(first, x), 1) << x;
  const std::vector<std::uint8_t> second = DrawFrame();
  ASSERT_EQ(second.size(), first.size());
  EXPECT_EQ(red_in_column(second, WIDTH / 2), 0);
}

// The interface is drawn over the scene: a red image over the middle of a lit
// quad shows red there, while the lit quad shows around it.
TEST_F(FrameTest, AnImageIsDrawnOverTheScene) {
  ASSERT_NE(brisnel::GetRenderer()->GetSpriteRenderer(), nullptr);
  ASSERT_NE(brisnel::GetRenderer()->GetTextRenderer(), nullptr);
  AddCamera();
  QuadModel quad(10.0f);
  AddQuad(quad);
  AddLight({brisnel::LightTypeDirectional, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 0.0f});
  static std::uint8_t red_texel[4] = {255, 0, 0, 255};
  brisnel::TextureData data;
  data.pixels = red_texel;
  data.size = 1;
  data.row_pitch = 4;
  data.width = 1;
  data.height = 1;
  data.valid = true;
  brisnel::Texture red(data);
  // In the renderer's interface size (1280 by 720): the middle half of the
  // screen, which the back buffer shows from (40, 22.5) to (120, 67.5).
  brisnel::ImageComponent* image =
      engine_.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::ImageComponent>();
  image->SetTexture(&red);
  image->SetPosition(Vector3(640, 360, 0));
  image->SetSize(Vector3(640, 360, 0));
  image->SetPivot(Vector3(0.5f, 0.5f, 0));
  image->SetColor(Vector4(1, 1, 1, 1));
  const std::vector<std::uint8_t> image_pixels = DrawFrame();
  ASSERT_EQ(image_pixels.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
  for (const auto& xy : {std::array<int, 2>{42, 24}, {80, 45}, {117, 65}}) {
    EXPECT_EQ(Pixel(image_pixels, xy[0], xy[1]), (std::array<std::uint8_t, 4>{255, 0, 0, 255}))
        << "inside at " << xy[0] << ", " << xy[1];
  }
  // Outside the image: the white quad lit head-on by the directional light.
  for (const auto& xy : {std::array<int, 2>{10, 10}, {150, 80}, {80, 5}, {30, 45}}) {
    const std::array<std::uint8_t, 4> p = Pixel(image_pixels, xy[0], xy[1]);
    EXPECT_GT(p[1], 200) << "outside at " << xy[0] << ", " << xy[1];
    EXPECT_EQ(p[0], p[1]) << "outside at " << xy[0] << ", " << xy[1];
  }
}

// Quits in the update pass of its second frame.
struct QuitInSecondFrame : brisnel::Component {
  void Update() {
    if (++frames == 2) brisnel::GetGameManager()->Quit();
  }
  int frames = 0;
};

TEST_F(FrameTest, TheMainLoopDrawsAndPresentsEveryFrame) {
  AddCamera();
  QuitInSecondFrame* quitter = engine_.AddNode(Vector3(0, 0, 0))->AddComponent<QuitInSecondFrame>();
  brisnel::ColorBuffer& first = brisnel::GetSwapChain()->GetCurrentBackBuffer();
  const std::uint32_t index = brisnel::GetSwapChain()->GetCurrentBufferIndex();
  engine_.engine()->Run();
  EXPECT_EQ(quitter->frames, 2);
  // Two presents with two buffers: back at the first one, which holds a frame.
  EXPECT_EQ(brisnel::GetSwapChain()->GetCurrentBufferIndex(), index);
  const std::vector<std::uint8_t> image = gpu_test::ReadTexture(first.GetResource(), 4);
  ASSERT_EQ(image.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
  EXPECT_EQ(Pixel(image, 10, 10), (std::array<std::uint8_t, 4>{26, 26, 102, 255}));
}

// Quits in the update pass of its second frame.

// Direct3D lets an application release a fence or a queue once it has seen
// the value it waited for, and release a pipeline state it never used, while
// the device goes on working. Engines that draw lit frames one after the
// other, each making and releasing a copy of the scene pipeline state at the
// start, must all run to the end.
TEST(FrameCycleTest, EnginesInTurnSurviveReleasedPipelineStatesQueuesAndFences) {
  for (int cycle = 0; cycle < 40; ++cycle) {
    RendererEngine engine;
    ID3D12PipelineState* copy = nullptr;
    ASSERT_EQ(
        brisnel::GetRenderer()->GetDevice().GetDevice()->CreateGraphicsPipelineState(
            &brisnel::GraphicsPSO::Get("default_renderable_draw").GetDesc(), IID_PPV_ARGS(&copy)),
        S_OK);
    EXPECT_EQ(copy->Release(), 0u);
    brisnel::Camera* camera = engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::Camera>();
    camera->SetFieldOfView(FOV);
    camera->Update();
    QuadModel quad(10.0f);
    engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::Renderable>()->SetModel(&quad.model);
    Light* light = engine.AddNode(Vector3(0, 0, 3))->AddComponent<Light>();
    light->SetColor(Vector4(1, 1, 1, 1));
    light->SetRange(brisnel::Scalar(50.0f));
    brisnel::Timer timer;
    for (int frame = 0; frame < 2; ++frame) {
      brisnel::ColorBuffer& target = brisnel::GetSwapChain()->GetCurrentBackBuffer();
      brisnel::GetRenderer()->Draw(&timer);
      const std::vector<std::uint8_t> image = gpu_test::ReadTexture(target.GetResource(), 4);
      ASSERT_EQ(image.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));
      // Lit in the middle, where the light stands in front of the quad.
      const std::size_t middle = (static_cast<std::size_t>(HEIGHT / 2) * WIDTH + WIDTH / 2) * 4;
      EXPECT_GT(image[middle], 0);
    }
  }
}

}  // namespace
