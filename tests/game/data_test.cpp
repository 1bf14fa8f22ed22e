// Checks that the committed game data is usable by the engine: the arena model
// imports the way the model loader imports it, its material maps are present
// and decode, the heads-up display images have the sizes and transparency the
// player's display relies on, the font bakes, and the shot sound decodes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

// The repository root holds the data; the tests may run from any folder.
fs::path Root() { return fs::path(MARROWFELD_SOURCE_DIR); }

// The model loader's import flags: tangent space, triangulation, normals and
// flipped texture coordinates.
constexpr unsigned IMPORT_FLAGS =
    aiProcess_CalcTangentSpace | aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_FlipUVs;
static_assert(IMPORT_FLAGS == 0x800029);

// The demo shows the scene model at this scale (20 file units per metre).
constexpr float SCENE_SCALE = 0.05f;

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // as stored in the file
  std::vector<unsigned char> rgba;

  const unsigned char* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

Image LoadImage(const fs::path& path) {
  Image image;
  unsigned char* pixels =
      stbi_load(path.c_str(), &image.width, &image.height, &image.channels, STBI_rgb_alpha);
  if (pixels) {
    image.rgba.assign(pixels, pixels + size_t(image.width) * image.height * 4);
    stbi_image_free(pixels);
  }
  return image;
}

aiVector3D Cross(const aiVector3D& a, const aiVector3D& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

class ArenaModel : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = Root() / "models/arena/arena.obj";
    scene_ = importer_.ReadFile(path_.string(), IMPORT_FLAGS);
    ASSERT_NE(scene_, nullptr) << importer_.GetErrorString();
    ASSERT_TRUE(scene_->HasMeshes());
  }

  fs::path path_;
  Assimp::Importer importer_;
  const aiScene* scene_ = nullptr;
};

TEST_F(ArenaModel, IsTheOnlySceneSoTheDefaultSelectionPicksIt) {
  // The settings window lists scenes in directory order, which is not stable,
  // and scene 0 is the default: with one model the default is always the arena.
  std::vector<std::string> scenes;
  for (const auto& entry : fs::recursive_directory_iterator(Root() / "models")) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".obj") || name.ends_with(".fbx")) {
      scenes.push_back(fs::relative(entry.path(), Root() / "models").generic_string());
    }
  }
  EXPECT_EQ(scenes, std::vector<std::string>{"arena/arena.obj"});
}

TEST_F(ArenaModel, MeshesHaveWhatTheVertexFormatNeedsAndFitSixteenBitIndices) {
  size_t triangles = 0;
  for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
    const aiMesh* mesh = scene_->mMeshes[m];
    SCOPED_TRACE(mesh->mName.C_Str());
    EXPECT_TRUE(mesh->HasNormals());
    EXPECT_TRUE(mesh->HasTangentsAndBitangents());
    EXPECT_TRUE(mesh->HasTextureCoords(0));
    EXPECT_LE(mesh->mNumVertices, 65536u);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
    }
    triangles += mesh->mNumFaces;
  }
  // Enough to show the engine, few enough for the CPU rasteriser.
  EXPECT_GE(triangles, 2000u);
  EXPECT_LE(triangles, 20000u);
}

TEST_F(ArenaModel, EveryMeshHangsAloneOnItsOwnNode) {
  // The model loader attaches only the first mesh of an imported node.
  std::map<unsigned, int> uses;
  std::vector<const aiNode*> stack{scene_->mRootNode};
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    EXPECT_LE(node->mNumMeshes, 1u) << node->mName.C_Str();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) ++uses[node->mMeshes[i]];
    for (unsigned c = 0; c < node->mNumChildren; ++c) stack.push_back(node->mChildren[c]);
  }
  for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
    EXPECT_EQ(uses[m], 1) << scene_->mMeshes[m]->mName.C_Str();
  }
}

TEST_F(ArenaModel, FacesWindOutwardAlongTheirNormals) {
  // Back faces are culled, so a face whose winding disagrees with its normals
  // would vanish from the side it is meant to be seen from.
  for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
    const aiMesh* mesh = scene_->mMeshes[m];
    int wrong = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const unsigned* idx = mesh->mFaces[f].mIndices;
      const aiVector3D& a = mesh->mVertices[idx[0]];
      aiVector3D n = Cross(mesh->mVertices[idx[1]] - a, mesh->mVertices[idx[2]] - a);
      aiVector3D vn = mesh->mNormals[idx[0]] + mesh->mNormals[idx[1]] + mesh->mNormals[idx[2]];
      if (n * vn <= 0.0f) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << mesh->mName.C_Str();
  }
}

