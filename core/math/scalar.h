// Scalar: the engine's single-precision number as a value object. Vector
// components, lengths and dot products come back as one, and angles convert
// between degrees and radians through it.
#pragma once

#include <string>

#include "platform/directxmath/directx_math.h"

namespace brisnel {

class Scalar;

// The operations of a scalar value, in a fixed slot order. There is no
// virtual destructor: values are never deleted through the interface.
class IScalar {
 public:
  virtual Scalar operator-(const Scalar& other) const = 0;
  virtual Scalar operator-() const = 0;
  virtual Scalar operator+(const Scalar& other) const = 0;
  virtual Scalar operator*(const Scalar& other) const = 0;
  virtual Scalar operator/(const Scalar& other) const = 0;
  virtual std::string ToString() const = 0;
  virtual operator std::string() const = 0;
  virtual float ToFloat() const = 0;
  virtual operator float() const = 0;

 protected:
  IScalar() = default;
  IScalar(const IScalar&) = default;
  IScalar& operator=(const IScalar&) = default;
  ~IScalar() = default;
};

class Scalar : public IScalar {
 public:
  Scalar() = default;
  Scalar(float value) : value_(value) {}
  Scalar(int value) : value_(static_cast<float>(value)) {}
  // Lane x: vector and matrix functions leave their scalar result in every lane.
  Scalar(DirectX::XMVECTOR vector) : value_(DirectX::XMVectorGetX(vector)) {}

  Scalar operator-(const Scalar& other) const override { return Scalar(value_ - other.value_); }
  Scalar operator-() const override { return Scalar(-value_); }
  Scalar operator+(const Scalar& other) const override { return Scalar(value_ + other.value_); }
  Scalar operator*(const Scalar& other) const override { return Scalar(value_ * other.value_); }
  // IEEE division: a zero divisor gives infinity or NaN.
  Scalar operator/(const Scalar& other) const override { return Scalar(value_ / other.value_); }
  // "%f": six decimals.
  std::string ToString() const override { return std::to_string(value_); }
  operator std::string() const override { return ToString(); }
  float ToFloat() const override { return value_; }
  operator float() const override { return value_; }

  // Returns a copy of the new value, not a reference.
  Scalar operator+=(const Scalar& other) {
    value_ = (*this + other).ToFloat();
    return *this;
  }

  // Single precision throughout, with pi rounded to 3.1415927.
  Scalar ToDegrees() const { return Scalar((value_ * 180.0f) / 3.1415927f); }
  Scalar ToRadians() const { return Scalar((value_ * 3.1415927f) / 180.0f); }

 private:
  float value_ = 0.0f;
};

}  // namespace brisnel
