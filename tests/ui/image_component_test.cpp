/*
 * Checks the interface quad path: ImageComponent's defaults and setters, then where
 * InterfaceWorldMatrix and InterfaceViewData place a quad's corners. ToClip runs a point through
 * the same matrices as the vertex shader. PixelX and PixelY turn the clip result back into
 * interface pixels, so each case can state its corners in screen pixels.
 */
#include "components/interface/image_component.h"

#include <gtest/gtest.h>

#include <string>

#include "components/interface/interface_geometry.h"

namespace {

using brisnel::ImageComponent;
using brisnel::Vector3;
using brisnel::Vector4;
using namespace DirectX;

// An interface point through the quad's world matrix and the interface
// projection, as the vertex shader does: p x world x (projection x view).
XMFLOAT4 ToClip(float u, float v, const XMMATRIX& world, const brisnel::ViewData& view) {
  const XMMATRIX projection = XMLoadFloat4x4(&view.ProjectionMatrix);
  const XMMATRIX view_matrix = XMLoadFloat4x4(&view.ViewMatrix);
  XMFLOAT4 out;
  XMStoreFloat4(&out,
                XMVector4Transform(XMVectorSet(u, v, 0, 1), world * (projection * view_matrix)));
  return out;
}

// A clip-space x or y back into interface pixels of a W by H area.
float PixelX(const XMFLOAT4& clip, float width) { return (clip.x + 1.0f) * width / 2.0f; }
// Clip y points up while interface y points down, so the sign flips: clip 1 gives row 0.
float PixelY(const XMFLOAT4& clip, float height) { return (1.0f - clip.y) * height / 2.0f; }

TEST(ImageComponent, DefaultsAndSetters) {
  ImageComponent image;
  EXPECT_FALSE(image.HasTransform());
  EXPECT_EQ(image.GetTexture(), nullptr);
  EXPECT_FLOAT_EQ(image.GetSize().GetX().ToFloat(), 64.0f);
  EXPECT_FLOAT_EQ(image.GetSize().GetY().ToFloat(), 64.0f);
  EXPECT_FLOAT_EQ(image.GetColor().GetW().ToFloat(), 1.0f);
  EXPECT_FLOAT_EQ(image.GetUvMin().x, 0.0f);
  EXPECT_FLOAT_EQ(image.GetUvMax().y, 1.0f);
  EXPECT_FLOAT_EQ(image.GetLayer(), 0.0f);
  EXPECT_FLOAT_EQ(image.GetRotation(), 0.0f);
  // A w of 1 in row 3 shows that the default transform is an affine matrix and not all zeros.
  EXPECT_FLOAT_EQ(XMVectorGetW(image.GetTransform().GetXMMATRIX().r[3]), 1.0f);

  // The ammunition bar after seven shots.
  image.SetUvRect(XMFLOAT2(0, 0), XMFLOAT2(7, 1));
  // A u range of 0 to 7 repeats the texture seven times, so the width is seven 32-pixel rounds:
  // 224.
  image.SetSize(Vector3(32.0f * 7, 16, 1));
  image.SetLayer(2);
  image.SetColor(Vector4(0, 0, 0, 0.75f));
  EXPECT_FLOAT_EQ(image.GetUvMax().x, 7.0f);
  EXPECT_FLOAT_EQ(image.GetSize().GetX().ToFloat(), 224.0f);
  EXPECT_FLOAT_EQ(image.GetLayer(), 2.0f);
  EXPECT_FLOAT_EQ(image.GetColor().GetW().ToFloat(), 0.75f);
}

TEST(InterfaceGeometry, QuadsLandWhereTheirPivotAndSizeSay) {
  struct Case {
    std::string name;
    Vector3 position, size, pivot;
    float rotation;
    float layer;
    float left, top, right, bottom;  // expected corners (0,0) and (1,1) in pixels
  };
  // For the crosshair, pivot 0.5 pulls the 50-pixel quad back by 25, so it runs from 960 - 25 =
  // 935 to 985. For the bar, pivot y 1 puts the position on the bottom edge, so the top is 1064 -
  // 16 = 1048.
  const Case cases[] = {
      {"crosshair centred at its size", Vector3(960, 540, 0), Vector3(50, 50, 0),
       Vector3(0.5f, 0.5f, 0), 0, 0, 935, 515, 985, 565},
      {"bar anchored bottom-left", Vector3(16, 1064, 0), Vector3(320, 16, 1), Vector3(0, 1, 0), 0,
       0, 16, 1048, 336, 1064},
      {"full-screen overlay", Vector3(0, 0, 0), Vector3(1920, 1080, 0), Vector3(0, 0, 0), 0, 1, 0,
       0, 1920, 1080},
      // A quarter turn about the pivot takes +x towards +y: the quad's (1, 1)
      // corner lands at position + (-size.y, size.x).
      {"a quarter turn", Vector3(100, 100, 0), Vector3(40, 20, 1), Vector3(0, 0, 0), 90, 0, 100,
       100, 80, 140},
  };
  const brisnel::ViewData view = brisnel::InterfaceViewData(1920, 1080);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XMMATRIX world =
        brisnel::InterfaceWorldMatrix(c.position, c.size, c.rotation, c.pivot, c.layer);
    const XMFLOAT4 top_left = ToClip(0, 0, world, view);
    const XMFLOAT4 bottom_right = ToClip(1, 1, world, view);
    EXPECT_NEAR(PixelX(top_left, 1920), c.left, 1e-2f);
    EXPECT_NEAR(PixelY(top_left, 1080), c.top, 1e-2f);
    EXPECT_NEAR(PixelX(bottom_right, 1920), c.right, 1e-2f);
    EXPECT_NEAR(PixelY(bottom_right, 1080), c.bottom, 1e-2f);
    // w stays 1 because the projection is orthographic.
    EXPECT_FLOAT_EQ(top_left.w, 1.0f);
    // Depth from the layer: (1 + layer - 0.01) / (1000 - 0.01).
    EXPECT_NEAR(top_left.z, (1.0f + c.layer - 0.01f) / (1000.0f - 0.01f), 1e-6f);
  }
}