TEST_F(ArenaModel, FloorTangentFramesMatchHowTheNormalMapsAreDrawn) {
  // The normal maps hold x along +u and y down the image (+v after the flip);
  // on the floor, whose u follows x and whose image top faces +z, that is
  // tangent +x and bitangent -z.
  const aiMesh* floor = nullptr;
  for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
    if (std::string(scene_->mMeshes[m]->mName.C_Str()) == "floor") floor = scene_->mMeshes[m];
  }
  ASSERT_NE(floor, nullptr);
  for (unsigned v = 0; v < floor->mNumVertices; v += 7) {
    EXPECT_NEAR(floor->mTangents[v].x, 1.0f, 1e-4f);
    EXPECT_NEAR(floor->mBitangents[v].z, -1.0f, 1e-4f);
    EXPECT_NEAR(floor->mNormals[v].y, 1.0f, 1e-4f);
  }
}

TEST_F(ArenaModel, FitsTheDemoAtItsScale) {
  aiVector3D lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  bool floor_under_start = false;
  for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
    const aiMesh* mesh = scene_->mMeshes[m];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      const aiVector3D p = mesh->mVertices[v] * SCENE_SCALE;
      lo = aiVector3D(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = aiVector3D(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    // An upward face at y = 0 under the player's start (0, 1, 0).
    for (unsigned f = 0; f < mesh->mNumFaces && !floor_under_start; ++f) {
      const unsigned* idx = mesh->mFaces[f].mIndices;
      const aiVector3D a = mesh->mVertices[idx[0]], b = mesh->mVertices[idx[1]],
                       c = mesh->mVertices[idx[2]];
      if (a.y != 0.0f || b.y != 0.0f || c.y != 0.0f || Cross(b - a, c - a).y <= 0.0f) continue;
      auto side = [](const aiVector3D& p, const aiVector3D& q) {
        return (q.x - p.x) * (0.0f - p.z) - (q.z - p.z) * (0.0f - p.x);
      };
      const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
      floor_under_start = (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
    }
  }
  EXPECT_TRUE(floor_under_start);
  EXPECT_FLOAT_EQ(lo.y, 0.0f);  // the ground plane is y = 0
  // The light swings between x = -60 and 60 m at z = 0: the arena holds it.
  EXPECT_LT(lo.x, -60.0f);
  EXPECT_GT(hi.x, 60.0f);
  EXPECT_LT(lo.z, -10.0f);
  EXPECT_GT(hi.z, 10.0f);
  // Everything stays within the camera's far plane (200 m) from the middle.
  EXPECT_LT(std::hypot(std::max(-lo.x, hi.x), std::max(-lo.z, hi.z)), 200.0f);
  EXPECT_GT(hi.y, 3.0f);
  EXPECT_LT(hi.y, 20.0f);
}

TEST_F(ArenaModel, MaterialsCarryDiffuseSpecularAndNormalMapsThatDecode) {
  const fs::path directory = path_.parent_path();
  std::set<std::string> names;
  for (unsigned i = 0; i < scene_->mNumMaterials; ++i) {
    const aiMaterial* material = scene_->mMaterials[i];
    aiString name;
    material->Get(AI_MATKEY_NAME, name);
    if (std::string(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME) continue;
    names.insert(name.C_Str());
    SCOPED_TRACE(name.C_Str());
    for (aiTextureType type :
         {aiTextureType_DIFFUSE, aiTextureType_SPECULAR, aiTextureType_NORMALS}) {
      ASSERT_EQ(material->GetTextureCount(type), 1u) << "texture type " << type;
      aiString file;
      ASSERT_EQ(material->GetTexture(type, 0, &file), aiReturn_SUCCESS);
      const std::string relative = file.C_Str();
      // The loader appends the path to the model's folder exactly as written.
      EXPECT_FALSE(relative.empty());
      EXPECT_NE(relative.front(), '/');
      EXPECT_EQ(relative.find('\\'), std::string::npos);
      const Image image = LoadImage(directory / relative);
      ASSERT_FALSE(image.rgba.empty()) << relative;
      EXPECT_EQ(image.width, 512);
      EXPECT_EQ(image.height, 512);
      if (type != aiTextureType_NORMALS) continue;
      // Unit tangent-space normals pointing out of the surface.
      double mean_z = 0;
      for (int y = 0; y < image.height; y += 3) {
        for (int x = 0; x < image.width; x += 3) {
          const unsigned char* t = image.At(x, y);
          const double nx = t[0] / 127.5 - 1, ny = t[1] / 127.5 - 1, nz = t[2] / 127.5 - 1;
          ASSERT_GT(nz, 0.0) << relative << " at " << x << "," << y;
          ASSERT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0, 0.02);
          mean_z += nz;
        }
      }
      EXPECT_GT(mean_z / (171.0 * 171.0), 0.8) << relative;
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"floor", "wall", "concrete", "metal", "crate"}));
  // Every mesh uses one of them.
  for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
    aiString name;
    scene_->mMaterials[scene_->mMeshes[m]->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
    EXPECT_TRUE(names.count(name.C_Str())) << scene_->mMeshes[m]->mName.C_Str();
  }
}

struct HudCase {
  const char* file;
  int width, height;
  int opaque_x, opaque_y;  // a texel that must show
  int clear_x, clear_y;    // a texel that must be fully transparent
};

TEST(HudImages, HaveTheirSizesAndAlpha) {
  const HudCase cases[] = {
      // crosshair: drawn 50 x 50 at the screen's centre; clear between its arms
      {"cross.png", 64, 64, 32, 14, 4, 4},
      // overlay: the whole 1920 x 1080 interface; clear in the middle, a corner mark
      {"hud.png", 1920, 1080, 42, 100, 960, 540},
      // ammunition bar: one 32 x 16 cell per shot, a clear gap on the right
      {"bar.png", 32, 16, 10, 8, 31, 8},
  };
  for (const HudCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Image image = LoadImage(Root() / "textures" / c.file);
    ASSERT_FALSE(image.rgba.empty());
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.channels, 4);
    EXPECT_GT(image.At(c.opaque_x, c.opaque_y)[3], 128);
    EXPECT_EQ(image.At(c.clear_x, c.clear_y)[3], 0);
  }
}

