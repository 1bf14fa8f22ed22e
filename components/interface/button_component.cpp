/*
 * Computes the button's world matrix, tests the mouse against it, and sets the state once per
 * frame. An explicit transform, when set, replaces the matrix built from position, size, rotation,
 * pivot and layer. The hit test maps the unit square's four corners through that matrix and checks
 * the mouse against each edge. Update refreshes a stored hover flag only when the mouse moves,
 * takes the state from that flag and the left button, and runs the action on a press.
 */
#include "components/interface/button_component.h"

#include "components/interface/interface_geometry.h"
#include "core/input/input_manager.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

using namespace DirectX;

// Zero gets its own sign, so a mouse exactly on an edge line never matches the centre's side and
// counts as outside.
int Sign(float x) {
  if (x > 0.0f) return 1;
  if (x < 0.0f) return -1;
  return 0;
}

ButtonComponent::ButtonComponent()
    : position_(0.0f, 0.0f, 0.0f),
      size_(64.0f, 64.0f, 1.0f),
      pivot_(0.0f, 0.0f, 0.0f),
      colors_{Vector4(1.0f, 1.0f, 1.0f, 1.0f), Vector4(1.0f, 1.0f, 1.0f, 1.0f),
              Vector4(1.0f, 1.0f, 1.0f, 1.0f), Vector4(0.2f, 0.2f, 0.2f, 1.0f)},
      transform_(XMMatrixIdentity()) {}

XMMATRIX ButtonComponent::GetWorldMatrix() const {
  if (has_transform_) return transform_.GetXMMATRIX();
  return InterfaceWorldMatrix(position_, size_, rotation_, pivot_, GetLayer());
}

bool ButtonComponent::IsMouseOver() const {
  // An engine without input (headless) has no mouse to be over the button.
  InputManager* input = GetInputManager();
  if (input == nullptr) return false;
  const ScreenPoint mouse_position = input->GetMousePosition();
  const XMVECTOR m =
      XMVectorSet(static_cast<float>(mouse_position.x), static_cast<float>(mouse_position.y), 0, 0);

  const XMMATRIX world = GetWorldMatrix();
  const XMVECTOR corners[4] = {
      XMVector3Transform(XMVectorSet(0, 0, 0, 1), world),
      XMVector3Transform(XMVectorSet(1, 0, 0, 1), world),
      XMVector3Transform(XMVectorSet(1, 1, 0, 1), world),
      XMVector3Transform(XMVectorSet(0, 1, 0, 1), world),
  };
  const XMVECTOR centre = XMVectorScale(
      XMVectorAdd(XMVectorAdd(corners[0], corners[1]), XMVectorAdd(corners[2], corners[3])), 0.25f);

  // Inside means on the centre's side of every edge; the depth of the
  // corners does not enter the screen-plane normals.
  for (int i = 0; i < 4; ++i) {
    const XMVECTOR a = corners[i];
    const XMVECTOR b = corners[(i + 1) % 4];
    // Crossing the edge with +z gives its normal in the screen plane; comparing against the
    // centre's side makes the test hold for either corner winding.
    const XMVECTOR n =
        XMVector3Normalize(XMVector3Cross(XMVectorSubtract(a, b), XMVectorSet(0, 0, 1, 0)));
    const float centre_side = XMVectorGetX(XMVector3Dot(XMVectorSubtract(centre, a), n));
    const float mouse_side = XMVectorGetX(XMVector3Dot(XMVectorSubtract(m, a), n));
    if (Sign(centre_side) != Sign(mouse_side)) return false;
  }
  return true;
}

void ButtonComponent::Update() {
  if (!enabled_) {
    state_ = STATE_DISABLED;
    return;
  }
  InputManager* input = GetInputManager();
  // Without input the last hover is kept and no click can fire.
  if (input == nullptr) {
    state_ = hovered_ ? STATE_HOVERED : STATE_NORMAL;
    return;
  }
  const ScreenPoint mouse_delta = input->GetMouseDelta();
  // A still mouse keeps the old hover, even if the button moved under it.
  if (mouse_delta.x != 0 || mouse_delta.y != 0) hovered_ = IsMouseOver();

  const bool held = input->IsMouseButtonDown(MOUSE_BUTTON_LEFT);
  if (hovered_) {
    state_ = held ? STATE_PRESSED : STATE_HOVERED;
  } else {
    state_ = STATE_NORMAL;
  }
  if (input->IsMouseButtonPressed(MOUSE_BUTTON_LEFT) &&
      (state_ == STATE_HOVERED || state_ == STATE_PRESSED) && on_click_) {
    on_click_();
  }
}

}  // namespace brisnel
