/*
 * Checks Mat44 only through its public methods and the SIMD matrix it exposes, using a
 * double-precision determinant and hand-written sums as references. The products follow the
 * row-vector rule: `m * v` is the row v times m, and `a * b` applies a first and then b. Each test
 * builds its own matrices, mostly from DirectXMath constructors or Sample(), so no state is shared
 * between tests. The last test fixes the size, the alignment and the virtual-table order of
 * IMat44, so reordering that interface fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/math/mat44.h"
#include "tests/foundation/math_test_util.h"

namespace {

using brisnel::IMat44;
using brisnel::Mat44;
using brisnel::Scalar;
using brisnel::Vector3;
using brisnel::Vector4;
using brisnel::testing::Lanes;
using brisnel::testing::LanesNear;
using brisnel::testing::LanesOf;
using brisnel::testing::MatrixNear;
using brisnel::testing::RowOf;
using brisnel::testing::VirtualSlot;

// Float approximation of pi for the quarter turns; cos(kPi / 2) is not exactly zero, so rotation
// checks allow 1e-6.
constexpr float kPi = 3.14159265358979f;

// Both overloads read all four lanes, w included, so every expectation states w explicitly.
Lanes L(const Vector3& v) { return LanesOf(v.GetXMVECTOR()); }
Lanes L(const Vector4& v) { return LanesOf(v.GetXMVECTOR()); }

// XMMatrixSet takes its arguments row by row, so row 0 is (2, 1, 0, 3). The matrix is not
// symmetric, so Transpose() changes it, and the inverse tests need it to be invertible.
Mat44 Sample() {
  return Mat44(DirectX::XMMatrixSet(2, 1, 0, 3,   //
                                    -1, 4, 2, 0,  //
                                    0, 5, 1, -2,  //
                                    3, 0, -1, 1));
}

// Laplace expansion in double precision, an independent reference.
double Determinant3(const double m[3][3]) {
  // Cofactor expansion of a 3x3 along its first row, with signs +, -, +.
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}
// Copies the float rows into doubles, then expands along row 0. Each minor keeps rows 1 to 3 and
// drops column `skip`.
double Determinant4(const DirectX::XMMATRIX& matrix) {
  double m[4][4];
  for (int r = 0; r < 4; ++r) {
    Lanes row = RowOf(matrix, r);
    for (int c = 0; c < 4; ++c) m[r][c] = row[c];
  }
  double det = 0;
  for (int skip = 0; skip < 4; ++skip) {
    double minor[3][3];
    for (int r = 1; r < 4; ++r) {
      // mc packs the three kept columns to the left; for skip = 1, columns 0, 2 and 3 land in
      // minor columns 0, 1 and 2.
      for (int c = 0, mc = 0; c < 4; ++c) {
        if (c != skip) minor[r - 1][mc++] = m[r][c];
      }
    }
    // The cofactor sign is (-1)^skip: plus for columns 0 and 2, minus for 1 and 3.
    det += (skip % 2 == 0 ? 1 : -1) * m[0][skip] * Determinant3(minor);
  }
  return det;
}

// A default-constructed matrix is all zeros, not the identity, so its determinant is exactly 0.
TEST(Mat44, DefaultIsTheZeroMatrix) {
  const Mat44 zero;
  EXPECT_EQ(zero.ToString(),
            "0.000000,0.000000,0.000000,0.000000\n"
            "0.000000,0.000000,0.000000,0.000000\n"
            "0.000000,0.000000,0.000000,0.000000\n"
            "0.000000,0.000000,0.000000,0.000000\n");
  EXPECT_EQ(zero.Determinant().ToFloat(), 0.0f);
}

// Each row prints as four comma-separated values with six decimals and ends in a newline, the last
// row too. SetRow3 writes the translation row.
TEST(Mat44, TextFormListsRowsWithLineBreaks) {
  Mat44 m(DirectX::XMMatrixIdentity());
  m.SetRow3(Vector4(5, -6.5f, 7, 1));
  EXPECT_EQ(m.ToString(),
            "1.000000,0.000000,0.000000,0.000000\n"
            "0.000000,1.000000,0.000000,0.000000\n"
            "0.000000,0.000000,1.000000,0.000000\n"
            "5.000000,-6.500000,7.000000,1.000000\n");
  // The string conversion operator must give the same text as ToString().
  EXPECT_EQ(static_cast<std::string>(m), m.ToString());
  // Negation multiplies by -1, so zeros print with a sign.
  EXPECT_EQ((-Mat44(DirectX::XMMatrixIdentity())).ToString().substr(0, 40),
            "-1.000000,-0.000000,-0.000000,-0.000000\n");
}

// Each setter writes one row; the other three rows must keep the Sample values bit for bit.
TEST(Mat44, RowsReadAndWriteIndependently) {
  Mat44 m = Sample();
  m.SetRow2(Vector4(9, 8, 7, 6));
  EXPECT_TRUE(LanesNear(L(m.GetRow2()), {9, 8, 7, 6}, 0.0f));
  EXPECT_TRUE(LanesNear(L(m.GetRow0()), {2, 1, 0, 3}, 0.0f));
  EXPECT_TRUE(LanesNear(L(m.GetRow1()), {-1, 4, 2, 0}, 0.0f));
  EXPECT_TRUE(LanesNear(L(m.GetRow3()), {3, 0, -1, 1}, 0.0f));
  m.SetRow0(Vector4(1, 1, 1, 1));
  m.SetRow1(Vector4(2, 2, 2, 2));
  m.SetRow3(Vector4(4, 4, 4, 4));
  EXPECT_TRUE(LanesNear(L(m.GetRow2()), {9, 8, 7, 6}, 0.0f));
  // Row n of the wrapper is r[n] of the exposed XMMATRIX.
  EXPECT_TRUE(LanesNear(RowOf(m.GetXMMATRIX(), 1), {2, 2, 2, 2}, 0.0f));
}

// The translation sits in row 3. A Vector3 is multiplied as the row (x, y, z, 1), so it picks up
// the translation; a Vector4 with w = 0 does not.
TEST(Mat44, TranslationMovesPointsButNotDirections) {
  const Mat44 t(DirectX::XMMatrixTranslation(5, 6, 7));
  // (1, 2, 3) + (5, 6, 7) = (6, 8, 10), with w = 1 from the implied fourth lane.
  EXPECT_TRUE(LanesNear(L(t * Vector3(1, 2, 3)), {6, 8, 10, 1}, 0.0f));
  EXPECT_TRUE(LanesNear(L(t * Vector4(1, 2, 3, 0)), {1, 2, 3, 0}, 0.0f));
  EXPECT_TRUE(LanesNear(L(t * Vector4(1, 2, 3, 1)), {6, 8, 10, 1}, 0.0f));
}

// With near 1 and far 11 the depth scale is 11 / (11 - 1) = 1.1 and the depth offset is -1.1 * 1,
// so z' = 6 * 1.1 - 1.1. No division by w follows.
TEST(Mat44, VectorThreeTimesMatrixKeepsWWithoutDividing) {
  // Column 3 of a projection is (0, 0, 1, 0): the result's w is the input z.
  const Mat44 p(DirectX::XMMatrixPerspectiveFovLH(1.0f, 1.0f, 1.0f, 11.0f));
  const Vector3 v = p * Vector3(0, 0, 6);
  Lanes lanes = L(v);
  EXPECT_FLOAT_EQ(lanes[3], 6.0f);
  EXPECT_FLOAT_EQ(lanes[2], 6.0f * 1.1f - 1.1f);
  // The input's own w is not read: (x, y, z, 1) is the row.
  const Vector3 with_w(DirectX::XMVectorSet(1, 2, 3, 100));
  EXPECT_TRUE(
      LanesNear(L(Mat44(DirectX::XMMatrixTranslation(1, 1, 1)) * with_w), {2, 3, 4, 1}, 0.0f));
}

// Builds the expected result by summing v[k] times row k, element by element. Every value is an
// integer or a half, so the sums are exact and the tolerance can be 0.
TEST(Mat44, VectorProductsAreTheRowTimesTheMatrix) {
  const Mat44 m = Sample();
  const DirectX::XMMATRIX rows = m.GetXMMATRIX();
  const Lanes v4 = {2, -1, 3, 0.5f};
  Lanes expected4{}, expected3{};
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) {
      expected4[j] += v4[k] * RowOf(rows, k)[j];
      // A Vector3 is the row (x, y, z, 1) whatever its own w.
      expected3[j] += (k == 3 ? 1.0f : v4[k]) * RowOf(rows, k)[j];
    }
  }
  EXPECT_TRUE(LanesNear(L(m * Vector4(v4[0], v4[1], v4[2], v4[3])), expected4, 0.0f));
  // Lane w holds 42, which must not reach the result.
  const Vector3 v3(DirectX::XMVectorSet(v4[0], v4[1], v4[2], 42.0f));
  EXPECT_TRUE(LanesNear(L(m * v3), expected3, 0.0f));
}

// Rotating (1, 0, 0) a quarter turn gives (0, 1, 0), and translating that gives (5, 1, 0). The
// other order gives (6, 0, 0) first, then (0, 6, 0).
TEST(Mat44, ProductAppliesTheLeftMatrixFirst) {
  const Mat44 rotate(DirectX::XMMatrixRotationZ(kPi / 2));
  const Mat44 translate(DirectX::XMMatrixTranslation(5, 0, 0));
  EXPECT_TRUE(LanesNear(L((rotate * translate) * Vector3(1, 0, 0)), {5, 1, 0, 1}, 1e-6f));
  EXPECT_TRUE(LanesNear(L((translate * rotate) * Vector3(1, 0, 0)), {0, 6, 0, 1}, 1e-6f));
  // Against the element sums.
  const Mat44 a = Sample();
  // b differs from a and from a's transpose, so a swapped product order would give different
  // numbers.
  const Mat44 b = Sample().Transpose() + Mat44(DirectX::XMMatrixIdentity());
  const DirectX::XMMATRIX ab = (a * b).GetXMMATRIX();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k)
        sum += RowOf(a.GetXMMATRIX(), i)[k] * RowOf(b.GetXMMATRIX(), k)[j];
      // Exact equality works because every entry is a small integer.
      EXPECT_EQ(RowOf(ab, i)[j], sum) << i << "," << j;
    }
  }
}

// Each operation is checked on one row. Row 1 of Sample is (-1, 4, 2, 0), so dividing it by zero
// gives -inf, inf, inf and 0/0 = NaN.
TEST(Mat44, ElementWiseOperations) {
  const Mat44 a = Sample();
  const Mat44 i(DirectX::XMMatrixIdentity());
  EXPECT_TRUE(LanesNear(L((a + i).GetRow1()), {-1, 5, 2, 0}, 0.0f));
  EXPECT_TRUE(LanesNear(L((a - i).GetRow0()), {1, 1, 0, 3}, 0.0f));
  EXPECT_TRUE(LanesNear(L((-a).GetRow3()), {-3, 0, 1, -1}, 0.0f));
  EXPECT_TRUE(LanesNear(L((a * Scalar(2.0f)).GetRow2()), {0, 10, 2, -4}, 0.0f));
  EXPECT_TRUE(LanesNear(L((a / Scalar(2.0f)).GetRow0()), {1, 0.5f, 0, 1.5f}, 0.0f));
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(LanesNear(L((a / Scalar(0.0f)).GetRow1()), {-inf, inf, inf, nan}, 0.0f));
}

// The returned copy must be a separate value: clearing its row 0 afterwards leaves m untouched.
TEST(Mat44, CompoundAssignmentsChangeTheMatrixAndReturnACopy) {
  Mat44 m = Sample();
  const Mat44 other(DirectX::XMMatrixTranslation(1, 2, 3));
  const Mat44 expected = Sample() * other;
  Mat44 copy = (m *= other);
  EXPECT_TRUE(MatrixNear(m.GetXMMATRIX(), expected.GetXMMATRIX(), 0.0f));
  EXPECT_TRUE(MatrixNear(copy.GetXMMATRIX(), expected.GetXMMATRIX(), 0.0f));
  copy.SetRow0(Vector4());
  EXPECT_TRUE(LanesNear(L(m.GetRow0()), L(expected.GetRow0()), 0.0f));

  // apply runs one compound operator on its argument and returns that operator's result. Both the
  // changed target and the returned value are checked against the expected row 1.
  struct Case {
    const char* name;
    Mat44 (*apply)(Mat44&);
    Lanes row1;
  };
  // Starting from Sample's row 1 (-1, 4, 2, 0): *= 3 gives (-3, 12, 6, 0), and += identity adds 1
  // only on the diagonal entry.
  const Case cases[] = {
      {"+=", [](Mat44& x) { return x += Mat44(DirectX::XMMatrixIdentity()); }, {-1, 5, 2, 0}},
      {"-=", [](Mat44& x) { return x -= Mat44(DirectX::XMMatrixIdentity()); }, {-1, 3, 2, 0}},
      {"*= scalar", [](Mat44& x) { return x *= Scalar(3.0f); }, {-3, 12, 6, 0}},
      {"/= scalar", [](Mat44& x) { return x /= Scalar(2.0f); }, {-0.5f, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    Mat44 target = Sample();
    Mat44 result = c.apply(target);
    EXPECT_TRUE(LanesNear(L(target.GetRow1()), c.row1, 0.0f)) << c.name;
    EXPECT_TRUE(LanesNear(L(result.GetRow1()), c.row1, 0.0f)) << c.name;
  }
}

TEST(Mat44, DeterminantMatchesLaplaceExpansion) {
  // The affine case scales by (1, 2, 0.5) and adds a rotation and a translation, so its
  // determinant is 1 * 2 * 0.5 = 1 up to rounding.
  const Mat44 matrices[] = {
      Sample(),
      Mat44(DirectX::XMMatrixScaling(2, 3, 4)),
      Mat44(DirectX::XMMatrixSet(1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2)),
      Mat44(DirectX::XMMatrixAffineTransformation(
          DirectX::XMVectorSet(1, 2, 0.5f, 0), DirectX::XMVectorZero(),
          DirectX::XMQuaternionRotationRollPitchYaw(0.3f, 1.1f, -0.4f),
          DirectX::XMVectorSet(4, 5, 6, 0))),
  };
  for (const Mat44& m : matrices) {
    double reference = Determinant4(m.GetXMMATRIX());
    // The tolerance is relative, 1e-5 times max(1, |reference|), so large determinants are not
    // held to an absolute bound.
    EXPECT_NEAR(m.Determinant().ToFloat(), reference, 1e-5 * std::max(1.0, std::fabs(reference)));
  }
  // A diagonal matrix has the product of its diagonal as determinant: 2 * 3 * 4 * 1 = 24.
  EXPECT_FLOAT_EQ(Mat44(DirectX::XMMatrixScaling(2, 3, 4)).Determinant().ToFloat(), 24.0f);
}

// Both m * inverse and inverse * m must come within 2e-5 of the identity. The projection case,
// with near 0.1 and far 1000, has entries of very different sizes.
TEST(Mat44, InverseUndoesTheMatrix) {
  const Mat44 matrices[] = {
      Sample(),
      Mat44(DirectX::XMMatrixSet(1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2)),
      Mat44(DirectX::XMMatrixPerspectiveFovLH(1.0471979f, 1.7777778f, 0.1f, 1000.0f)),
      Mat44(DirectX::XMMatrixLookAtLH(DirectX::XMVectorSet(1, 2, -3, 0),
                                      DirectX::XMVectorSet(0, 1, 0, 0),
                                      DirectX::XMVectorSet(0, 1, 0, 0))),
  };
  const DirectX::XMMATRIX identity = DirectX::XMMatrixIdentity();
  for (const Mat44& m : matrices) {
    EXPECT_TRUE(MatrixNear((m * m.Inverse()).GetXMMATRIX(), identity, 2e-5f));
    EXPECT_TRUE(MatrixNear((m.Inverse() * m).GetXMMATRIX(), identity, 2e-5f));
  }
}

// A pure rotation is orthonormal, so its inverse equals its transpose within rounding.
TEST(Mat44, InverseOfRotationIsItsTranspose) {
  const Mat44 r(DirectX::XMMatrixRotationRollPitchYaw(0.4f, -1.2f, 2.0f));
  EXPECT_TRUE(MatrixNear(r.Inverse().GetXMMATRIX(), r.Transpose().GetXMMATRIX(), 1e-6f));
  // Row 1 of the transpose is column 1 of Sample: (1, 4, 5, 0).
  EXPECT_TRUE(LanesNear(L(Sample().Transpose().GetRow1()), {1, 4, 5, 0}, 0.0f));
}

// Singular inputs: the zero matrix, a scaling with y = 0, and a matrix whose row 1 is twice its
// row 0. Their determinant must be exactly 0.
TEST(Mat44, InverseOfSingularMatrixIsNotFinite) {
  const Mat44 singular[] = {
      Mat44(),
      Mat44(DirectX::XMMatrixScaling(1, 0, 1)),
      Mat44(DirectX::XMMatrixSet(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5)),
  };
  for (const Mat44& m : singular) {
    EXPECT_EQ(m.Determinant().ToFloat(), 0.0f);
    // No particular value is required of the inverse, only that at least one of its 16 entries is
    // infinite or NaN.
    const DirectX::XMMATRIX inverse = m.Inverse().GetXMMATRIX();
    int non_finite = 0;
    for (int r = 0; r < 4; ++r) {
      for (float e : RowOf(inverse, r)) non_finite += std::isfinite(e) ? 0 : 1;
    }
    EXPECT_GT(non_finite, 0);
  }
}

// Alignment is 16 and size is 80: room for the 64-byte matrix after a virtual-table pointer padded
// to the 16-byte alignment.
TEST(Mat44, AlignedAndSlotsInOrder) {
  EXPECT_EQ(alignof(Mat44), 16u);
  EXPECT_EQ(sizeof(Mat44), 80u);
  using M = Mat44;
  // Pairs each interface method with its expected virtual-table index; slots not listed are not
  // checked. Overloaded operators need a static_cast to pick one signature.
  const std::pair<std::ptrdiff_t, int> slots[] = {
      {VirtualSlot(&IMat44::ToString), 0},
      {VirtualSlot(&IMat44::GetRow0), 2},
      {VirtualSlot(&IMat44::SetRow3), 9},
      {VirtualSlot(static_cast<M (IMat44::*)(const M&) const>(&IMat44::operator-)), 10},
      {VirtualSlot(static_cast<M (IMat44::*)() const>(&IMat44::operator-)), 11},
      {VirtualSlot(static_cast<Vector4 (IMat44::*)(const Vector4&) const>(&IMat44::operator*)), 13},
      {VirtualSlot(static_cast<Vector3 (IMat44::*)(const Vector3&) const>(&IMat44::operator*)), 14},
      {VirtualSlot(static_cast<M (IMat44::*)(const M&) const>(&IMat44::operator*)), 16},
      {VirtualSlot(&IMat44::operator/), 17},
      {VirtualSlot(&IMat44::operator+=), 18},
      {VirtualSlot(static_cast<M (IMat44::*)(const M&)>(&IMat44::operator*=)), 21},
      {VirtualSlot(&IMat44::operator/=), 22},
      {VirtualSlot(&IMat44::Determinant), 23},
      {VirtualSlot(&IMat44::Transpose), 25},
  };
  // Any reordering of IMat44's virtual functions changes these indices and fails here.
  for (const auto& [slot, expected] : slots) EXPECT_EQ(slot, expected);
}

}  // namespace
