// The physics library's plain value types: its scalars, vectors, quaternion, the
// double-precision position its character controllers report, rigid transforms
// and planes, with the arithmetic the stand-in needs.
#pragma once

#include <cmath>
#include <cstdint>

namespace physx {

using PxU8 = std::uint8_t;
using PxU16 = std::uint16_t;
using PxU32 = std::uint32_t;
using PxI32 = std::int32_t;
using PxU64 = std::uint64_t;
using PxReal = float;
using PxF32 = float;
using PxF64 = double;
using PxExtended = double;

// Tag type whose single value selects the identity constructors of PxQuat and PxTransform.
enum PxIDENTITY { PxIdentity };

class PxVec3 {
 public:
  PxVec3() : x(0.0f), y(0.0f), z(0.0f) {}
  // Explicit so a bare scalar does not silently become a vector; fills all three components with
  // it.
  explicit PxVec3(PxReal a) : x(a), y(a), z(a) {}
  constexpr PxVec3(PxReal nx, PxReal ny, PxReal nz) : x(nx), y(ny), z(nz) {}

  PxVec3 operator-() const { return PxVec3(-x, -y, -z); }
  PxVec3 operator+(const PxVec3& v) const { return PxVec3(x + v.x, y + v.y, z + v.z); }
  PxVec3 operator-(const PxVec3& v) const { return PxVec3(x - v.x, y - v.y, z - v.z); }
  PxVec3 operator*(PxReal f) const { return PxVec3(x * f, y * f, z * f); }
  PxVec3 operator/(PxReal f) const { return PxVec3(x / f, y / f, z / f); }
  PxVec3& operator+=(const PxVec3& v) {
    x += v.x, y += v.y, z += v.z;
    return *this;
  }
  PxVec3& operator-=(const PxVec3& v) {
    x -= v.x, y -= v.y, z -= v.z;
    return *this;
  }
  PxVec3& operator*=(PxReal f) {
    x *= f, y *= f, z *= f;
    return *this;
  }
  bool operator==(const PxVec3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const PxVec3& v) const { return !(*this == v); }

  PxReal dot(const PxVec3& v) const { return x * v.x + y * v.y + z * v.z; }
  PxVec3 cross(const PxVec3& v) const {
    return PxVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }
  PxReal magnitudeSquared() const { return dot(*this); }
  PxReal magnitude() const { return std::sqrt(magnitudeSquared()); }
  // Exact comparison: a tiny nonzero component counts as nonzero.
  bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
  // Allows a length error under 1e-4, room for float round-off after normalising.
  bool isNormalized() const { return isFinite() && std::fabs(magnitude() - 1.0f) < 1e-4f; }
  PxVec3 getNormalized() const {
    const PxReal m = magnitudeSquared();
    // A zero vector gives zero instead of dividing by zero; one reciprocal square root replaces
    // three divisions.
    return m > 0.0f ? *this * (1.0f / std::sqrt(m)) : PxVec3(0.0f);
  }
  // Normalises in place and returns the former length.
  PxReal normalize() {
    const PxReal m = magnitude();
    // A zero length leaves the vector unchanged and returns 0, so callers can test the result to
    // detect degenerate input.
    if (m > 0.0f) *this *= 1.0f / m;
    return m;
  }

  PxReal x, y, z;
};

// Lets a scalar stand on the left, as in 2.0f * v.
inline PxVec3 operator*(PxReal f, const PxVec3& v) { return v * f; }

class PxQuat {
 public:
  PxQuat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
  PxQuat(PxIDENTITY) : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
  constexpr PxQuat(PxReal nx, PxReal ny, PxReal nz, PxReal nw) : x(nx), y(ny), z(nz), w(nw) {}
  // Rotation by an angle in radians about a unit axis.
  PxQuat(PxReal angle, const PxVec3& unit_axis) {
    // Half-angle form: a quarter turn about y (angle π/2) gives s = sin(π/4) ≈ 0.707, so the
    // quaternion is (0, 0.707, 0, 0.707).
    const PxReal s = std::sin(angle * 0.5f);
    x = unit_axis.x * s, y = unit_axis.y * s, z = unit_axis.z * s, w = std::cos(angle * 0.5f);
  }

