/*
 * Derives the camera's matrices from its node and registers the camera with the renderer. Update
 * builds the view, then the projection, then their product, then the frustum, since the product
 * needs both matrices and each inverse comes from its own matrix. The projection uses a fixed 1280
 * by 720 aspect, near 1 unless set, and far 200.
 */
#include "components/rendering/camera.h"

#include "core/math/vector3.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"

namespace brisnel {
namespace {

// A quarter turn: the vertical field of view of a camera that is never given
// one.
constexpr float DEFAULT_FIELD_OF_VIEW = 1.5707964f;

}  // namespace

Camera::Camera()
    : view_(DirectX::XMMatrixIdentity()),
      inverse_view_(DirectX::XMMatrixIdentity()),
      projection_(DirectX::XMMatrixIdentity()),
      inverse_projection_(DirectX::XMMatrixIdentity()),
      view_projection_(DirectX::XMMatrixIdentity()),
      inverse_view_projection_(DirectX::XMMatrixIdentity()),
      frustum_(),
      fov_(DEFAULT_FIELD_OF_VIEW),
      near_(1.0f),
      far_(200.0f),
      width_(1280.0f),
      height_(720.0f) {}

void Camera::OnAttach() {
  // Registering needs a game manager, but the matrices are computed either way.
  if (GetGameManager() != nullptr) {
    if (Renderer* renderer = GetRenderer()) renderer->SetCamera(this);
  }
  Update();
}

void Camera::Update() {
  UpdateView();
  UpdateProjection();
  UpdateViewProjection();
  UpdateFrustum();
}

void Camera::OnRemove() {
  if (GetGameManager() == nullptr) return;
  Renderer* renderer = GetRenderer();
  // Clears the renderer's camera only when it is this one, so removing an inactive camera leaves
  // the active one in place.
  if (renderer != nullptr && renderer->GetCamera() == this) renderer->SetCamera(nullptr);
}

void Camera::UpdateView() {
  SGNode* node = GetNode();
  // A camera without a node keeps its previous view.
  if (node == nullptr) return;
  const Vector3 eye = node->GetWorldPosition();
  const Vector3 forward = node->GetForward();
  const Vector3 up = node->GetUp();
  // Looking at eye plus forward uses only the direction, so forward need not be unit length.
  const Vector3 target = eye + forward;
  view_ = DirectX::XMMatrixLookAtLH(eye.GetXMVECTOR(), target.GetXMVECTOR(), up.GetXMVECTOR());
  DirectX::XMVECTOR determinant;
  inverse_view_ = DirectX::XMMatrixInverse(&determinant, view_);
}

void Camera::UpdateProjection() {
  projection_ = DirectX::XMMatrixPerspectiveFovLH(fov_, width_ / height_, near_, far_);
  DirectX::XMVECTOR determinant;
  inverse_projection_ = DirectX::XMMatrixInverse(&determinant, projection_);
  DirectX::BoundingFrustum::CreateFromMatrix(frustum_, projection_);
}

void Camera::UpdateViewProjection() {
  // Row-vector order: the view applies first, then the projection.
  view_projection_ = DirectX::XMMatrixMultiply(view_, projection_);
  DirectX::XMVECTOR determinant;
  inverse_view_projection_ = DirectX::XMMatrixInverse(&determinant, view_projection_);
}

void Camera::UpdateFrustum() { DirectX::BoundingFrustum::CreateFromMatrix(frustum_, projection_); }

}  // namespace brisnel
