// The interface drawn on lavapipe through the sprite and text renderers'
// pipelines, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/interface/button_component.h"
#include "components/interface/image_component.h"
#include "components/interface/sprite_renderer.h"
#include "components/interface/text_component.h"
#include "components/interface/text_renderer.h"
#include "core/rendering/color_buffer.h"
#include "core/rendering/depth_buffer.h"
#include "core/rendering/graphics_context.h"
#include "core/rendering/pipeline_state.h"
#include "core/rendering/renderer.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "platform/d3d12/testing.h"
#include "tests/gpu/support/gpu_engine.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::ButtonComponent;
using brisnel::ImageComponent;
using brisnel::TextComponent;
using brisnel::Texture;
using brisnel::Vector3;
using brisnel::Vector4;

// This is the target's side in pixels. SetUp also makes it the renderer's resolution, so one
// interface pixel is one target pixel unless a test sets another.
constexpr std::uint32_t SIZE = 128;

// Four bytes in R, G, B, A order, the layout of a DXGI_FORMAT_R8G8B8A8_UNORM texel, so texel lists
// and read-back bytes are copied to and from it with memcpy.
struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
// Prints channels as numbers; streamed as uint8_t they would appear as characters in failure
// messages.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
// This is what the target holds where nothing was drawn, since target_ clears to all zeros.
constexpr Rgba CLEAR{0, 0, 0, 0};
constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba GREEN{0, 255, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};

// One engine and one pair of interface renderers for the whole suite: the
// renderers' pipeline states are finalised once per process, as in the game.
class InterfaceDrawTest : public ::testing::Test {
 protected:
  // If lavapipe gives no engine or device, the renderers stay null, and each test's SetUp then
  // fails its assertions instead of the suite setup crashing.
  static void SetUpTestSuite() {
    engine_ = new gpu_test::GpuEngine();
    if (engine_->engine() == nullptr || engine_->device() == nullptr) return;
    sprites_ = new brisnel::SpriteRenderer();
    sprites_->Init();
    text_ = new brisnel::TextRenderer();
    text_->Init();
  }
  // The renderers are deleted before the engine they were made under.
  static void TearDownTestSuite() {
    delete text_;
    text_ = nullptr;
    delete sprites_;
    sprites_ = nullptr;
    delete engine_;
    engine_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(engine_->engine(), nullptr);
    ASSERT_NE(engine_->device(), nullptr);
    ASSERT_NE(sprites_, nullptr);
    // This is reset for every test because ButtonsUseTheBackBufferSizeWithoutMovingImages sets 256
    // by 256.
    brisnel::GetRenderer()->SetResolution(SIZE, SIZE);
    brisnel::SetInterfaceTextRenderer(text_);
    target_.Create(L"InterfaceTarget", SIZE, SIZE, DXGI_FORMAT_R8G8B8A8_UNORM);
    depth_.Create(L"InterfaceDepth", SIZE, SIZE, DXGI_FORMAT_D32_FLOAT);
    // Every component a test adds goes onto this one node, and TearDown strips it again.
    node_ = brisnel::GetSceneGraph()->AddChild(false, Vector3(0, 0, 0), Vector3(0, 0, 0),
                                               Vector3(1, 1, 1));
    ASSERT_NE(node_, nullptr);
  }
  // Components are removed before the textures they point to are freed. Removing them also keeps
  // one test's images out of later tests' frames, which NothingToDrawLeavesTheContextUntouched
  // relies on.
  void TearDown() override {
    if (node_ != nullptr) node_->RemoveAllComponents();
    brisnel::SetInterfaceTextRenderer(nullptr);
    textures_.clear();
  }

