// The component that turns its node's world position and orientation into the
// frame's view and projection matrices and a view-space frustum. The camera
// attached last is the renderer's active one.
#pragma once

#include "core/scene_graph/component.h"
#include "platform/directxmath/directx_collision.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

class alignas(16) Camera : public Component {
 public:
  Camera();

  // Becomes the active camera and computes its matrices.
  void OnAttach();
  // Recomputes the matrices from the node as it stands now.
  void Update();
  // Stops being the active camera, so that the renderer never reads a removed
  // component.
  void OnRemove() override;

  // Both take effect at the next update.
  void SetFieldOfView(float radians) { fov_ = radians; }
  void SetNearPlane(float near_plane) { near_ = near_plane; }

  DirectX::XMMATRIX GetView() const { return view_; }
  DirectX::XMMATRIX GetInverseView() const { return inverse_view_; }
  DirectX::XMMATRIX GetProjection() const { return projection_; }
  DirectX::XMMATRIX GetInverseProjection() const { return inverse_projection_; }
  DirectX::XMMATRIX GetViewProjection() const { return view_projection_; }
  DirectX::XMMATRIX GetInverseViewProjection() const { return inverse_view_projection_; }
  const DirectX::BoundingFrustum& GetFrustum() const { return frustum_; }
  float GetNear() const { return near_; }
  float GetFar() const { return far_; }
  float GetFieldOfView() const { return fov_; }

 private:
  void UpdateView();
  void UpdateProjection();
  void UpdateViewProjection();
  void UpdateFrustum();

  DirectX::XMMATRIX view_;
  DirectX::XMMATRIX inverse_view_;
  DirectX::XMMATRIX projection_;
  DirectX::XMMATRIX inverse_projection_;
  DirectX::XMMATRIX view_projection_;
  DirectX::XMMATRIX inverse_view_projection_;
  DirectX::BoundingFrustum frustum_;
  float fov_;
  float near_;
  float far_;
  float width_;
  float height_;
};

}  // namespace brisnel