TEST(InterfaceGeometry, ProjectionStretchesTheAreaOverClipSpace) {
  const brisnel::ViewData view = brisnel::InterfaceViewData(1280, 720);
  // Pixel 1280 scales to 2, and the view matrix then shifts that to clip 1.
  EXPECT_FLOAT_EQ(view.ProjectionMatrix.m[0][0], 2.0f / 1280.0f);
  EXPECT_FLOAT_EQ(view.ProjectionMatrix.m[1][1], 2.0f / 720.0f);
  // Depth runs from near 0.01 to far 1000, so z_clip = (z - 0.01) / 999.99. The test above
  // therefore implies that a quad of layer L sits at z = 1 + L; layer 0 gives about 0.00099.
  EXPECT_FLOAT_EQ(view.ProjectionMatrix.m[2][2], 1.0f / (1000.0f - 0.01f));
  EXPECT_FLOAT_EQ(view.ProjectionMatrix.m[3][2], -0.01f / (1000.0f - 0.01f));
  EXPECT_FLOAT_EQ(view.ProjectionMatrix.m[3][3], 1.0f);
  // scaling(1, -1, 1) then translation(-1, 1, 0).
  EXPECT_FLOAT_EQ(view.ViewMatrix.m[1][1], -1.0f);
  // This is applied after the projection: interface (0, 0) projects to (0, 0), then maps to clip
  // (-1, 1), the top-left corner.
  EXPECT_FLOAT_EQ(view.ViewMatrix.m[3][0], -1.0f);
  EXPECT_FLOAT_EQ(view.ViewMatrix.m[3][1], 1.0f);
}

}  // namespace