  // A texture of w by h texels, uploaded at once.
  Texture* MakeTexture(std::uint32_t w, std::uint32_t h, const std::vector<Rgba>& texels) {
    // The texels live on in pixels_, because TextureData only points at them. A later push_back
    // moves the inner vectors but keeps their buffers, so data.pixels stays valid.
    pixels_.push_back(std::vector<std::uint8_t>(texels.size() * 4));
    std::memcpy(pixels_.back().data(), texels.data(), texels.size() * 4);
    brisnel::TextureData data;
    data.pixels = pixels_.back().data();
    // For the 3 by 1 stripes this gives 12 bytes, a size of 3 and a row pitch of 12.
    data.size = w * h;
    data.row_pitch = w * 4;
    data.width = static_cast<std::int32_t>(w);
    data.height = static_cast<std::int32_t>(h);
    data.valid = true;
    textures_.push_back(std::make_unique<Texture>(data));
    textures_.back()->Create();
    EXPECT_TRUE(textures_.back()->IsLoaded());
    return textures_.back().get();
  }

  // Without SetPivot the position is the quad's top-left corner, which the overlay and layer tests
  // rely on; the default white tint shows the texture as it is.
  ImageComponent* AddImage(Texture* texture, const Vector3& position, const Vector3& size,
                           const Vector4& color = Vector4(1, 1, 1, 1), int layer = 0) {
    auto* image = node_->AddComponent<ImageComponent>();
    image->SetTexture(texture);
    image->SetPosition(position);
    image->SetSize(size);
    image->SetColor(color);
    image->SetLayer(layer);
    return image;
  }

  // One frame of the interface into the cleared target, read back.
  void DrawFrame(float back_buffer_width = SIZE, float back_buffer_height = SIZE) {
    brisnel::GraphicsContext& context = brisnel::GraphicsContext::Begin(L"InterfaceTest");
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_RENDER_TARGET);
    context.TransitionResource(depth_, D3D12_RESOURCE_STATE_DEPTH_WRITE, true);
    context.ClearColor(target_);
    context.ClearDepth(depth_);
    context.SetRenderTarget(target_.GetRTV(), depth_.GetDSV());
    context.SetViewportAndScissor(0, 0, SIZE, SIZE);
    sprites_->Draw(context, back_buffer_width, back_buffer_height);
    text_->Draw(context);
    // The draw log is taken before the closing transitions and Finish, so it holds only what the
    // two renderers recorded.
    log_ = d3d12::testing::RecordedDrawLog(context.GetCommandList());
    context.TransitionResource(target_, D3D12_RESOURCE_STATE_GENERIC_READ);
    context.TransitionResource(depth_, D3D12_RESOURCE_STATE_COMMON);
    context.Finish(true);
    std::vector<std::uint8_t> bytes = gpu_test::ReadTexture(target_.GetResource(), 4);
    pixels_read_.assign(SIZE * SIZE, CLEAR);
    // A read-back of the wrong size leaves every pixel CLEAR, so the pixel checks fail instead of
    // copying past the buffer.
    if (bytes.size() == pixels_read_.size() * 4) {
      std::memcpy(pixels_read_.data(), bytes.data(), bytes.size());
    }
    // A second context returns the target to COMMON, so the next frame's first transition starts
    // from a known state.
    brisnel::GraphicsContext& reset = brisnel::GraphicsContext::Begin(L"InterfaceTestReset");
    reset.TransitionResource(target_, D3D12_RESOURCE_STATE_COMMON);
    reset.Finish(true);
  }

  // The buffer is row-major: pixel (x, y) is at y × 128 + x, and both x and y must stay below
  // SIZE.
  Rgba At(std::uint32_t x, std::uint32_t y) const { return pixels_read_[y * SIZE + x]; }

  static gpu_test::GpuEngine* engine_;
  static brisnel::SpriteRenderer* sprites_;
  static brisnel::TextRenderer* text_;
  brisnel::ColorBuffer target_{0.0f, 0.0f, 0.0f, 0.0f};
  // Depth clears to 1, the far end, and a nearer quad passes. The layer tests show that an equal
  // depth fails, so the first quad drawn on a layer keeps its pixels.
  brisnel::DepthBuffer depth_{1.0f, 0};
  brisnel::SGNode* node_ = nullptr;
  std::vector<std::vector<std::uint8_t>> pixels_;
  std::vector<std::unique_ptr<Texture>> textures_;
  std::vector<Rgba> pixels_read_;
  d3d12::testing::DrawLog log_;
};