  PxQuat operator*(const PxQuat& q) const {
    // Hamilton product: rotating by a*b applies b first, then a.
    return PxQuat(w * q.x + q.w * x + y * q.z - q.y * z, w * q.y + q.w * y + z * q.x - q.z * x,
                  w * q.z + q.w * z + x * q.y - q.x * y, w * q.w - x * q.x - y * q.y - z * q.z);
  }
  bool operator==(const PxQuat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  PxQuat getConjugate() const { return PxQuat(-x, -y, -z, w); }
  PxReal magnitude() const { return std::sqrt(x * x + y * y + z * z + w * w); }
  bool isFinite() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
  }
  bool isUnit() const { return isFinite() && std::fabs(magnitude() - 1.0f) < 1e-4f; }
  PxQuat getNormalized() const {
    const PxReal m = magnitude();
    // A zero quaternion cannot be scaled to unit length, so identity is returned instead.
    return m > 0.0f ? PxQuat(x / m, y / m, z / m, w / m) : PxQuat(PxIdentity);
  }
  PxVec3 rotate(const PxVec3& v) const {
    const PxVec3 u(x, y, z);
    const PxVec3 t = u.cross(v) * 2.0f;
    // Expanded form of q v q*, valid for unit quaternions: t is twice u×v, and the result adds w·t
    // and u×t. Example: the quarter turn about y maps (1,0,0) to (0,0,-1).
    return v + t * w + u.cross(t);
  }
  // The conjugate undoes the rotation only when the quaternion is unit.
  PxVec3 rotateInv(const PxVec3& v) const { return getConjugate().rotate(v); }

  PxReal x, y, z, w;
};

// Positions of character controllers are kept in double precision.
class PxExtendedVec3 {
 public:
  PxExtendedVec3() : x(0.0), y(0.0), z(0.0) {}
  constexpr PxExtendedVec3(PxExtended nx, PxExtended ny, PxExtended nz) : x(nx), y(ny), z(nz) {}

  // Each float component widens to double before adding, so the sum keeps the position's double
  // precision.
  PxExtendedVec3 operator+(const PxVec3& v) const {
    return PxExtendedVec3(x + v.x, y + v.y, z + v.z);
  }
  PxExtendedVec3 operator-(const PxVec3& v) const {
    return PxExtendedVec3(x - v.x, y - v.y, z - v.z);
  }
  PxExtendedVec3& operator+=(const PxVec3& v) {
    x += v.x, y += v.y, z += v.z;
    return *this;
  }
  PxExtendedVec3& operator-=(const PxVec3& v) {
    x -= v.x, y -= v.y, z -= v.z;
    return *this;
  }
  bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

  PxExtended x, y, z;
};

inline PxVec3 toVec3(const PxExtendedVec3& v) {
  // Narrows each component to float, losing the precision the double position held.
  return PxVec3(static_cast<PxReal>(v.x), static_cast<PxReal>(v.y), static_cast<PxReal>(v.z));
}

class PxTransform {
 public:
  PxTransform() : p(0.0f), q(PxIdentity) {}
  PxTransform(PxIDENTITY) : p(0.0f), q(PxIdentity) {}
  explicit PxTransform(const PxVec3& position) : p(position), q(PxIdentity) {}
  explicit PxTransform(const PxQuat& orientation) : p(0.0f), q(orientation) {}
  PxTransform(const PxVec3& position, const PxQuat& orientation) : p(position), q(orientation) {}

  // Rotates first, then translates.
  PxVec3 transform(const PxVec3& v) const { return q.rotate(v) + p; }
  PxVec3 transformInv(const PxVec3& v) const { return q.rotateInv(v - p); }
  PxVec3 rotate(const PxVec3& v) const { return q.rotate(v); }
  PxVec3 rotateInv(const PxVec3& v) const { return q.rotateInv(v); }
  // Undoes translation then rotation: the new position is -p rotated back, so for unit q
  // t.getInverse().transform(t.transform(v)) returns v.
  PxTransform getInverse() const { return PxTransform(q.rotateInv(-p), q.getConjugate()); }
  PxTransform operator*(const PxTransform& t) const {
    // Composition: (a*b).transform(v) equals a.transform(b.transform(v)).
    return PxTransform(q.rotate(t.p) + p, q * t.q);
  }
  // A non-finite position or a non-unit rotation makes the transform invalid.
  bool isValid() const { return p.isFinite() && q.isUnit(); }

  PxVec3 p;
  PxQuat q;
};

// The plane of points p with n.dot(p) + d == 0.
class PxPlane {
 public:
  PxPlane() : n(0.0f), d(0.0f) {}
  PxPlane(PxReal nx, PxReal ny, PxReal nz, PxReal distance) : n(nx, ny, nz), d(distance) {}
  PxPlane(const PxVec3& normal, PxReal distance) : n(normal), d(distance) {}

  // Signed, positive on the side n points to. Example: n (0,1,0) and d -2 give 3 for a point at y
  // 5 and -2 for one at y 0.
  PxReal distance(const PxVec3& p) const { return p.dot(n) + d; }

  PxVec3 n;
  PxReal d;
};

}  // namespace physx
