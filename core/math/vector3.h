// Vector3: the engine's three-component vector value (positions, directions,
// scales, Euler angles), one four-lane SIMD value aligned to 16 bytes. The
// fourth lane takes part in lane-wise arithmetic only; dot and cross products,
// lengths and conversions use x, y and z.
#pragma once

#include <string>

#include "core/math/scalar.h"
#include "core/math/vector4.h"
#include "platform/directxmath/directx_math.h"
#include "platform/physx/px_foundation.h"

namespace brisnel {

// Stores x, y and z in one SIMD register and hands the arithmetic to DirectXMath, with IVector3
// fixing the set of operations. The component constructors and the XMFLOAT3 and PhysX constructors
// write 0 into w. The replicating Scalar constructor, a raw XMVECTOR and writes through
// GetXMVECTORRef can leave other values there, and lane-wise operators carry w along. Float and
// Scalar operands are replicated into a Vector3 and go through the vector operator, so all three
// overloads share one path. Named methods such as Add, Scale and CrossProduct only forward to the
// operators, and values leave through GetXMVECTOR or the XMFLOAT and PhysX conversions.
class Vector3;

// The operations of a three-component vector, in a fixed slot order. There is
// no virtual destructor: values are never deleted through the interface.
class IVector3 {
 public:
  virtual Scalar GetX() const = 0;
  virtual Scalar GetY() const = 0;
  virtual Scalar GetZ() const = 0;
  virtual void SetX(const Scalar& x) = 0;
  virtual void SetY(const Scalar& y) = 0;
  virtual void SetZ(const Scalar& z) = 0;
  virtual std::string ToString() const = 0;
  virtual operator std::string() const = 0;

  virtual Vector3 operator-(const Vector3& other) const = 0;
  virtual Vector3 operator-() const = 0;
  virtual Vector3 operator+(const Vector3& other) const = 0;
  virtual Vector3 operator*(float f) const = 0;
  virtual Vector3 operator*(const Scalar& s) const = 0;
  virtual Vector3 operator*(const Vector3& other) const = 0;
  virtual Vector3 operator/(float f) const = 0;
  virtual Vector3 operator/(const Scalar& s) const = 0;
  virtual Vector3 operator/(const Vector3& other) const = 0;
  // Like the other compound operators this returns a Vector3 by value. In Vector3 that is a copy
  // of *this after the update, so (a += b) += c changes a by b only.
  virtual Vector3 operator+=(const Vector3& other) = 0;
  virtual Vector3 operator-=(const Vector3& other) = 0;
  virtual Vector3 operator*=(float f) = 0;
  virtual Vector3 operator*=(const Scalar& s) = 0;
  virtual Vector3 operator*=(const Vector3& other) = 0;
  virtual Vector3 operator/=(float f) = 0;
  virtual Vector3 operator/=(const Scalar& s) = 0;
  virtual Vector3 operator/=(const Vector3& other) = 0;
  virtual Vector3 Cross(const Vector3& other) const = 0;
  virtual Scalar Dot(const Vector3& other) const = 0;
  virtual Vector3 Negate() const = 0;
  virtual Vector3 Add(const Vector3& other) const = 0;
  virtual Vector3 Subtract(const Vector3& other) const = 0;
  virtual Vector3 Multiply(const Vector3& other) const = 0;
  virtual Vector3 Divide(float f) const = 0;
  virtual Vector3 Divide(const Scalar& s) const = 0;
  virtual Vector3 Divide(const Vector3& other) const = 0;
  virtual Vector3 Scale(float f) const = 0;
  virtual Vector3 Scale(const Scalar& s) const = 0;
  // Vector3 forwards CrossProduct to Cross and DotProduct to Dot, so the two names cannot give
  // different results there.
  virtual Vector3 CrossProduct(const Vector3& other) const = 0;
  virtual Scalar DotProduct(const Vector3& other) const = 0;

  virtual Vector3 Normalize() const = 0;
  virtual Vector3 NormalizeEst() const = 0;
  virtual Scalar Length() const = 0;
  virtual Scalar LengthEst() const = 0;
  virtual Scalar LengthSq() const = 0;