gpu_test::GpuEngine* InterfaceDrawTest::engine_ = nullptr;
brisnel::SpriteRenderer* InterfaceDrawTest::sprites_ = nullptr;
brisnel::TextRenderer* InterfaceDrawTest::text_ = nullptr;

TEST_F(InterfaceDrawTest, CrosshairIsCentredAtItsSize) {
  Texture* white = MakeTexture(1, 1, {WHITE});
  ImageComponent* cross = AddImage(white, Vector3(64, 64, 0), Vector3(20, 20, 0));
  cross->SetPivot(Vector3(0.5f, 0.5f, 0));
  DrawFrame();
  // It covers x and y from 54 to 73.
  for (std::uint32_t i : {54u, 60u, 64u, 73u}) {
    EXPECT_EQ(At(i, 64), WHITE) << "x " << i;
    EXPECT_EQ(At(64, i), WHITE) << "y " << i;
  }
  // Pixel centres 53.5 and 74.5 lie just outside the span from 54 to 74, which is 64 ± 10.
  for (std::uint32_t i : {53u, 74u}) {
    EXPECT_EQ(At(i, 64), CLEAR) << "x " << i;
    EXPECT_EQ(At(64, i), CLEAR) << "y " << i;
  }
  EXPECT_EQ(At(0, 0), CLEAR);
}

// The overlay is on layer 1 with alpha 0.25: 255 × 0.25 = 63.75, stored as 64, within one step of
// rounding.
TEST_F(InterfaceDrawTest, OverlayBlendsByItsAlpha) {
  Texture* white = MakeTexture(1, 1, {WHITE});
  AddImage(white, Vector3(0, 0, 0), Vector3(SIZE, SIZE, 0), Vector4(1, 1, 1, 0.25f), 1);
  DrawFrame();
  // white x 0.25 over the clear black; alpha 1 x 0.25 + 0 x 0.75.
  for (auto [x, y] : {std::pair{0u, 0u}, {127u, 127u}, {64u, 10u}}) {
    const Rgba p = At(x, y);
    EXPECT_NEAR(p.r, 64, 1) << x << ", " << y;
    EXPECT_NEAR(p.g, 64, 1);
    EXPECT_NEAR(p.a, 64, 1);
  }
}

TEST_F(InterfaceDrawTest, BarRepeatsItsTextureAcrossItsWidth) {
  // Three texels, shown twice over 60 pixels by a rectangle from u 0 to 2.
  Texture* stripes = MakeTexture(3, 1, {RED, GREEN, BLUE});
  // Pivot y 1 puts (16, 112) on the bottom-left corner, so the bar spans x 16 to 76 and y 96 to
  // 112. Two repeats over 60 pixels give each texel 10 pixels.
  ImageComponent* bar = AddImage(stripes, Vector3(16, 112, 0), Vector3(60, 16, 1));
  bar->SetPivot(Vector3(0, 1, 0));
  bar->SetUvRect(DirectX::XMFLOAT2(0, 0), DirectX::XMFLOAT2(2, 1));
  DrawFrame();
  const Rgba expected[6] = {RED, GREEN, BLUE, RED, GREEN, BLUE};
  for (int stripe = 0; stripe < 6; ++stripe) {
    // The probes at x = 21, 31, and so on up to 71 sit at the centre of each 10-pixel stripe, away
    // from the texel boundaries.
    EXPECT_EQ(At(16 + stripe * 10 + 5, 104), expected[stripe]) << "stripe " << stripe;
  }
  EXPECT_EQ(At(15, 104), CLEAR);
  EXPECT_EQ(At(76, 104), CLEAR);
  EXPECT_EQ(At(30, 95), CLEAR);   // above its top at 96
  EXPECT_EQ(At(30, 112), CLEAR);  // its bottom edge sits at 112
}

