// Mat44: the engine's 4x4 single-precision matrix value (world and view
// transforms, projections). Row-vector convention: a vector is the row on the
// left, the translation sits in row 3, and A * B applies A first, then B.
// A default matrix is the zero matrix, not the identity.
#pragma once

#include <string>

#include "core/math/scalar.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "platform/directxmath/directx_math.h"

namespace brisnel {

class Mat44;

// The operations of a matrix, in a fixed slot order. There is no virtual
// destructor: values are never deleted through the interface.
class IMat44 {
 public:
  virtual std::string ToString() const = 0;
  virtual operator std::string() const = 0;
  virtual Vector4 GetRow0() const = 0;
  virtual Vector4 GetRow1() const = 0;
  virtual Vector4 GetRow2() const = 0;
  virtual Vector4 GetRow3() const = 0;
  virtual void SetRow0(const Vector4& row) = 0;
  virtual void SetRow1(const Vector4& row) = 0;
  virtual void SetRow2(const Vector4& row) = 0;
  virtual void SetRow3(const Vector4& row) = 0;
  virtual Mat44 operator-(const Mat44& other) const = 0;
  virtual Mat44 operator-() const = 0;
  virtual Mat44 operator+(const Mat44& other) const = 0;
  virtual Vector4 operator*(const Vector4& v) const = 0;
  virtual Vector3 operator*(const Vector3& v) const = 0;
  virtual Mat44 operator*(const Scalar& s) const = 0;
  virtual Mat44 operator*(const Mat44& other) const = 0;
  virtual Mat44 operator/(const Scalar& s) const = 0;
  virtual Mat44 operator+=(const Mat44& other) = 0;
  virtual Mat44 operator-=(const Mat44& other) = 0;
  virtual Mat44 operator*=(const Scalar& s) = 0;
  virtual Mat44 operator*=(const Mat44& other) = 0;
  virtual Mat44 operator/=(const Scalar& s) = 0;
  virtual Scalar Determinant() const = 0;
  virtual Mat44 Inverse() const = 0;
  virtual Mat44 Transpose() const = 0;

 protected:
  IMat44() = default;
  IMat44(const IMat44&) = default;
  IMat44& operator=(const IMat44&) = default;
  ~IMat44() = default;
};

class alignas(16) Mat44 : public IMat44 {
 public:
  Mat44()
      : matrix_(DirectX::XMVectorZero(), DirectX::XMVectorZero(), DirectX::XMVectorZero(),
                DirectX::XMVectorZero()) {}
  Mat44(const DirectX::XMMATRIX& matrix) : matrix_(matrix) {}

  // Each row as "a,b,c,d" with six decimals, followed by a line break.
  std::string ToString() const override {
    std::string text;
    for (const DirectX::XMVECTOR& row : matrix_.r) text += Vector4(row).ToString() + "\n";
    return text;
  }
  operator std::string() const override { return ToString(); }

  Vector4 GetRow0() const override { return Vector4(matrix_.r[0]); }
  Vector4 GetRow1() const override { return Vector4(matrix_.r[1]); }
  Vector4 GetRow2() const override { return Vector4(matrix_.r[2]); }
  Vector4 GetRow3() const override { return Vector4(matrix_.r[3]); }
  void SetRow0(const Vector4& row) override { matrix_.r[0] = row.GetXMVECTOR(); }
  void SetRow1(const Vector4& row) override { matrix_.r[1] = row.GetXMVECTOR(); }
  void SetRow2(const Vector4& row) override { matrix_.r[2] = row.GetXMVECTOR(); }
  void SetRow3(const Vector4& row) override { matrix_.r[3] = row.GetXMVECTOR(); }

  Mat44 operator-(const Mat44& other) const override {
    return Map2(other, DirectX::XMVectorSubtract);
  }
  // Multiplies by -1, so a zero element becomes -0.
  Mat44 operator-() const override {
    return Map(DirectX::XMVectorReplicate(-1.0f), DirectX::XMVectorMultiply);
  }
  Mat44 operator+(const Mat44& other) const override { return Map2(other, DirectX::XMVectorAdd); }
  Vector4 operator*(const Vector4& v) const override {
    return Vector4(DirectX::XMVector4Transform(v.GetXMVECTOR(), matrix_));
  }
  // The row (x, y, z, 1); all four lanes of the result are kept, with no
  // division by w.
  Vector3 operator*(const Vector3& v) const override {
    return Vector3(DirectX::XMVector3Transform(v.GetXMVECTOR(), matrix_));
  }
  Mat44 operator*(const Scalar& s) const override {
    return Map(DirectX::XMVectorReplicate(s.ToFloat()), DirectX::XMVectorMultiply);
  }
  Mat44 operator*(const Mat44& other) const override {
    return Mat44(DirectX::XMMatrixMultiply(matrix_, other.matrix_));
  }
  // IEEE division: a zero divisor gives infinity or NaN.
  Mat44 operator/(const Scalar& s) const override {
    return Map(DirectX::XMVectorReplicate(s.ToFloat()), DirectX::XMVectorDivide);
  }
  Mat44 operator+=(const Mat44& other) override {
    matrix_ = operator+(other).matrix_;
    return *this;
  }
  Mat44 operator-=(const Mat44& other) override {
    matrix_ = operator-(other).matrix_;
    return *this;
  }
  Mat44 operator*=(const Scalar& s) override {
    matrix_ = operator*(s).matrix_;
    return *this;
  }
  Mat44 operator*=(const Mat44& other) override {
    matrix_ = operator*(other).matrix_;
    return *this;
  }
  Mat44 operator/=(const Scalar& s) override {
    matrix_ = operator/(s).matrix_;
    return *this;
  }
  Scalar Determinant() const override { return Scalar(DirectX::XMMatrixDeterminant(matrix_)); }
  // No test for a singular matrix: it gives infinite or NaN elements.
  Mat44 Inverse() const override { return Mat44(DirectX::XMMatrixInverse(nullptr, matrix_)); }
  Mat44 Transpose() const override { return Mat44(DirectX::XMMatrixTranspose(matrix_)); }

  DirectX::XMMATRIX GetXMMATRIX() const { return matrix_; }

 private:
  template <typename Op>
  Mat44 Map(DirectX::XMVECTOR operand, Op op) const {
    return Mat44(DirectX::XMMATRIX(op(matrix_.r[0], operand), op(matrix_.r[1], operand),
                                   op(matrix_.r[2], operand), op(matrix_.r[3], operand)));
  }
  template <typename Op>
  Mat44 Map2(const Mat44& other, Op op) const {
    return Mat44(DirectX::XMMATRIX(
        op(matrix_.r[0], other.matrix_.r[0]), op(matrix_.r[1], other.matrix_.r[1]),
        op(matrix_.r[2], other.matrix_.r[2]), op(matrix_.r[3], other.matrix_.r[3])));
  }

  DirectX::XMMATRIX matrix_;
};

}  // namespace brisnel
