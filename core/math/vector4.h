// Vector4: the engine's four-component vector value (colours, homogeneous
// positions, matrix rows), one four-lane SIMD value aligned to 16 bytes.
#pragma once

#include <string>

#include "core/math/scalar.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

// Stores four components in one SIMD register and hands the arithmetic to DirectXMath, with
// IVector4 fixing the set of operations. Every lane, w included, is a full component: constructors
// write it, and add, subtract, multiply, divide and negate act on all four. Cross and Dot use only
// x, y and z, while Length, LengthSq, LengthEst, Normalize and NormalizeEst use all four; the
// methods ending in 3 give the three-component forms. Float and Scalar operands are replicated
// into a Vector4 and go through the vector operator, and the named methods only forward to the
// operators.
class Vector4;

// The operations of a four-component vector, in a fixed slot order. There is
// no virtual destructor: values are never deleted through the interface.
class IVector4 {
 public:
  virtual Scalar GetX() const = 0;
  virtual Scalar GetY() const = 0;
  virtual Scalar GetZ() const = 0;
  virtual Scalar GetW() const = 0;
  virtual void SetX(const Scalar& x) = 0;
  virtual void SetY(const Scalar& y) = 0;
  virtual void SetZ(const Scalar& z) = 0;
  virtual void SetW(const Scalar& w) = 0;
  virtual std::string ToString() const = 0;
  virtual operator std::string() const = 0;

  virtual Vector4 operator-(const Vector4& other) const = 0;
  virtual Vector4 operator-() const = 0;
  virtual Vector4 operator+(const Vector4& other) const = 0;
  virtual Vector4 operator*(float f) const = 0;
  virtual Vector4 operator*(const Scalar& s) const = 0;
  virtual Vector4 operator*(const Vector4& other) const = 0;
  virtual Vector4 operator/(float f) const = 0;
  virtual Vector4 operator/(const Scalar& s) const = 0;
  virtual Vector4 operator/(const Vector4& other) const = 0;
  // In Vector4 each compound operator returns a copy of *this after the update, so a chained
  // compound assignment changes only the first step's target.
  virtual Vector4 operator+=(const Vector4& other) = 0;
  virtual Vector4 operator-=(const Vector4& other) = 0;
  virtual Vector4 operator*=(float f) = 0;
  virtual Vector4 operator*=(const Scalar& s) = 0;
  virtual Vector4 operator*=(const Vector4& other) = 0;
  virtual Vector4 operator/=(float f) = 0;
  virtual Vector4 operator/=(const Scalar& s) = 0;
  virtual Vector4 operator/=(const Vector4& other) = 0;
  virtual Vector4 Cross(const Vector4& other) const = 0;
  virtual Scalar Dot(const Vector4& other) const = 0;
  virtual Vector4 Negate() const = 0;
  virtual Vector4 Add(const Vector4& other) const = 0;
  virtual Vector4 Subtract(const Vector4& other) const = 0;
  virtual Vector4 Multiply(const Vector4& other) const = 0;
  virtual Vector4 Divide(float f) const = 0;
  virtual Vector4 Divide(const Scalar& s) const = 0;
  virtual Vector4 Divide(const Vector4& other) const = 0;
  virtual Vector4 Scale(float f) const = 0;
  virtual Vector4 Scale(const Scalar& s) const = 0;
  virtual Vector4 CrossProduct(const Vector4& other) const = 0;
  virtual Scalar DotProduct(const Vector4& other) const = 0;

  virtual Vector4 Normalize() const = 0;
  virtual Vector4 NormalizeEst() const = 0;
  virtual Scalar Length() const = 0;
  virtual Scalar LengthEst() const = 0;
  virtual Scalar LengthSq() const = 0;
  virtual Vector4 Normalize3() const = 0;
  virtual Vector4 NormalizeEst3() const = 0;
  virtual Scalar Length3() const = 0;
  virtual Scalar LengthEst3() const = 0;
  virtual Scalar LengthSq3() const = 0;

 protected:
  IVector4() = default;
  IVector4(const IVector4&) = default;
  IVector4& operator=(const IVector4&) = default;
  ~IVector4() = default;
};

