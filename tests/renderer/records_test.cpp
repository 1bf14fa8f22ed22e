// The records the scene shaders read, byte for byte: light records, the pass
// record, object and material records; and how lights and draw slots are
// handed to the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/rendering/renderer.h"
#include "core/resources/material.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/timer.h"
#include "platform/win32/windows.h"
#include "tests/renderer/support/renderer_engine.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::Camera;
using brisnel::Light;
using brisnel::LightConstants;
using brisnel::Renderer;
using brisnel::Vector3;
using brisnel::Vector4;
using renderer_test::RendererEngine;

// Reads the 4 bytes at a byte offset from the record's start as a float, as a shader sees the
// buffer. The memcpy makes the read independent of the offset's alignment and of whichever member
// is declared there.
template <class T>
float FloatAt(const T& record, std::size_t offset) {
  float value;
  std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + offset, 4);
  return value;
}

// Does the same read as FloatAt but keeps the bits as an unsigned integer, for the flags, the
// enabled word and the type.
template <class T>
std::uint32_t UintAt(const T& record, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + offset, 4);
  return value;
}

// Checks consecutive floats, each 4 bytes after the last, within 1e-4. For example, offset 16 with
// four values covers bytes 16 to 31. A failure names the byte whose value differs.
template <class T>
void ExpectFloats(const T& record, std::size_t offset, std::initializer_list<float> values) {
  std::size_t at = offset;
  for (float v : values) {
    EXPECT_NEAR(FloatAt(record, at), v, 1e-4f) << "at byte " << at;
    at += 4;
  }
}

// A camera placed at (0, 0, -10) looking down +z: its view moves points by
// +10 in z.
Camera* AddCamera(RendererEngine& engine) {
  return engine.AddNode(Vector3(0, 0, -10))->AddComponent<Camera>();
}

// The light's world position comes from both nodes: the parent's (1, 0, 0) plus the child's (0, 2,
// 3) gives (1, 2, 3).
TEST(LightRecordTest, RecordBytesOfARegisteredLight) {
  RendererEngine engine;
  AddCamera(engine);
  // The light's node is a child of a moved node.
  brisnel::SGNode* parent = engine.AddNode(Vector3(1, 0, 0));
  brisnel::SGNode* node =
      parent->AddChild(false, Vector3(0, 2, 3), Vector3(), Vector3(1.0f, 1.0f, 1.0f));
  Light* light = node->AddComponent<Light>();
  light->SetType(brisnel::LightTypeSpot);
  light->SetColor(Vector4(0.5f, 0.25f, 1.0f, 0.75f));
  light->SetDirection(Vector3(0.0f, -1.0f, 0.0f));
  light->SetRange(brisnel::Scalar(40.0f));

  // FillLightConstants writes one record per slot. The single registered light lands in slot 0,
  // and every slot after it must come out disabled.
  LightConstants records[Renderer::MAX_LIGHTS];
  brisnel::GetRenderer()->FillLightConstants(records);
  const LightConstants& r = records[0];
  // Positions carry w = 1 and directions w = 0, so the 4x4 view moves a position but only turns a
  // direction.
  ExpectFloats(r, 0, {1, 2, 3, 1});    // PositionWS
  ExpectFloats(r, 16, {0, -1, 0, 0});  // DirectionWS
  // The view adds 10 to z, so (1, 2, 3) becomes (1, 2, 13). The camera is not turned, so the
  // direction below stays (0, -1, 0).
  ExpectFloats(r, 32, {1, 2, 13, 1});  // PositionVS
  ExpectFloats(r, 48, {0, -1, 0, 0});  // DirectionVS
  ExpectFloats(r, 64, {0.5f, 0.25f, 1.0f, 0.75f});
  // A spot light's cone is written as the cosine the shader compares with:
  // by default 0, a half-angle of a quarter turn.
  EXPECT_EQ(FloatAt(r, 80), light->GetCosConeAngle().ToFloat());
  EXPECT_EQ(FloatAt(r, 80), 0.0f);
  EXPECT_EQ(FloatAt(r, 84), 40.0f);  // Range
  EXPECT_EQ(FloatAt(r, 88), 1.0f);   // Intensity
  EXPECT_EQ(UintAt(r, 92), 1u);      // Enabled
  EXPECT_EQ(UintAt(r, 96), 0u);      // Selected
  // This is the type number the shader reads: 2 for this spot light, 0 for the directional light
  // below.
  EXPECT_EQ(UintAt(r, 100), 2u);     // Type
  // Bytes 104 to 111 are written as zero; with them the record spans 112 bytes.
  ExpectFloats(r, 104, {0, 0});
  for (std::uint32_t i = 1; i < Renderer::MAX_LIGHTS; ++i) EXPECT_EQ(records[i].Enabled, 0u);

  // Moving the parent moves the record in the next fill; a changed type
  // shows in it too.
  parent->SetPosition(Vector3(5, 0, 0));
  light->SetType(brisnel::LightTypeDirectional);
  // Each fill reads the node's current world transform: (5, 0, 0) plus (0, 2, 3) gives (5, 2, 3).
  // The range set earlier survives the change of type.
  brisnel::GetRenderer()->FillLightConstants(records);
  ExpectFloats(records[0], 0, {5, 2, 3, 1});
  EXPECT_EQ(records[0].Type, 0u);
  EXPECT_EQ(records[0].Range, 40.0f);
}

