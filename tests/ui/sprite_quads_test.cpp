/*
 * Tests SpriteRenderer::BuildQuads, which turns image and button components into InterfaceQuad
 * records holding a texture, a view slot and per-quad data: transform matrix, colour and UV range.
 * Images are emitted first in the interface view and buttons after them in the back-buffer view.
 * Components with no texture take no slot, and the whole list stops at MAX_INTERFACE_QUADS.
 * Textures here hold empty data and serve only as distinct pointers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/interface/button_component.h"
#include "components/interface/image_component.h"
#include "components/interface/sprite_renderer.h"
#include "core/resources/texture.h"

namespace {

using brisnel::ButtonComponent;
using brisnel::ImageComponent;
using brisnel::InterfaceQuad;
using brisnel::SpriteRenderer;
using brisnel::Texture;
using brisnel::Vector3;
using brisnel::Vector4;

// Empty texture data is enough because the tests only compare texture pointers.
std::unique_ptr<Texture> MakeTexture() { return std::make_unique<Texture>(brisnel::TextureData{}); }

TEST(SpriteQuads, ImagesInOrderWithoutTexturelessOnes) {
  auto cross = MakeTexture();
  auto bar = MakeTexture();
  ImageComponent crosshair, untextured, ammo;
  crosshair.SetTexture(cross.get());
  crosshair.SetSize(Vector3(50, 50, 0));
  crosshair.SetPosition(Vector3(960, 540, 0));
  // Pivot (0.5, 0.5) makes the position the centre: the top-left is 960 - 25 = 935 and 540 - 25 =
  // 515.
  crosshair.SetPivot(Vector3(0.5f, 0.5f, 0));
  crosshair.SetColor(Vector4(1, 1, 1, 0.5f));
  ammo.SetTexture(bar.get());
  // A UV range from 0 to 3 on x repeats the texture three times across the quad.
  ammo.SetUvRect(DirectX::XMFLOAT2(0, 0), DirectX::XMFLOAT2(3, 1));
  ammo.SetSize(Vector3(96, 16, 1));
  ammo.SetPosition(Vector3(16, 1064, 0));
  // Pivot (0, 1) makes the position the bottom-left corner, so the top edge is 1064 - 16 = 1048.
  ammo.SetPivot(Vector3(0, 1, 0));
  ammo.SetColor(Vector4(0, 0, 0, 0.75f));

  const std::vector<InterfaceQuad> quads =
      SpriteRenderer::BuildQuads({&crosshair, &untextured, &ammo}, {});
  ASSERT_EQ(quads.size(), 2u);  // the untextured image takes no slot
  EXPECT_EQ(quads[0].texture, cross.get());
  EXPECT_EQ(quads[1].texture, bar.get());
  // Crosshair: 50 pixels wide, its top-left at (935, 515), alpha 0.5.
  EXPECT_FLOAT_EQ(quads[0].data.TransformMatrix.m[0][0], 50.0f);
  EXPECT_FLOAT_EQ(quads[0].data.TransformMatrix.m[3][0], 935.0f);
  EXPECT_FLOAT_EQ(quads[0].data.TransformMatrix.m[3][1], 515.0f);
  EXPECT_FLOAT_EQ(quads[0].data.Color.w, 0.5f);
  EXPECT_FLOAT_EQ(quads[0].data.uvMax.x, 1.0f);
  // Ammunition bar: three repeats of its texture, bottom-left at (16, 1064).
  EXPECT_FLOAT_EQ(quads[1].data.uvMax.x, 3.0f);
  EXPECT_FLOAT_EQ(quads[1].data.TransformMatrix.m[3][0], 16.0f);
  EXPECT_FLOAT_EQ(quads[1].data.TransformMatrix.m[3][1], 1064.0f - 16.0f);
  EXPECT_FLOAT_EQ(quads[1].data.Color.x, 0.0f);
  EXPECT_FLOAT_EQ(quads[1].data.Color.w, 0.75f);
  for (const InterfaceQuad& q : quads) EXPECT_EQ(q.view_slot, SpriteRenderer::VIEW_INTERFACE);
}

TEST(SpriteQuads, ButtonsFollowInTheirOwnViewWithTheirStatesLook) {
  auto image_texture = MakeTexture();
  auto normal = MakeTexture();
  auto disabled = MakeTexture();
  ImageComponent image;
  image.SetTexture(image_texture.get());
  ButtonComponent plain, with_disabled_look, bare;
  plain.SetTexture(ButtonComponent::STATE_NORMAL, normal.get());
  with_disabled_look.SetTexture(ButtonComponent::STATE_NORMAL, normal.get());
  with_disabled_look.SetTexture(ButtonComponent::STATE_DISABLED, disabled.get());
  // Disabled before Update, so the button takes its disabled look and texture.
  with_disabled_look.SetEnabled(false);
  with_disabled_look.Update();  // disabled: no input is read
  plain.SetEnabled(false);
  // The expected texture below is still the normal one, while the colour changes to the disabled
  // one.
  plain.Update();  // disabled without a texture of its own: state 0's

  const std::vector<InterfaceQuad> quads =
      SpriteRenderer::BuildQuads({&image}, {&plain, &bare, &with_disabled_look});
  ASSERT_EQ(quads.size(), 3u);  // the bare button is not drawn
  EXPECT_EQ(quads[0].view_slot, SpriteRenderer::VIEW_INTERFACE);
  EXPECT_EQ(quads[1].view_slot, SpriteRenderer::VIEW_BACK_BUFFER);
  EXPECT_EQ(quads[2].view_slot, SpriteRenderer::VIEW_BACK_BUFFER);
  EXPECT_EQ(quads[1].texture, normal.get());
  EXPECT_EQ(quads[2].texture, disabled.get());
  EXPECT_FLOAT_EQ(quads[1].data.Color.x, 0.2f);  // the disabled colour
  EXPECT_FLOAT_EQ(quads[2].data.uvMax.y, 1.0f);
  // No size or position was set on this button, so the width of 64 and depth of 1 are the values
  // BuildQuads gives an untouched button.
  EXPECT_FLOAT_EQ(quads[2].data.TransformMatrix.m[0][0], 64.0f);
  EXPECT_FLOAT_EQ(quads[2].data.TransformMatrix.m[3][2], 1.0f);
}

// 1030 images plus a button exceed the cap, so the images fill every slot and the button is
// dropped.
TEST(SpriteQuads, AFrameDrawsAtMost1024Quads) {
  auto texture = MakeTexture();
  std::vector<ImageComponent> images(1030);
  std::vector<ImageComponent*> image_list;
  for (ImageComponent& image : images) {
    image.SetTexture(texture.get());
    image_list.push_back(&image);
  }
  ButtonComponent button;
  button.SetTexture(ButtonComponent::STATE_NORMAL, texture.get());
  const std::vector<InterfaceQuad> quads = SpriteRenderer::BuildQuads(image_list, {&button});
  EXPECT_EQ(quads.size(), brisnel::MAX_INTERFACE_QUADS);
  EXPECT_EQ(quads.back().view_slot, SpriteRenderer::VIEW_INTERFACE);

  // With 1000 images the button fits under the cap and comes last, in the back-buffer view.
  image_list.resize(1000);
  EXPECT_EQ(SpriteRenderer::BuildQuads(image_list, {&button}).back().view_slot,
            SpriteRenderer::VIEW_BACK_BUFFER);
}

}  // namespace