// Being polymorphic, Vector4 is neither standard-layout nor trivially copyable, so its storage is
// not a plain array of four floats; use GetXMVECTOR or ToXMFLOAT4 to pass it on.
class alignas(16) Vector4 : public IVector4 {
 public:
  // All four lanes are 0.
  Vector4() : vector_(DirectX::XMVectorZero()) {}
  Vector4(float x, float y, float z, float w) : vector_(DirectX::XMVectorSet(x, y, z, w)) {}
  // Explicit, so a Scalar does not turn into a vector unasked. Filling all four lanes is how the
  // scalar operators get a lane-wise operand.
  explicit Vector4(const Scalar& s) : vector_(DirectX::XMVectorReplicate(static_cast<float>(s))) {}
  // Implicit, and keeps every lane exactly as the DirectXMath call produced it.
  Vector4(DirectX::XMVECTOR vector) : vector_(vector) {}
  // The three floats become x, y and z, and w is given separately: an XMFLOAT3 (1, 2, 3) with w 1
  // gives (1, 2, 3, 1).
  Vector4(const DirectX::XMFLOAT3& f, const Scalar& w)
      : vector_(DirectX::XMVectorSet(f.x, f.y, f.z, w.ToFloat())) {}

  Scalar GetX() const override { return Scalar(DirectX::XMVectorGetX(vector_)); }
  Scalar GetY() const override { return Scalar(DirectX::XMVectorGetY(vector_)); }
  Scalar GetZ() const override { return Scalar(DirectX::XMVectorGetZ(vector_)); }
  Scalar GetW() const override { return Scalar(DirectX::XMVectorGetW(vector_)); }
  // Replaces only lane x and keeps the other three; the other setters do the same for their lane.
  void SetX(const Scalar& x) override {
    vector_ = DirectX::XMVectorSetX(vector_, static_cast<float>(x));
  }
  void SetY(const Scalar& y) override {
    vector_ = DirectX::XMVectorSetY(vector_, static_cast<float>(y));
  }
  void SetZ(const Scalar& z) override {
    vector_ = DirectX::XMVectorSetZ(vector_, static_cast<float>(z));
  }
  void SetW(const Scalar& w) override {
    vector_ = DirectX::XMVectorSetW(vector_, static_cast<float>(w));
  }
  // "x,y,z,w", each with six decimals.
  std::string ToString() const override {
    // Order is x, y, z, w, joined by commas with no spaces.
    return GetX().ToString() + "," + GetY().ToString() + "," + GetZ().ToString() + "," +
           GetW().ToString();
  }
  operator std::string() const override { return ToString(); }