TEST_F(InterfaceDrawTest, LowerLayersHideHigherOnesWhateverTheOrder) {
  Texture* red = MakeTexture(1, 1, {RED});
  Texture* blue = MakeTexture(1, 1, {BLUE});
  // Left pair: layer 1 first, then layer 0 over it. Right pair: layer 0
  // first, then layer 1, which fails the depth test where they overlap.
  AddImage(red, Vector3(0, 0, 0), Vector3(40, 40, 0), Vector4(1, 1, 1, 1), 1);
  AddImage(blue, Vector3(20, 20, 0), Vector3(40, 40, 0), Vector4(1, 1, 1, 1), 0);
  AddImage(red, Vector3(64, 0, 0), Vector3(40, 40, 0), Vector4(1, 1, 1, 1), 0);
  AddImage(blue, Vector3(84, 20, 0), Vector3(40, 40, 0), Vector4(1, 1, 1, 1), 1);
  DrawFrame();
  // Both overlaps go to the layer-0 quad: blue on the left although it was drawn second, and red
  // on the right although it was drawn first.
  EXPECT_EQ(At(30, 30), BLUE);
  EXPECT_EQ(At(94, 30), RED);
  EXPECT_EQ(At(10, 10), RED);
  EXPECT_EQ(At(110, 50), BLUE);
}

TEST_F(InterfaceDrawTest, TheFirstQuadOfALayerKeepsTheOverlapEvenWhereTransparent) {
  Texture* red = MakeTexture(1, 1, {RED});
  // This is white with alpha 0: nothing shows, yet its depth is still written.
  Texture* clear = MakeTexture(1, 1, {Rgba{255, 255, 255, 0}});
  Texture* white = MakeTexture(1, 1, {WHITE});
  // Same layer: red first, then blue over it; the overlap stays red.
  AddImage(red, Vector3(0, 0, 0), Vector3(40, 40, 0));
  AddImage(white, Vector3(20, 20, 0), Vector3(40, 40, 0), Vector4(0, 0, 1, 1));
  // A fully transparent quad of layer 0 (the crosshair's clear texels), then
  // an overlay of layer 1: the overlay stays out of the whole square.
  AddImage(clear, Vector3(80, 80, 0), Vector3(20, 20, 0));
  AddImage(white, Vector3(64, 64, 0), Vector3(64, 64, 0), Vector4(1, 1, 1, 1), 1);
  DrawFrame();
  // (90, 90) is inside the transparent square, where the overlay fails the depth test; (70, 70)
  // and (110, 110) are overlay pixels outside it.
  EXPECT_EQ(At(30, 30), RED);
  EXPECT_EQ(At(50, 50), BLUE);
  EXPECT_EQ(At(90, 90), CLEAR);
  EXPECT_EQ(At(70, 70), WHITE);
  EXPECT_EQ(At(110, 110), WHITE);
}