TEST(LightRecordTest, FirstSixtyFourLightsInRegistrationOrderAndNoneWithoutLights) {
  RendererEngine engine;
  LightConstants records[Renderer::MAX_LIGHTS];
  // Every slot is marked enabled first, so a fill with no registered lights is seen to clear
  // Enabled in all of them rather than leave the array as it was.
  for (LightConstants& record : records) record.Enabled = 1;
  brisnel::GetRenderer()->FillLightConstants(records);
  for (const LightConstants& record : records) EXPECT_EQ(record.Enabled, 0u);

  // This makes 65 lights, one more than the record array holds. Light i sits at x = i with range
  // i, so each slot shows which light it came from.
  for (int i = 0; i < 65; ++i) {
    Light* light = engine.AddNode(Vector3(static_cast<float>(i), 0, 0))->AddComponent<Light>();
    light->SetRange(brisnel::Scalar(static_cast<float>(i)));
  }
  // The registry keeps all 65; only the fill stops at MAX_LIGHTS, dropping the last one
  // registered.
  EXPECT_EQ(brisnel::GetRenderer()->GetLights().size(), 65u);
  brisnel::GetRenderer()->FillLightConstants(records);
  for (std::uint32_t i = 0; i < Renderer::MAX_LIGHTS; ++i) {
    EXPECT_EQ(records[i].Enabled, 1u);
    EXPECT_EQ(records[i].PositionWS.x, static_cast<float>(i));
    EXPECT_EQ(records[i].Range, static_cast<float>(i));
  }
}

TEST(LightRecordTest, RemovedLightIsUnregistered) {
  RendererEngine engine;
  brisnel::SGNode* a = engine.AddNode(Vector3(1, 0, 0));
  brisnel::SGNode* b = engine.AddNode(Vector3(2, 0, 0));
  Light* first = a->AddComponent<Light>();
  Light* second = b->AddComponent<Light>();
  // Lights are listed in the order their components were added.
  EXPECT_EQ(brisnel::GetRenderer()->GetLights(), (std::vector<Light*>{first, second}));
  // Removing the node's components takes its light out of the registry.
  a->RemoveAllComponents();
  EXPECT_EQ(brisnel::GetRenderer()->GetLights(), (std::vector<Light*>{second}));
  // Removing one that is not registered changes nothing.
  brisnel::GetRenderer()->RemoveLight(first);
  EXPECT_EQ(brisnel::GetRenderer()->GetLights(), (std::vector<Light*>{second}));
}