 protected:
  IVector3() = default;
  IVector3(const IVector3&) = default;
  IVector3& operator=(const IVector3&) = default;
  ~IVector3() = default;
};

// Having virtual functions, Vector3 is neither standard-layout nor trivially copyable, so an array
// of Vector3 cannot be read as an array of XMVECTOR or floats; pass data out through GetXMVECTOR
// or the conversion methods.
class alignas(16) Vector3 : public IVector3 {
 public:
  // All four lanes, w included, are 0.
  Vector3() : vector_(DirectX::XMVectorZero()) {}
  Vector3(float x, float y, float z) : vector_(DirectX::XMVectorSet(x, y, z, 0.0f)) {}
  Vector3(const Scalar& x, const Scalar& y, const Scalar& z)
      : vector_(DirectX::XMVectorSet(static_cast<float>(x), static_cast<float>(y),
                                     static_cast<float>(z), 0.0f)) {}
  // The value in all four lanes, w included.
  explicit Vector3(const Scalar& s) : vector_(DirectX::XMVectorReplicate(static_cast<float>(s))) {}
  // Implicit, and keeps every lane as given, so w is whatever the producing DirectXMath call left
  // there; the result of XMVector3Rotate in Quaternion comes back this way.
  Vector3(DirectX::XMVECTOR vector) : vector_(vector) {}
  // Drops w.
  explicit Vector3(const Vector4& v)
      : vector_(DirectX::XMVectorSet(v.GetX().ToFloat(), v.GetY().ToFloat(), v.GetZ().ToFloat(),
                                     0.0f)) {}
  // XMFLOAT3 and PxVec3 have no fourth component, so w is set to 0 as in the float constructor.
  Vector3(const DirectX::XMFLOAT3& f) : vector_(DirectX::XMVectorSet(f.x, f.y, f.z, 0.0f)) {}
  Vector3(const physx::PxVec3& p) : vector_(DirectX::XMVectorSet(p.x, p.y, p.z, 0.0f)) {}
  // Each coordinate is cast to float. When the extended type holds doubles, large coordinates lose
  // precision: near 1e7, neighbouring floats are 1 apart.
  Vector3(const physx::PxExtendedVec3& p)
      : vector_(DirectX::XMVectorSet(static_cast<float>(p.x), static_cast<float>(p.y),
                                     static_cast<float>(p.z), 0.0f)) {}

  Scalar GetX() const override { return Scalar(DirectX::XMVectorGetX(vector_)); }
  Scalar GetY() const override { return Scalar(DirectX::XMVectorGetY(vector_)); }
  Scalar GetZ() const override { return Scalar(DirectX::XMVectorGetZ(vector_)); }
  // XMVectorSetX returns a new vector with only lane x replaced, so storing it keeps y, z and w;
  // SetY and SetZ work the same way.
  void SetX(const Scalar& x) override {
    vector_ = DirectX::XMVectorSetX(vector_, static_cast<float>(x));
  }
  void SetY(const Scalar& y) override {
    vector_ = DirectX::XMVectorSetY(vector_, static_cast<float>(y));
  }
  void SetZ(const Scalar& z) override {
    vector_ = DirectX::XMVectorSetZ(vector_, static_cast<float>(z));
  }
  // "x,y,z", each with six decimals.
  std::string ToString() const override {
    return GetX().ToString() + "," + GetY().ToString() + "," + GetZ().ToString();
  }
  operator std::string() const override { return ToString(); }