TEST_F(InterfaceDrawTest, TextShowsOverHigherLayersOnlyAndIsHiddenByItsOwn) {
  Texture* white = MakeTexture(1, 1, {WHITE});
  // Two white panels, layer 0 on the left half and layer 1 on the right.
  AddImage(white, Vector3(0, 0, 0), Vector3(64, 128, 0), Vector4(1, 1, 1, 1), 0);
  AddImage(white, Vector3(64, 0, 0), Vector3(64, 128, 0), Vector4(1, 1, 1, 1), 1);
  auto* text = node_->AddComponent<TextComponent>();
  text->SetFont("../../font/5thagent.ttf");
  text->SetFontSize(32);
  text->SetText("IIIIIIIIIII");  // across both panels
  text->SetPosition(Vector3(4, 40, 0));
  text->SetColor(Vector4(0, 0, 0, 1));
  DrawFrame();
  int dark_left = 0, dark_right = 0;
  // These rows hold the 32-pixel text placed at y 40; a red value below 128 marks black text over
  // the white panels.
  for (std::uint32_t y = 40; y < 80; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      if (At(x, y).r < 128) (x < 64 ? dark_left : dark_right)++;
    }
  }
  EXPECT_EQ(dark_left, 0);  // same layer as the panel: fails the depth test
  // Over the layer-1 panel the text is nearer, so it passes the depth test.
  EXPECT_GT(dark_right, 50);
}

TEST_F(InterfaceDrawTest, ButtonsUseTheBackBufferSizeWithoutMovingImages) {
  // An interface of 256 by 256 stretched over the 128-pixel target: the
  // image's interface point (128, 128) lands on the target's centre, while
  // the button is placed in the target's own pixels.
  brisnel::GetRenderer()->SetResolution(256, 256);
  Texture* red = MakeTexture(1, 1, {RED});
  Texture* green = MakeTexture(1, 1, {GREEN});
  // The interface scale is 128 / 256 = 0.5. The image centre (128, 128) lands on 64, and its 20
  // interface pixels become 10, covering 59 to 69, so pixel 53 stays clear.
  ImageComponent* image = AddImage(red, Vector3(128, 128, 0), Vector3(20, 20, 0));
  image->SetPivot(Vector3(0.5f, 0.5f, 0));
  auto* button = node_->AddComponent<ButtonComponent>();
  button->SetTexture(ButtonComponent::STATE_NORMAL, green);
  button->SetPosition(Vector3(0, 0, 0));
  // The button is placed in target pixels, using the size passed to DrawFrame: it spans 16 pixels
  // from 0, so 15 is inside and 17 is outside.
  button->SetSize(Vector3(16, 16, 1));
  DrawFrame(SIZE, SIZE);
  EXPECT_EQ(At(64, 64), RED);  // the image, 10 target pixels across
  EXPECT_EQ(At(59, 64), RED);
  EXPECT_EQ(At(53, 64), CLEAR);
  EXPECT_EQ(At(8, 8), GREEN);  // the button, 16 target pixels
  EXPECT_EQ(At(15, 15), GREEN);
  EXPECT_EQ(At(17, 17), CLEAR);
}

TEST_F(InterfaceDrawTest, AGlyphIsDrawnInsideItsQuad) {
  auto* text = node_->AddComponent<TextComponent>();
  text->SetFont("../../font/5thagent.ttf");
  text->SetFontSize(32);
  text->SetText("A");
  text->SetPosition(Vector3(40, 40, 0));
  text->SetColor(Vector4(0, 1, 0, 1));
  // BuildQuads gives the glyph's quad, so its box can be compared with the pixels that are drawn.
  const std::vector<brisnel::InterfaceQuad> quads = text_->BuildQuads({text});
  ASSERT_EQ(quads.size(), 1u);
  // Row 3 holds the translation and the diagonal holds the scale, so these are the quad's left,
  // top, width and height; at resolution 128 they are target pixels.
  const float left = quads[0].data.TransformMatrix.m[3][0];
  const float top = quads[0].data.TransformMatrix.m[3][1];
  const float width = quads[0].data.TransformMatrix.m[0][0];
  const float height = quads[0].data.TransformMatrix.m[1][1];
  DrawFrame();
  int lit_inside = 0, lit_outside = 0;
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      const Rgba p = At(x, y);
      if (p.a == 0) continue;
      EXPECT_EQ(p.r, 0);
      EXPECT_EQ(p.b, 0);
      // Pixel centres, at x + 0.5, decide which side of the box edge a pixel falls on.
      const bool inside = x + 0.5f >= left && x + 0.5f <= left + width && y + 0.5f >= top &&
                          y + 0.5f <= top + height;
      (inside ? lit_inside : lit_outside)++;
    }
  }
  // The "A" covers much of its box but not all: the corners beside its apex
  // stay empty, as they are in the atlas.
  EXPECT_GT(lit_inside, static_cast<int>(width * height / 3));
  EXPECT_LT(lit_inside, static_cast<int>(width * height * 0.9f));
  // The pixel at the box's top-left corner, beside the apex, stays transparent.
  EXPECT_EQ(At(static_cast<std::uint32_t>(left + 0.5f), static_cast<std::uint32_t>(top + 0.5f)).a,
            0);
  EXPECT_EQ(lit_outside, 0);
}