// Update copies the node's position and the light's settings into the struct for its current type.
// Each typed getter asserts that the light has that type.
TEST(LightRecordTest, UpdateRefreshesTheRecordOfItsTypeAndGettersCheckTheType) {
  RendererEngine engine;
  Light* light = engine.AddNode(Vector3(4, 5, 6))->AddComponent<Light>();
  light->SetColor(Vector4(0.1f, 0.2f, 0.3f, 1.0f));
  light->SetDirection(Vector3(0, 0, 1));
  light->SetRange(brisnel::Scalar(9.0f));
  light->SetFalloffStart(brisnel::Scalar(2.0f));

  light->SetType(brisnel::LightTypePoint);
  light->Update();
  const brisnel::PointLight& point = light->GetPointLight();
  EXPECT_EQ(point.position.x, 4.0f);
  EXPECT_EQ(point.position.z, 6.0f);
  EXPECT_FLOAT_EQ(point.color.y, 0.2f);
  // The falloff starts where SetFalloffStart put it and ends at the range, 9.
  EXPECT_EQ(point.falloff_start, 2.0f);
  EXPECT_EQ(point.falloff_end, 9.0f);

  light->SetType(brisnel::LightTypeSpot);
  light->Update();
  EXPECT_EQ(light->GetSpotLight().direction.z, 1.0f);
  EXPECT_EQ(light->GetSpotLight().falloff_end, 9.0f);

  light->SetType(brisnel::LightTypeDirectional);
  light->Update();
  EXPECT_EQ(light->GetDirectionalLight().direction.z, 1.0f);
  EXPECT_FLOAT_EQ(light->GetDirectionalLight().color.x, 0.1f);

  // The light is directional by now, so both getters fail their type check. The capture records
  // each failed expression, and the test carries on past it.
  brisnel::testing::AssertCapture capture;
  light->GetPointLight();
  EXPECT_TRUE(capture.Saw("light_type_ == LightTypePoint"));
  light->GetDualConeSpotLight();
  EXPECT_TRUE(capture.Saw("light_type_ == LightTypeDualConeSpot"));
}

// The timer runs on a manual counter so its readings are exact: a total of 0.3 s, with the delta
// clamped.
TEST(PassRecordTest, PassRecordBytes) {
  RendererEngine engine;
  win32::testing::UseManualPerformanceCounter();
  brisnel::Timer timer;
  timer.Reset();
  win32::testing::AdvancePerformanceCounter(300'000'000);  // 0.3 s: delta clamps to 0.05
  timer.Update();
  // The real counter is restored before anything else reads the clock, so later timers are not
  // left on the manual one.
  win32::testing::UseRealPerformanceCounter();

  Camera* camera = AddCamera(engine);
  const brisnel::PassConstants pass = brisnel::MakePassConstants(160.0f, 90.0f, &timer, camera);
  // The 432 bytes are 16 bytes of scalars, six 64-byte matrices up to byte 400, the eye position
  // padded to byte 416, then four floats of render size.
  static_assert(sizeof(pass) == 432);
  EXPECT_NEAR(FloatAt(pass, 0), 0.3f, 1e-4f);
  EXPECT_NEAR(FloatAt(pass, 4), 0.05f, 1e-6f);
  EXPECT_EQ(FloatAt(pass, 8), 1.0f);
  EXPECT_EQ(FloatAt(pass, 12), 200.0f);
  // Each matrix is compared float by float, row-major, with what XMStoreFloat4x4 stores. The
  // record must therefore hold the camera's matrices exactly as stored.
  auto expect_matrix = [&](std::size_t offset, const DirectX::XMMATRIX& m) {
    DirectX::XMFLOAT4X4 f;
    DirectX::XMStoreFloat4x4(&f, m);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(FloatAt(pass, offset + 4 * i), f.m[i / 4][i % 4]) << "at byte " << offset + 4 * i;
    }
  };
  expect_matrix(16, camera->GetView());
  expect_matrix(80, camera->GetInverseView());
  expect_matrix(144, camera->GetProjection());
  expect_matrix(208, camera->GetInverseProjection());
  expect_matrix(272, camera->GetViewProjection());
  expect_matrix(336, camera->GetInverseViewProjection());
  // Row by row, not transposed: the view's translation sits in row 3.
  EXPECT_EQ(FloatAt(pass, 16 + 4 * 14), 10.0f);
  // The eye position is the camera node's world position.
  ExpectFloats(pass, 400, {0, 0, -10});
  // These are the render size passed in and its reciprocals.
  ExpectFloats(pass, 416, {160.0f, 90.0f, 1.0f / 160.0f, 1.0f / 90.0f});
}