TEST(HudImages, OverlayIsMostlyTransparent) {
  const Image image = LoadImage(Root() / "textures/hud.png");
  ASSERT_FALSE(image.rgba.empty());
  size_t clear = 0;
  for (size_t i = 3; i < image.rgba.size(); i += 4) clear += image.rgba[i] == 0;
  EXPECT_GT(clear, image.rgba.size() / 4 / 2);
}

std::vector<unsigned char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Font, BakesEveryCodeAtTheSizesTheTextUses) {
  const fs::path path = Root() / "font/5thagent.ttf";
  const std::vector<unsigned char> bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty());
  stbtt_fontinfo info;
  ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), 0));
  for (char c : std::string("0123456789.")) EXPECT_NE(stbtt_FindGlyphIndex(&info, c), 0) << c;
  // The text renderer bakes codes 0 to 254 into a square of 12 times the pixel
  // size; the frame-rate text uses the 128-pixel level.
  for (int pixels : {32, 128}) {
    const int side = 12 * pixels;
    std::vector<unsigned char> bitmap(size_t(side) * side);
    std::vector<stbtt_bakedchar> chars(255);
    const int rows = stbtt_BakeFontBitmap(bytes.data(), 0, float(pixels), bitmap.data(), side, side,
                                          0, 255, chars.data());
    EXPECT_GE(rows, 1) << pixels;
    EXPECT_LE(rows, side) << pixels;
    EXPECT_GT(chars['0'].xadvance, 0.0f);
  }
  EXPECT_TRUE(fs::exists(Root() / "font/LICENSE-DejaVu.txt"));
}

TEST(ShotSound, DecodesAsAShortAudibleSound) {
  const fs::path path = Root() / "audio/laser_gunshot.mp3";
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
  ASSERT_GT(info.samplerate, 0);
  ASSERT_GE(info.channels, 1);
  std::vector<float> samples(4096 * size_t(info.channels));
  sf_count_t frames = 0, read = 0;
  float peak = 0.0f;
  while ((read = sf_readf_float(file, samples.data(), 4096)) > 0) {
    for (sf_count_t i = 0; i < read * info.channels; ++i)
      peak = std::max(peak, std::fabs(samples[i]));
    frames += read;
  }
  const double seconds = double(frames) / info.samplerate;
  EXPECT_GT(seconds, 0.1);
  EXPECT_LT(seconds, 1.0);  // a shot, not a loop: rapid clicks must not pile up
  EXPECT_GT(peak, 0.25f);
  EXPECT_LE(peak, 1.0f);
}

}  // namespace