TEST_F(InterfaceDrawTest, AnAtlasLetsGoOfItsTexelsOnceItIsOnTheGpu) {
  auto* text = node_->AddComponent<TextComponent>();
  text->SetFont("../../font/5thagent.ttf");
  text->SetFontSize(90);  // a level of its own in this suite: 96
  text->SetText("H");
  text->SetPosition(Vector3(8, 8, 0));
  text->SetColor(Vector4(0, 1, 0, 1));
  // Asking for the level bakes it before any frame, so the atlas has texels but is not yet loaded.
  const brisnel::FontLevel& level = text_->GetFontLevel(text->GetFont(), 90);
  ASSERT_NE(level.atlas, nullptr);
  // Baked, not yet drawn: the texels wait for the upload.
  EXPECT_FALSE(level.atlas->IsLoaded());
  EXPECT_FALSE(level.atlas_pixels.empty());
  EXPECT_EQ(level.atlas->GetData().pixels, level.atlas_pixels.data());

  auto lit = [this] {
    int count = 0;
    for (const Rgba& p : pixels_read_) count += p.g > 128 ? 1 : 0;
    return count;
  };
  DrawFrame();
  EXPECT_TRUE(level.atlas->IsLoaded());
  EXPECT_TRUE(level.atlas_pixels.empty());
  // A capacity of 0 shows that the texel memory was released, not just cleared.
  EXPECT_EQ(level.atlas_pixels.capacity(), 0u);
  EXPECT_EQ(level.atlas->GetData().pixels, nullptr);
  // The width stays at 12 × 96 = 1152 after the texels are dropped.
  EXPECT_EQ(level.atlas->GetData().width, 12 * 96);
  const int first = lit();
  EXPECT_GT(first, 100);
  // Later frames draw from the GPU copy alone.
  DrawFrame();
  // The second frame lights the same number of pixels from the GPU copy alone, so the dropped
  // texels were not needed.
  EXPECT_EQ(lit(), first);
}