TEST(MaterialRecordTest, MaterialRecordBytes) {
  brisnel::Material material;
  material.use_diffuse_map = true;
  material.use_normal_map = true;
  material.use_shininess_map = true;
  material.shininess = 77.0f;
  material.diffuse_color = {0.3f, 0.4f, 0.5f};
  // Three map flags are set and a shininess is given; every other field comes from the material's
  // defaults.
  const brisnel::MaterialConstants r = brisnel::MakeMaterialConstants(material);
  // The 160 bytes are six colours up to byte 96, three floats, eight 4-byte flags from byte 108 to
  // 139, then five floats to the end.
  static_assert(sizeof(r) == 160);
  ExpectFloats(r, 0, {0.2f, 0.2f, 0.2f, 1.0f});   // GlobalAmbient
  ExpectFloats(r, 16, {0.1f, 0.1f, 0.1f, 1.0f});  // AmbientColor
  ExpectFloats(r, 32, {0.0f, 0.2f, 0.0f, 1.0f});  // EmissiveColor
  ExpectFloats(r, 48, {0.3f, 0.4f, 0.5f, 1.0f});  // DiffuseColor
  ExpectFloats(r, 64, {0.2f, 0.2f, 0.2f, 1.0f});  // SpecularColor
  ExpectFloats(r, 80, {0.1f, 0.1f, 0.1f, 1.0f});  // Reflectance
  ExpectFloats(r, 96, {1.0f, 5.0f, 1.0f});        // Opacity, SpecularPower, IOR
  const std::uint32_t flags[8] = {0, 0, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(UintAt(r, 108 + 4 * i), flags[i]) << "flag " << i;
  ExpectFloats(r, 140, {1.0f, 1.0f, 0.05f, 0.0f, 0.0f});

  // A default material writes all eight flags as 0.
  const brisnel::MaterialConstants none = brisnel::MakeMaterialConstants(brisnel::Material());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(UintAt(none, 108 + 4 * i), 0u) << "flag " << i;
}

TEST(ObjectRecordTest, ObjectRecordIsWorldThenViewAndViewProjection) {
  RendererEngine engine;
  Camera* camera = AddCamera(engine);
  const DirectX::XMMATRIX world = DirectX::XMMatrixMultiply(DirectX::XMMatrixScaling(2, 2, 2),
                                                            DirectX::XMMatrixTranslation(1, 2, 3));
  const brisnel::ObjectConstants r = brisnel::MakeObjectConstants(world, *camera);
  static_assert(sizeof(r) == 192);
  // With row vectors the scale applies before the translation. The world matrix therefore has 2 on
  // the diagonal and (1, 2, 3) unscaled in row 3. After the view adds 10 to z, that row reads (1,
  // 2, 13) at byte 64.
  ExpectFloats(r, 0, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
  ExpectFloats(r, 64, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 13, 1});
  DirectX::XMFLOAT4X4 wvp;
  DirectX::XMStoreFloat4x4(&wvp, DirectX::XMMatrixMultiply(world, camera->GetViewProjection()));
  // The third matrix, world times view-projection, is compared within a few units in the last
  // place.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(FloatAt(r, 128 + 4 * i), wvp.m[i / 4][i % 4]);
}

// TakeDrawSlots hands each draw an object slot and a material slot. Once MAX_CONSTANT_SLOTS, 1024
// here, are taken, it refuses until ResetDrawSlots.
TEST(DrawSlotTest, SlotsArePerDrawAndTheFrameSkipsDrawsBeyondTheBuffers) {
  RendererEngine engine;
  Renderer* renderer = brisnel::GetRenderer();
  EXPECT_EQ(renderer->NextObjectIndex(), 0u);
  EXPECT_EQ(renderer->NextObjectIndex(), 1u);
  EXPECT_EQ(renderer->NextMaterialIndex(), 0u);
  EXPECT_EQ(renderer->NextMaterialIndex(), 1u);

  // Both start at 99, so the first take is seen to write 0 to each.
  std::uint32_t object = 99;
  std::uint32_t material = 99;
  // The first pair taken is 0, although the Next calls above already returned 0 and 1. These slots
  // are not counted by those calls.
  for (std::uint32_t i = 0; i < Renderer::MAX_CONSTANT_SLOTS; ++i) {
    ASSERT_TRUE(renderer->TakeDrawSlots(&object, &material));
    EXPECT_EQ(object, i);
    EXPECT_EQ(material, i);
  }
  ::testing::internal::CaptureStdout();
  // Both refusals together log a single line, which is checked below.
  EXPECT_FALSE(renderer->TakeDrawSlots(&object, &material));
  EXPECT_FALSE(renderer->TakeDrawSlots(&object, &material));
  // After the reset, slots start again at 0.
  renderer->ResetDrawSlots();
  ASSERT_TRUE(renderer->TakeDrawSlots(&object, &material));
  EXPECT_EQ(object, 0u);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "DEBUG LOG: More than 1024 meshes in a frame; the others are not drawn\n");
}

}  // namespace
