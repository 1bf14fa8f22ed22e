// The scene shader's texture maps on lavapipe, read back pixel by pixel: a
// quad on a node turned about the view axis carries 2x2 maps whose four
// texels all differ, lit by a directional and a point light, and every pixel
// is compared with the lighting computed here on the CPU. A map read from the
// wrong slot, a normal map applied in the wrong tangent frame (untransformed,
// swapped or undecoded), or an emissive map that adds light would all change
// the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "components/rendering/camera.h"
#include "components/rendering/light.h"
#include "components/rendering/renderable.h"
#include "core/math/mat44.h"
#include "core/rendering/renderer.h"
#include "core/resources/material.h"
#include "core/resources/mesh.h"
#include "core/resources/model.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/timer.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/renderer/support/lighting_reference.h"
#include "tests/renderer/support/renderer_engine.h"

namespace {

using brisnel::Vector3;
using brisnel::Vector4;

constexpr int WIDTH = 160;
constexpr int HEIGHT = 90;
constexpr float FOV = 1.0471979f;
constexpr float QUAD_Z = 5.0f;
constexpr float HALF = 2.6f;
// The node's turn about the view axis, in degrees.
constexpr float ROLL = 30.0f;

using V3 = renderer_test::Float3;
using renderer_test::RefLight;

// The quad's own frame: u runs along +x, v down along -y.
constexpr V3 TANGENT{1, 0, 0};
constexpr V3 BITANGENT{0, -1, 0};
constexpr V3 NORMAL{0, 0, -1};

using Texel = std::array<std::uint8_t, 4>;
// Texels in row order: (u < 0.5, v < 0.5), (u > 0.5, v < 0.5), then the row
// below.
using Texels = std::array<Texel, 4>;

V3 Colour(const Texel& t) { return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f}; }

// A unit vector of the tangent frame as a normal map stores it.
Texel Encode(V3 n) {
  n = Normalize(n);
  auto unorm = [](float c) { return static_cast<std::uint8_t>(std::lround((c + 1.0f) * 127.5f)); };
  return {unorm(n.x), unorm(n.y), unorm(n.z), 255};
}

const Texels DIFFUSE = {
    Texel{90, 60, 40, 255}, {40, 90, 60, 255}, {60, 40, 90, 255}, {70, 70, 70, 255}};
const Texels SPECULAR = {
    Texel{200, 40, 0, 255}, {0, 200, 40, 255}, {40, 0, 200, 255}, {128, 128, 128, 255}};
// Tilted towards the tangent, towards the bitangent, away from both, flat.
const Texels NORMALS = {Encode({0.5f, 0.0f, 0.866f}), Encode({0.0f, 0.5f, 0.866f}),
                        Encode({-0.4f, -0.3f, 0.866f}), Encode({0.0f, 0.0f, 1.0f})};