TEST_F(InterfaceDrawTest, NothingToDrawLeavesTheContextUntouched) {
  DrawFrame();
  // With no sprite or text, neither renderer sets a root signature or a pipeline state.
  EXPECT_EQ(log_.root_signature_calls, 0);
  EXPECT_EQ(log_.pipeline_state_calls, 0);
  EXPECT_EQ(log_.draw_calls, 0);

  // An image without a texture is not drawn and takes no slot.
  Texture* white = MakeTexture(1, 1, {WHITE});
  AddImage(nullptr, Vector3(0, 0, 0), Vector3(10, 10, 0));
  AddImage(white, Vector3(20, 0, 0), Vector3(10, 10, 0));
  DrawFrame();
  // One draw call covers the textured image; the image without a texture adds nothing.
  EXPECT_EQ(log_.draw_calls, 1);
  EXPECT_EQ(log_.root_signature, sprites_->GetRootSignature().GetSignature());
  EXPECT_EQ(log_.topology, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // Nothing is drawn where the texture-less image lies.
  EXPECT_EQ(At(5, 5), CLEAR);
  EXPECT_EQ(At(25, 5), WHITE);
}

TEST_F(InterfaceDrawTest, RootSignaturesAndGeometryAreTheInterfaceLayout) {
  for (brisnel::InterfaceRenderer* r : {static_cast<brisnel::InterfaceRenderer*>(sprites_),
                                        static_cast<brisnel::InterfaceRenderer*>(text_)}) {
    ID3D12RootSignature* signature = r->GetRootSignature().GetSignature();
    ASSERT_NE(signature, nullptr);
    // Both renderers share one layout: a single static sampler and, in order, two constant-buffer
    // views and a descriptor table.
    EXPECT_EQ(d3d12::testing::RootSignatureStaticSamplerCount(signature), 1u);
    EXPECT_EQ(d3d12::testing::RootSignatureParameterTypes(signature),
              (std::vector<D3D12_ROOT_PARAMETER_TYPE>{D3D12_ROOT_PARAMETER_TYPE_CBV,
                                                      D3D12_ROOT_PARAMETER_TYPE_CBV,
                                                      D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE}));
    // Six vertices make the quad's two triangles: 6 × a 24-byte stride = 144 bytes.
    EXPECT_EQ(r->GetVertices().size(), 6u);
    EXPECT_EQ(r->GetVertexBufferView().SizeInBytes, 144u);
    EXPECT_EQ(r->GetVertexBufferView().StrideInBytes, 24u);
    // 256 bytes is the alignment Direct3D 12 requires of constant-buffer views.
    EXPECT_EQ(r->GetObjectConstants()->GetElementByteSize(), 256u);
  }
  EXPECT_NE(brisnel::GraphicsPSO::Get("interface_sprite_draw").GetPSO(), nullptr);
  EXPECT_NE(brisnel::GraphicsPSO::Get("interface_font_draw").GetPSO(), nullptr);
  // Made for the renderer's back buffer, with the interface's depth format.
  const DXGI_FORMAT back_buffer =
      brisnel::GetRenderer()->GetSwapChain().GetCurrentBackBuffer().GetFormat();
  for (const char* name : {"interface_sprite_draw", "interface_font_draw"}) {
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc = brisnel::GraphicsPSO::Get(name).GetDesc();
    EXPECT_EQ(desc.NumRenderTargets, 1u);
    EXPECT_EQ(desc.RTVFormats[0], back_buffer);
    EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_D32_FLOAT);
    EXPECT_EQ(desc.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
    // 0xFFFFFFFF enables every sample.
    EXPECT_EQ(desc.SampleMask, 0xFFFFFFFFu);
  }
  EXPECT_EQ(d3d12::testing::GetName(sprites_->GetRootSignature().GetSignature()),
            "RootSignatureInterfaceSprite");
}

TEST(InterfaceRenderers, EachEngineOfAProcessBuildsThemAfresh) {
  // Pipeline states live in a process-wide cache; a second engine's
  // renderers rebuild theirs instead of finalising them twice.
  brisnel::testing::AssertCapture asserts;
  // Two engines run one after another in the same process; AssertCapture collects any assertion
  // raised while both build their renderers, and none is expected.
  for (int engine_number = 0; engine_number < 2; ++engine_number) {
    SCOPED_TRACE("engine " + std::to_string(engine_number));
    // At the end of each pass the renderers are destroyed first and then the engine, before the
    // next pass makes a new one.
    gpu_test::GpuEngine engine;
    ASSERT_NE(engine.device(), nullptr);
    brisnel::SpriteRenderer sprites;
    sprites.Init();
    brisnel::TextRenderer text;
    text.Init();
    EXPECT_NE(brisnel::GraphicsPSO::Get("interface_sprite_draw").GetPSO(), nullptr);
    EXPECT_NE(brisnel::GraphicsPSO::Get("interface_font_draw").GetPSO(), nullptr);
  }
  EXPECT_TRUE(asserts.assertions().empty());
}

}  // namespace
