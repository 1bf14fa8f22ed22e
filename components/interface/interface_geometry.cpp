/*
 * Builds the world matrix of one interface quad and the view and projection that map interface
 * pixels onto the render target.
 */
#include "components/interface/interface_geometry.h"

namespace brisnel {

using namespace DirectX;

XMMATRIX InterfaceWorldMatrix(const Vector3& position, const Vector3& size, float rotation_degrees,
                              const Vector3& pivot, float layer) {
  const XMMATRIX to_pivot =
      XMMatrixTranslation(-pivot.GetX().ToFloat(), -pivot.GetY().ToFloat(), 0.0f);
  const XMMATRIX scale = XMMatrixScaling(size.GetX().ToFloat(), size.GetY().ToFloat(), 1.0f);
  const XMMATRIX roll = XMMatrixRotationRollPitchYaw(0.0f, 0.0f, rotation_degrees * XM_PI / 180.0f);
  const XMMATRIX place =
      XMMatrixTranslation(position.GetX().ToFloat(), position.GetY().ToFloat(), 1.0f + layer);
  // DirectXMath uses row vectors, so these steps apply left to right. With pivot (0.5, 0.5), size
  // (64, 32), no turn and position (100, 50), corner (0, 0) goes to (-0.5, -0.5), then to (-32,
  // -16), then to (68, 34). Layer 2 puts the quad at z = 3.
  return to_pivot * scale * roll * place;
}

ViewData InterfaceViewData(float width, float height) {
  ViewData view;
  XMStoreFloat4x4(&view.ProjectionMatrix,
                  XMMatrixOrthographicLH(width, height, INTERFACE_NEAR_PLANE, INTERFACE_FAR_PLANE));
  XMStoreFloat4x4(&view.ViewMatrix,
                  XMMatrixScaling(1.0f, -1.0f, 1.0f) * XMMatrixTranslation(-1.0f, 1.0f, 0.0f));
  return view;
}

}  // namespace brisnel