const Texels EMISSIVE = {
    Texel{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};

// A 2x2 texture of its own texels.
class Map {
 public:
  explicit Map(const Texels& texels) {
    for (int i = 0; i < 4; ++i) std::copy(texels[i].begin(), texels[i].end(), &pixels_[i * 4]);
    brisnel::TextureData data;
    data.pixels = pixels_;
    data.size = 4;
    data.row_pitch = 8;
    data.width = 2;
    data.height = 2;
    data.valid = true;
    texture_ = std::make_unique<brisnel::Texture>(data);
  }
  brisnel::Texture* get() const { return texture_.get(); }

 private:
  std::uint8_t pixels_[16];
  std::unique_ptr<brisnel::Texture> texture_;
};

const std::vector<RefLight> LIGHTS = {
    {brisnel::LightTypeDirectional, {0, 0, 0}, {-0.6f, 0.3f, 0.75f}, {0.6f, 0.6f, 0.6f}, 0.0f},
    {brisnel::LightTypePoint, {1.2f, 1.0f, 3.0f}, {0, 0, 1}, {0.5f, 0.45f, 0.4f}, 6.0f},
};

struct MapCase {
  std::string name;
  bool diffuse;
  bool specular;
  bool normal;
  bool emissive;
  bool lit;
};

void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

class MaterialMapsTest : public testing::TestWithParam<MapCase> {};

TEST_P(MaterialMapsTest, EveryPixelIsLitAsTheMapsSay) {
  const MapCase& c = GetParam();
  renderer_test::RendererEngine engine;
  ASSERT_EQ(brisnel::GetSwapChain()->GetWidth(), static_cast<std::uint32_t>(WIDTH));
  ASSERT_EQ(brisnel::GetSwapChain()->GetHeight(), static_cast<std::uint32_t>(HEIGHT));

  brisnel::Camera* camera = engine.AddNode(Vector3(0, 0, 0))->AddComponent<brisnel::Camera>();
  camera->SetFieldOfView(FOV);
  camera->SetNearPlane(0.1f);
  camera->Update();

  const Map diffuse(DIFFUSE), specular(SPECULAR), normal(NORMALS), emissive(EMISSIVE);
  brisnel::Material material;
  material.use_diffuse_map = c.diffuse;
  material.diffuse_map = c.diffuse ? diffuse.get() : nullptr;
  material.use_specular_map = c.specular;
  material.specular_map = c.specular ? specular.get() : nullptr;
  material.use_normal_map = c.normal;
  material.normal_map = c.normal ? normal.get() : nullptr;
  material.use_emissive_map = c.emissive;
  material.emissive_map = c.emissive ? emissive.get() : nullptr;

  brisnel::MeshData data;
  const float corners[4][2] = {{-HALF, HALF}, {HALF, HALF}, {HALF, -HALF}, {-HALF, -HALF}};
  const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    brisnel::Vertex vertex{};
    vertex.position = {corners[i][0], corners[i][1], QUAD_Z};
    vertex.normal = {NORMAL.x, NORMAL.y, NORMAL.z};
    vertex.tangent = {TANGENT.x, TANGENT.y, TANGENT.z};
    vertex.bitangent = {BITANGENT.x, BITANGENT.y, BITANGENT.z};
    vertex.uv = {uvs[i][0], uvs[i][1]};
    vertex.color = {1, 1, 1, 1};
    data.vertices.push_back(vertex);
  }
  // Clockwise on screen: the scene state's front faces.
  data.indices = {0, 1, 2, 0, 2, 3};
  brisnel::Mesh mesh(data);
  mesh.SetMaterial(&material);
  brisnel::Model::ModelNode root;
  root.transform = brisnel::Mat44(DirectX::XMMatrixIdentity());
  root.mesh = &mesh;
  brisnel::Model model;
  model.SetRootNode(&root);

  brisnel::SGNode* node = engine.AddNode(Vector3(0, 0, 0));
  node->SetRotationDegrees(Vector3(0, 0, ROLL));
  node->AddComponent<brisnel::Renderable>()->SetModel(&model);
  if (c.lit) {
    for (const RefLight& ref : LIGHTS) {
      brisnel::Light* light =
          engine.AddNode(Vector3(ref.position.x, ref.position.y, ref.position.z))
              ->AddComponent<brisnel::Light>();
      light->SetType(ref.type);
      light->SetColor(Vector4(ref.color.x, ref.color.y, ref.color.z, 1.0f));
      light->SetDirection(Vector3(ref.direction.x, ref.direction.y, ref.direction.z));
      light->SetRange(brisnel::Scalar(ref.range));
    }
  }

  brisnel::Timer timer;
  brisnel::ColorBuffer& target = brisnel::GetSwapChain()->GetCurrentBackBuffer();
  brisnel::GetRenderer()->Draw(&timer);
  const std::vector<std::uint8_t> image = gpu_test::ReadTexture(target.GetResource(), 4);
  ASSERT_EQ(image.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 4));

  // The node's axes in the world (row vectors, as the shaders multiply).
  DirectX::XMFLOAT4X4 world;
  DirectX::XMStoreFloat4x4(&world, node->GetWorldTransform());
  const V3 axes[3] = {{world.m[0][0], world.m[0][1], world.m[0][2]},
                      {world.m[1][0], world.m[1][1], world.m[1][2]},
                      {world.m[2][0], world.m[2][1], world.m[2][2]}};
  ASSERT_NEAR(axes[0].y, std::sin(ROLL * 3.14159265f / 180.0f), 1e-4f);
  auto to_world = [&](V3 a) { return axes[0] * a.x + axes[1] * a.y + axes[2] * a.z; };
  const V3 tangent = to_world(TANGENT), bitangent = to_world(BITANGENT), n0 = to_world(NORMAL);

  const float h = 1.0f / std::tan(FOV / 2.0f);
  const float w = h / (1280.0f / 720.0f);
  int compared = 0;
  int wrong = 0;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      const V3 p = V3{((x + 0.5f) / WIDTH * 2.0f - 1.0f) / w,
                      (1.0f - (y + 0.5f) / HEIGHT * 2.0f) / h, 1.0f} *
                   QUAD_Z;
      // The point in the quad's own plane: the node only turns it.
      const float lx = Dot(p, axes[0]);
      const float ly = Dot(p, axes[1]);
      // Away from the quad's edges and from the borders between texels.
      const float margin = 0.08f;
      if (std::fabs(lx) > HALF - margin || std::fabs(ly) > HALF - margin) continue;
      if (std::fabs(lx) < margin || std::fabs(ly) < margin) continue;
      const int texel = (lx > 0 ? 1 : 0) + (ly < 0 ? 2 : 0);
      V3 n = n0;
      if (c.normal) {
        const V3 t = Colour(NORMALS[texel]) * 2.0f - V3{1, 1, 1};
        n = Normalize(tangent * t.x + bitangent * t.y + n0 * t.z);
      }
      const V3 want = renderer_test::ReferenceLighting(
          p, n, V3{0, 0, 0}, c.diffuse ? Colour(DIFFUSE[texel]) : V3{1, 1, 1},
          c.specular ? Colour(SPECULAR[texel]) : V3{0.2f, 0.2f, 0.2f},
          c.lit ? LIGHTS : std::vector<RefLight>());
      const std::uint8_t* got = &image[(static_cast<std::size_t>(y) * WIDTH + x) * 4];
      const float wanted[4] = {want.x, want.y, want.z, 1.0f};
      ++compared;
      for (int k = 0; k < 4; ++k) {
        const int expected = static_cast<int>(std::lround(wanted[k] * 255.0f));
        if (std::abs(got[k] - expected) > 2 && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") over texel " << texel << ", channel "
                        << k << ": got " << int(got[k]) << ", want " << expected;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << compared << " pixels";
  // The quad covers much of the view.
  EXPECT_GT(compared, WIDTH * HEIGHT / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, MaterialMapsTest,
    // The diffuse map, which differs per texel too, shows a map read from a
    // wrong slot; without one the shader reads white there, which shows an
    // emissive map read as the diffuse one.
    testing::Values(MapCase{"Normal", true, false, true, false, true},
                    MapCase{"Specular", true, true, false, false, true},
                    // The emissive colour adds nothing: there is no emissive term.
                    MapCase{"Emissive", false, false, false, true, true},
                    MapCase{"EmissiveWithoutLight", true, false, false, true, false},
                    MapCase{"All", true, true, true, true, true}),
    [](const testing::TestParamInfo<MapCase>& info) { return info.param.name; });

}  // namespace