  Vector4 operator-(const Vector4& other) const override {
    return Vector4(DirectX::XMVectorSubtract(vector_, other.vector_));
  }
  // Negates all four lanes, w included.
  Vector4 operator-() const override { return Vector4(DirectX::XMVectorNegate(vector_)); }
  Vector4 operator+(const Vector4& other) const override {
    return Vector4(DirectX::XMVectorAdd(vector_, other.vector_));
  }
  Vector4 operator*(float f) const override { return operator*(Scalar(f)); }
  // f is replicated into all four lanes, so w is scaled too: (1, 2, 3, 1) * 2 gives (2, 4, 6, 2).
  Vector4 operator*(const Scalar& s) const override { return operator*(Vector4(s)); }
  Vector4 operator*(const Vector4& other) const override {
    return Vector4(DirectX::XMVectorMultiply(vector_, other.vector_));
  }
  Vector4 operator/(float f) const override { return operator/(Scalar(f)); }
  // Divides all four lanes by s. With s = 0, non-zero lanes become infinite and zero lanes become
  // NaN.
  Vector4 operator/(const Scalar& s) const override { return operator/(Vector4(s)); }
  Vector4 operator/(const Vector4& other) const override {
    return Vector4(DirectX::XMVectorDivide(vector_, other.vector_));
  }
  Vector4 operator+=(const Vector4& other) override {
    vector_ = DirectX::XMVectorAdd(vector_, other.vector_);
    return *this;
  }
  Vector4 operator-=(const Vector4& other) override {
    vector_ = DirectX::XMVectorSubtract(vector_, other.vector_);
    return *this;
  }
  Vector4 operator*=(float f) override {
    // Reuses operator*(Scalar), so the compound and plain forms stay identical; the /= forms reuse
    // operator/ the same way.
    vector_ = operator*(Scalar(f)).vector_;
    return *this;
  }
  Vector4 operator*=(const Scalar& s) override {
    vector_ = operator*(Vector4(s)).vector_;
    return *this;
  }
  Vector4 operator*=(const Vector4& other) override {
    vector_ = DirectX::XMVectorMultiply(vector_, other.vector_);
    return *this;
  }
  Vector4 operator/=(float f) override {
    vector_ = operator/(Scalar(f)).vector_;
    return *this;
  }
  Vector4 operator/=(const Scalar& s) override {
    vector_ = operator/(Vector4(s)).vector_;
    return *this;
  }
  Vector4 operator/=(const Vector4& other) override {
    vector_ = DirectX::XMVectorDivide(vector_, other.vector_);
    return *this;
  }
  // Three-component: w of the result is 0.
  Vector4 Cross(const Vector4& other) const override {
    return Vector4(DirectX::XMVector3Cross(vector_, other.vector_));
  }
  // Three-component: w is ignored.
  Scalar Dot(const Vector4& other) const override {
    // For example, (1, 2, 3, 5) dot (4, 5, 6, 7) is 32, and the w lanes 5 and 7 add nothing.
    return Scalar(DirectX::XMVector3Dot(vector_, other.vector_));
  }
  Vector4 Negate() const override { return operator-(); }
  Vector4 Add(const Vector4& other) const override { return operator+(other); }
  Vector4 Subtract(const Vector4& other) const override { return operator-(other); }
  Vector4 Multiply(const Vector4& other) const override { return operator*(other); }
  Vector4 Divide(float f) const override { return operator/(f); }
  Vector4 Divide(const Scalar& s) const override { return operator/(s); }
  Vector4 Divide(const Vector4& other) const override { return operator/(other); }
  Vector4 Scale(float f) const override { return operator*(f); }
  Vector4 Scale(const Scalar& s) const override { return operator*(s); }
  // Same result as Cross, which works on three components.
  Vector4 CrossProduct(const Vector4& other) const override { return Cross(other); }
  Scalar DotProduct(const Vector4& other) const override { return Dot(other); }

  // Divides by the four-component length: (3, 0, 0, 4) has Length 5 and normalises to (0.6, 0, 0,
  // 0.8).
  Vector4 Normalize() const override { return Vector4(DirectX::XMVector4Normalize(vector_)); }
  Vector4 NormalizeEst() const override { return Vector4(DirectX::XMVector4NormalizeEst(vector_)); }
  Scalar Length() const override { return Scalar(DirectX::XMVector4Length(vector_)); }
  // A faster estimate of the four-component length, which may differ from Length in the low bits.
  Scalar LengthEst() const override { return Scalar(DirectX::XMVector4LengthEst(vector_)); }
  Scalar LengthSq() const override { return Scalar(DirectX::XMVector4LengthSq(vector_)); }
  // The length comes from x, y and z only; for (3, 0, 0, 4) it is 3, not 5.
  Vector4 Normalize3() const override { return Vector4(DirectX::XMVector3Normalize(vector_)); }
  Vector4 NormalizeEst3() const override {
    return Vector4(DirectX::XMVector3NormalizeEst(vector_));
  }
  Scalar Length3() const override { return Scalar(DirectX::XMVector3Length(vector_)); }
  Scalar LengthEst3() const override { return Scalar(DirectX::XMVector3LengthEst(vector_)); }
  Scalar LengthSq3() const override { return Scalar(DirectX::XMVector3LengthSq(vector_)); }

  DirectX::XMVECTOR GetXMVECTOR() const { return vector_; }
  // Copies x, y and z; w is dropped.
  DirectX::XMFLOAT3 ToXMFLOAT3() const {
    return DirectX::XMFLOAT3(static_cast<float>(GetX()), static_cast<float>(GetY()),
                             static_cast<float>(GetZ()));
  }
  // Keeps the stored w, unlike Vector3::ToXMFLOAT4, which writes 0 there.
  DirectX::XMFLOAT4 ToXMFLOAT4() const {
    return DirectX::XMFLOAT4(static_cast<float>(GetX()), static_cast<float>(GetY()),
                             static_cast<float>(GetZ()), static_cast<float>(GetW()));
  }

 private:
  // All four lanes are components; none is reserved.
  DirectX::XMVECTOR vector_;
};

}  // namespace brisnel