  // Works lane by lane over all four lanes, so two vectors with w 0 give w 0.
  Vector3 operator-(const Vector3& other) const override {
    return Vector3(DirectX::XMVectorSubtract(vector_, other.vector_));
  }
  // 0 - this, so a zero lane stays +0.
  Vector3 operator-() const override { return Vector3(DirectX::XMVectorNegate(vector_)); }
  Vector3 operator+(const Vector3& other) const override {
    return Vector3(DirectX::XMVectorAdd(vector_, other.vector_));
  }
  // Goes through operator*(Scalar), which replicates f into all four lanes: (1, 2, 3, 0) * 2
  // multiplies by (2, 2, 2, 2) and gives (2, 4, 6, 0).
  Vector3 operator*(float f) const override { return operator*(Scalar(f)); }
  Vector3 operator*(const Scalar& s) const override { return operator*(Vector3(s)); }
  Vector3 operator*(const Vector3& other) const override {
    return Vector3(DirectX::XMVectorMultiply(vector_, other.vector_));
  }
  Vector3 operator/(float f) const override { return operator/(Scalar(f)); }
  // Divides every lane by s, w included. With w 0 and s nonzero, w stays 0, but s = 0 turns (1, 2,
  // 0, 0) into (inf, inf, NaN, NaN).
  Vector3 operator/(const Scalar& s) const override { return operator/(Vector3(s)); }
  // IEEE division lane by lane: two vectors with w 0 leave NaN in w.
  Vector3 operator/(const Vector3& other) const override {
    return Vector3(DirectX::XMVectorDivide(vector_, other.vector_));
  }
  Vector3 operator+=(const Vector3& other) override {
    vector_ = DirectX::XMVectorAdd(vector_, other.vector_);
    return *this;
  }
  Vector3 operator-=(const Vector3& other) override {
    vector_ = DirectX::XMVectorSubtract(vector_, other.vector_);
    return *this;
  }
  // Reuses operator*(Scalar), so the compound and plain forms cannot drift apart; the same holds
  // for the Scalar and float forms of /=.
  Vector3 operator*=(float f) override {
    vector_ = operator*(Scalar(f)).vector_;
    return *this;
  }
  Vector3 operator*=(const Scalar& s) override {
    vector_ = operator*(Vector3(s)).vector_;
    return *this;
  }
  Vector3 operator*=(const Vector3& other) override {
    vector_ = DirectX::XMVectorMultiply(vector_, other.vector_);
    return *this;
  }
  Vector3 operator/=(float f) override {
    vector_ = operator/(Scalar(f)).vector_;
    return *this;
  }
  Vector3 operator/=(const Scalar& s) override {
    vector_ = operator/(Vector3(s)).vector_;
    return *this;
  }
  Vector3 operator/=(const Vector3& other) override {
    vector_ = DirectX::XMVectorDivide(vector_, other.vector_);
    return *this;
  }
  // w of the result is 0.
  Vector3 Cross(const Vector3& other) const override {
    return Vector3(DirectX::XMVector3Cross(vector_, other.vector_));
  }
  // XMVector3Dot leaves the sum over x, y and z in every lane, and Scalar takes lane x. For
  // example, (1, 2, 3) dot (4, 5, 6) is 4 + 10 + 18 = 32, whatever w holds.
  Scalar Dot(const Vector3& other) const override {
    return Scalar(DirectX::XMVector3Dot(vector_, other.vector_));
  }
  // This and the following named methods forward to the operators, Cross and Dot, so a change to
  // an operator changes them too.
  Vector3 Negate() const override { return operator-(); }
  Vector3 Add(const Vector3& other) const override { return operator+(other); }
  Vector3 Subtract(const Vector3& other) const override { return operator-(other); }
  Vector3 Multiply(const Vector3& other) const override { return operator*(other); }
  Vector3 Divide(float f) const override { return operator/(f); }
  Vector3 Divide(const Scalar& s) const override { return operator/(s); }
  Vector3 Divide(const Vector3& other) const override { return operator/(other); }
  Vector3 Scale(float f) const override { return operator*(f); }
  Vector3 Scale(const Scalar& s) const override { return operator*(s); }
  Vector3 CrossProduct(const Vector3& other) const override { return Cross(other); }
  Scalar DotProduct(const Vector3& other) const override { return Dot(other); }

  // Zero stays zero; an infinite length gives NaN in every lane.
  Vector3 Normalize() const override { return Vector3(DirectX::XMVector3Normalize(vector_)); }
  // The processor's reciprocal square root estimate; zero gives NaN.
  Vector3 NormalizeEst() const override { return Vector3(DirectX::XMVector3NormalizeEst(vector_)); }
  // Square root of the sum of squares over x, y and z: (3, 4, 0) gives 5. LengthSq gives 25
  // without the root, and LengthEst uses a faster, less exact root.
  Scalar Length() const override { return Scalar(DirectX::XMVector3Length(vector_)); }
  Scalar LengthEst() const override { return Scalar(DirectX::XMVector3LengthEst(vector_)); }
  Scalar LengthSq() const override { return Scalar(DirectX::XMVector3LengthSq(vector_)); }

  DirectX::XMVECTOR GetXMVECTOR() const { return vector_; }
  // A writable reference to all four lanes. Anything written here, w included, bypasses the
  // setters and is carried by later lane-wise arithmetic; the reference lives only as long as this
  // object.
  DirectX::XMVECTOR& GetXMVECTORRef() { return vector_; }
  const DirectX::XMVECTOR& GetXMVECTORRef() const { return vector_; }
  DirectX::XMFLOAT3 ToXMFLOAT3() const {
    return DirectX::XMFLOAT3(static_cast<float>(GetX()), static_cast<float>(GetY()),
                             static_cast<float>(GetZ()));
  }
  // w is written as 0 whatever the stored lane holds, so a non-zero w does not survive this
  // conversion.
  DirectX::XMFLOAT4 ToXMFLOAT4() const {
    return DirectX::XMFLOAT4(static_cast<float>(GetX()), static_cast<float>(GetY()),
                             static_cast<float>(GetZ()), 0.0f);
  }
  // Copies x, y and z; w is dropped.
  physx::PxVec3 ToPxVec3() const {
    return physx::PxVec3(GetX().ToFloat(), GetY().ToFloat(), GetZ().ToFloat());
  }

 private:
  // The x, y, z and w lanes. x, y and z are the vector, and w is 0 after the component
  // constructors.
  DirectX::XMVECTOR vector_;
};

}  // namespace brisnel
