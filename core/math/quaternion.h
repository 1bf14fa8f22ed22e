// Quaternion: the rotation value of the scene graph, a plain four-lane SIMD
// value (x, y, z vector part, w scalar part) aligned to 16 bytes. Nothing
// normalises it. Angles are in radians.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/math/scalar.h"
#include "core/math/vector3.h"
#include "platform/directxmath/directx_math.h"
#include "platform/physx/px_foundation.h"

namespace brisnel {

class alignas(16) Quaternion {
 public:
  // The identity.
  Quaternion() : quaternion_(DirectX::XMQuaternionIdentity()) {}
  Quaternion(DirectX::XMVECTOR q) : quaternion_(q) {}
  // Note the order: the first angle is the roll, about z. The rotation turns
  // by the roll first, then by the pitch about x, then by the yaw about y.
  Quaternion(const Scalar& roll, const Scalar& pitch, const Scalar& yaw)
      : quaternion_(DirectX::XMQuaternionRotationRollPitchYaw(pitch.ToFloat(), yaw.ToFloat(),
                                                              roll.ToFloat())) {}
  // Euler angles: pitch = x, yaw = y, roll = z.
  explicit Quaternion(const Vector3& angles)
      : quaternion_(DirectX::XMQuaternionRotationRollPitchYaw(
            angles.GetX().ToFloat(), angles.GetY().ToFloat(), angles.GetZ().ToFloat())) {}
  // The axis must be non-zero and finite; it is normalised over x, y and z.
  Quaternion(const Vector3& axis, const Scalar& angle)
      : quaternion_(DirectX::XMQuaternionRotationAxis(axis.GetXMVECTOR(), angle.ToFloat())) {}
  Quaternion(const physx::PxQuat& q) : quaternion_(DirectX::XMVectorSet(q.x, q.y, q.z, q.w)) {}

  DirectX::XMVECTOR GetXMVECTOR() const { return quaternion_; }
  Scalar GetX() const { return Scalar(DirectX::XMVectorGetX(quaternion_)); }
  Scalar GetY() const { return Scalar(DirectX::XMVectorGetY(quaternion_)); }
  Scalar GetZ() const { return Scalar(DirectX::XMVectorGetZ(quaternion_)); }
  Scalar GetW() const { return Scalar(DirectX::XMVectorGetW(quaternion_)); }

  // The rotation by this quaternion followed by the rotation by other.
  Quaternion operator*(const Quaternion& other) const {
    return Quaternion(DirectX::XMQuaternionMultiply(quaternion_, other.quaternion_));
  }
  // v rotated; all four lanes of the product are kept (w is 0 up to rounding
  // for a unit quaternion).
  Vector3 operator*(const Vector3& v) const {
    return Vector3(DirectX::XMVector3Rotate(v.GetXMVECTOR(), quaternion_));
  }

  // The angles of a rotation about x, then y, then z, as (x, y, z, 0). They
  // give back the constructor's angles when the roll is 0 and the yaw within
  // +-pi/2. Squares are single-precision products summed in double precision.
  Vector3 ToEuler() const {
    const float x = GetX().ToFloat();
    const float y = GetY().ToFloat();
    const float z = GetZ().ToFloat();
    const float w = GetW().ToFloat();
    const double xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    const double first = std::atan2(2.0 * static_cast<double>(y * z + x * w), ww - xx - yy + zz);
    // Rounding can push the argument just past +-1 near a pitch of 90
    // degrees, where asin would give NaN.
    const double sine = std::clamp(-2.0 * static_cast<double>(x * z - y * w), -1.0, 1.0);
    const double second = std::asin(sine);
    const double third = std::atan2(2.0 * static_cast<double>(x * y + z * w), ww + xx - yy - zz);
    return Vector3(static_cast<float>(first), static_cast<float>(second),
                   static_cast<float>(third));
  }

  physx::PxQuat ToPxQuat() const {
    return physx::PxQuat(GetX().ToFloat(), GetY().ToFloat(), GetZ().ToFloat(), GetW().ToFloat());
  }

 private:
  DirectX::XMVECTOR quaternion_;
};

}  // namespace brisnel
