/*
 * Collects the interface's images and buttons into quads and draws them through the shared
 * interface pipeline. Draw gathers the components and builds two views: the renderer's interface
 * size in slot 0 and the back buffer's size in slot 1. It then hands the list from BuildQuads to
 * DrawQuads. The Init and Draw overloads without arguments take the format and size from the
 * renderer's swap chain.
 */
#include "components/interface/sprite_renderer.h"

#include "components/interface/button_component.h"
#include "components/interface/image_component.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "shaders/interface_sprite_ps.h"
#include "shaders/interface_sprite_vs.h"

namespace brisnel {

void SpriteRenderer::Init() {
  Init(GetRenderer()->GetSwapChain().GetCurrentBackBuffer().GetFormat());
}

void SpriteRenderer::Draw(GraphicsContext& context) {
  SwapChain& swap_chain = GetRenderer()->GetSwapChain();
  Draw(context, static_cast<float>(swap_chain.GetWidth()),
       static_cast<float>(swap_chain.GetHeight()));
}

void SpriteRenderer::Init(DXGI_FORMAT render_target_format) {
  Setup setup;
  setup.vertex_shader = {g_interface_sprite_vs, sizeof(g_interface_sprite_vs)};
  setup.pixel_shader = {g_interface_sprite_ps, sizeof(g_interface_sprite_ps)};
  setup.view_count = VIEW_COUNT;
  setup.root_signature_name = L"RootSignatureInterfaceSprite";
  setup.pso_name = "interface_sprite_draw";
  setup.render_target_format = render_target_format;
  InitCommon(setup);
}

void SpriteRenderer::Draw(GraphicsContext& context, float back_buffer_width,
                          float back_buffer_height) {
  const std::vector<ImageComponent*> images = GetComponents<ImageComponent>();
  const std::vector<ButtonComponent*> buttons = GetComponents<ButtonComponent>();
  // With nothing to draw, the context is left untouched: no root signature or pipeline state is
  // set.
  if (images.empty() && buttons.empty()) return;
  Renderer* renderer = GetRenderer();
  // The order of this list must follow VIEW_INTERFACE and VIEW_BACK_BUFFER, because each quad's
  // view_slot indexes it.
  const std::vector<ViewData> views = {InterfaceViewData(static_cast<float>(renderer->GetWidth()),
                                                         static_cast<float>(renderer->GetHeight())),
                                       InterfaceViewData(back_buffer_width, back_buffer_height)};
  DrawQuads(context, BuildQuads(images, buttons), views, "interface_sprite_draw",
            L"SpritePassConstants", L"SpriteObjectConstants");
}

std::vector<InterfaceQuad> SpriteRenderer::BuildQuads(
    const std::vector<ImageComponent*>& images, const std::vector<ButtonComponent*>& buttons) {
  std::vector<InterfaceQuad> quads;
  for (const ImageComponent* image : images) {
    // The cap is checked before each image and each button, so once it is reached the remaining
    // components are dropped. Images come first, so they are kept ahead of any button.
    if (quads.size() >= MAX_INTERFACE_QUADS) break;
    if (image->GetTexture() == nullptr) continue;
    // An explicit transform is used as it is; otherwise the matrix is built from position, size,
    // rotation, pivot and layer.
    const DirectX::XMMATRIX world =
        image->HasTransform()
            ? image->GetTransform().GetXMMATRIX()
            : InterfaceWorldMatrix(image->GetPosition(), image->GetSize(), image->GetRotation(),
                                   image->GetPivot(), image->GetLayer());
    InterfaceQuad quad;
    DirectX::XMStoreFloat4x4(&quad.data.TransformMatrix, world);
    DirectX::XMStoreFloat4(&quad.data.Color, image->GetColor().GetXMVECTOR());
    quad.data.uvMin = image->GetUvMin();
    quad.data.uvMax = image->GetUvMax();
    quad.texture = image->GetTexture();
    quad.view_slot = VIEW_INTERFACE;
    quads.push_back(quad);
  }
  for (const ButtonComponent* button : buttons) {
    if (quads.size() >= MAX_INTERFACE_QUADS) break;
    const std::int32_t state = button->GetState();
    Texture* texture = button->GetTexture(state);
    // A state without a texture of its own falls back to the normal state's texture. With neither,
    // the button takes no slot.
    if (texture == nullptr) texture = button->GetTexture(ButtonComponent::STATE_NORMAL);
    if (texture == nullptr) continue;
    InterfaceQuad quad;
    DirectX::XMStoreFloat4x4(&quad.data.TransformMatrix, button->GetWorldMatrix());
    DirectX::XMStoreFloat4(&quad.data.Color, button->GetColor(state).GetXMVECTOR());
    // Buttons always show the whole texture.
    quad.data.uvMin = DirectX::XMFLOAT2(0.0f, 0.0f);
    quad.data.uvMax = DirectX::XMFLOAT2(1.0f, 1.0f);
    quad.texture = texture;
    quad.view_slot = VIEW_BACK_BUFFER;
    quads.push_back(quad);
  }
  return quads;
}

}  // namespace brisnel
