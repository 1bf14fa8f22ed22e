/*
 * Checks Vector3 and Vector4, with most attention on lane w: which constructors keep, fill or
 * clear it, and which operations include or ignore it. Arithmetic and division run on all four
 * lanes, while dot, cross, the three-component lengths and the text form use x, y and z only.
 * Compound assignments must change the target and return a separate copy. Normalisation is checked
 * on zero, infinite, overflowing and underflowing inputs, and the last test fixes the size,
 * alignment and virtual-table slots of both interfaces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "platform/physx/px_foundation.h"
#include "tests/foundation/math_test_util.h"

namespace {

using brisnel::IVector3;
using brisnel::IVector4;
using brisnel::Scalar;
using brisnel::Vector3;
using brisnel::Vector4;
using brisnel::testing::Lanes;
using brisnel::testing::LanesNear;
using brisnel::testing::LanesOf;
using brisnel::testing::VirtualSlot;

// LanesNear treats an expected NaN as "must be NaN", which is how these constants are used.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Lanes L(const Vector3& v) { return LanesOf(v.GetXMVECTOR()); }
Lanes L(const Vector4& v) { return LanesOf(v.GetXMVECTOR()); }

// Most constructors clear w. A single Scalar fills all four lanes, a raw XMVECTOR keeps its w, and
// a Vector4 loses its w.
TEST(Vector3, ConstructorsSetTheFourthLaneAsDocumented) {
  struct Case {
    const char* name;
    Vector3 vector;
    Lanes lanes;
  };
  const Case cases[] = {
      {"default", Vector3(), {0, 0, 0, 0}},
      {"floats", Vector3(1.0f, 2.0f, 3.0f), {1, 2, 3, 0}},
      {"scalars", Vector3(Scalar(1.0f), Scalar(2), Scalar(-3.0f)), {1, 2, -3, 0}},
      {"one scalar fills w", Vector3(Scalar(4.0f)), {4, 4, 4, 4}},
      {"simd keeps w", Vector3(DirectX::XMVectorSet(1, 2, 3, 9)), {1, 2, 3, 9}},
      {"vector4 drops w", Vector3(Vector4(1, 2, 3, 4)), {1, 2, 3, 0}},
      {"float3", Vector3(DirectX::XMFLOAT3(5, 6, 7)), {5, 6, 7, 0}},
      {"physics vector", Vector3(physx::PxVec3(-1, 0.5f, 2)), {-1, 0.5f, 2, 0}},
      {"physics position",
       Vector3(physx::PxExtendedVec3(1.25, -2.5, 1e10)),
       {1.25f, -2.5f, 1e10f, 0}},
  };
  for (const Case& c : cases) EXPECT_TRUE(LanesNear(L(c.vector), c.lanes, 0.0f)) << c.name;
}

// a has w = 4 and b has w = 2, so lane w gets 4 - 2 = 2, 4 + 2 = 6, 4 * 2 = 8 and 2 / 4 = 0.5.
TEST(Vector3, LaneWiseArithmeticIncludesW) {
  const Vector3 a(DirectX::XMVectorSet(1, 2, 3, 4));
  const Vector3 b(DirectX::XMVectorSet(4, 5, 6, 2));
  struct Case {
    const char* name;
    Vector3 result;
    Lanes lanes;
  };
  const Case cases[] = {
      {"minus", a - b, {-3, -3, -3, 2}},
      {"plus", a + b, {5, 7, 9, 6}},
      {"times vector", a * b, {4, 10, 18, 8}},
      {"divided by vector", b / a, {4, 2.5f, 2, 0.5f}},
      {"times float", a * 2.0f, {2, 4, 6, 8}},
      {"times scalar", a * Scalar(-1.0f), {-1, -2, -3, -4}},
      {"divided by float", a / 2.0f, {0.5f, 1, 1.5f, 2}},
      {"divided by scalar", a / Scalar(4.0f), {0.25f, 0.5f, 0.75f, 1}},
      {"divided by zero", a / 0.0f, {kInf, kInf, kInf, kInf}},
      {"negate", a.Negate(), {-1, -2, -3, -4}},
      {"add", a.Add(b), {5, 7, 9, 6}},
      {"subtract", a.Subtract(b), {-3, -3, -3, 2}},
      {"multiply", a.Multiply(b), {4, 10, 18, 8}},
      {"divide float", a.Divide(2.0f), {0.5f, 1, 1.5f, 2}},
      {"divide scalar", a.Divide(Scalar(2.0f)), {0.5f, 1, 1.5f, 2}},
      {"divide vector", b.Divide(a), {4, 2.5f, 2, 0.5f}},
      {"scale float", a.Scale(3.0f), {3, 6, 9, 12}},
      {"scale scalar", a.Scale(Scalar(3.0f)), {3, 6, 9, 12}},
  };
  for (const Case& c : cases) EXPECT_TRUE(LanesNear(L(c.result), c.lanes, 0.0f)) << c.name;
}

// Both w lanes are 0, so w becomes 0/0 = NaN while x, y and z become 1.
TEST(Vector3, DivisionOfVectorsWithZeroWLeavesNaNInWOnly) {
  Vector3 v(1, 2, 3);
  Vector3 q = v / v;
  EXPECT_TRUE(LanesNear(L(q), {1, 1, 1, kNaN}, 0.0f));
  // Lengths look at x, y and z only.
  EXPECT_EQ(q.Length().ToFloat(), std::sqrt(3.0f));
}

// Negating yields +0, not -0, for the zero x and for w, and the test checks the sign bit directly.
TEST(Vector3, UnaryMinusKeepsZeroPositive) {
  Lanes n = L(-Vector3(0.0f, 1.0f, -2.0f));
  EXPECT_TRUE(LanesNear(n, {0, -1, 2, 0}, 0.0f));
  EXPECT_FALSE(std::signbit(n[0]));
  EXPECT_FALSE(std::signbit(n[3]));
}

// Changing x of the returned copy leaves v's x at 2, which shows the copy is separate.
TEST(Vector3, CompoundAssignmentsChangeTheVectorAndReturnACopy) {
  Vector3 v(1, 2, 3);
  Vector3 copy = (v *= 2.0f);
  EXPECT_TRUE(LanesNear(L(v), {2, 4, 6, 0}, 0.0f));
  copy.SetX(Scalar(100.0f));
  EXPECT_EQ(v.GetX().ToFloat(), 2.0f);

  struct Case {
    const char* name;
    Vector3 (*apply)(Vector3&);
    Lanes lanes;
  };
  // Each operation starts from (1, 2, 3, 0); dividing by (1, 2, 3, 0) turns w into 0/0 = NaN.
  const Case cases[] = {
      {"+=", [](Vector3& x) { return x += Vector3(1, 1, 1); }, {2, 3, 4, 0}},
      {"-=", [](Vector3& x) { return x -= Vector3(1, 1, 1); }, {0, 1, 2, 0}},
      {"*= scalar", [](Vector3& x) { return x *= Scalar(2.0f); }, {2, 4, 6, 0}},
      {"*= vector", [](Vector3& x) { return x *= Vector3(2, 3, 4); }, {2, 6, 12, 0}},
      {"/= float", [](Vector3& x) { return x /= 2.0f; }, {0.5f, 1, 1.5f, 0}},
      {"/= scalar", [](Vector3& x) { return x /= Scalar(4.0f); }, {0.25f, 0.5f, 0.75f, 0}},
      {"/= vector", [](Vector3& x) { return x /= Vector3(1, 2, 3); }, {1, 1, 1, kNaN}},
  };
  for (const Case& c : cases) {
    Vector3 target(1, 2, 3);
    Vector3 result = c.apply(target);
    EXPECT_TRUE(LanesNear(L(target), c.lanes, 0.0f)) << c.name;
    EXPECT_TRUE(LanesNear(L(result), c.lanes, 0.0f)) << c.name;
  }
}

// The NaN in x's w lane must not spread into the cross product, whose w comes out 0.
TEST(Vector3, CrossAndDotUseXYZOnly) {
  const Vector3 x(DirectX::XMVectorSet(1, 0, 0, kNaN));
  const Vector3 y(DirectX::XMVectorSet(0, 1, 0, 5));
  EXPECT_TRUE(LanesNear(L(x.Cross(y)), {0, 0, 1, 0}, 0.0f));
  EXPECT_TRUE(LanesNear(L(y.CrossProduct(x)), {0, 0, -1, 0}, 0.0f));
  EXPECT_TRUE(LanesNear(L(Vector3(1, 2, 3).Cross(Vector3(4, 5, 6))), {-3, 6, -3, 0}, 0.0f));
  const Vector3 a(DirectX::XMVectorSet(1, 2, 3, 100));
  const Vector3 b(DirectX::XMVectorSet(4, -5, 6, 100));
  // 1*4 + 2*(-5) + 3*6 = 12; the w lanes of 100 are left out.
  EXPECT_EQ(a.Dot(b).ToFloat(), 12.0f);
  EXPECT_EQ(a.DotProduct(b).ToFloat(), 12.0f);
}

// (3, 4, 0) has length 5, so its normalised form is (0.6, 0.8, 0). NormalizeEst is allowed an
// error of 1e-3.
TEST(Vector3, LengthsAndNormalisation) {
  const Vector3 v(3, 4, 0);
  EXPECT_EQ(v.Length().ToFloat(), 5.0f);
  EXPECT_EQ(v.LengthSq().ToFloat(), 25.0f);
  EXPECT_TRUE(LanesNear(L(v.Normalize()), {0.6f, 0.8f, 0, 0}, 1e-7f));
  EXPECT_TRUE(LanesNear(L(v.NormalizeEst()), {0.6f, 0.8f, 0, 0}, 1e-3f));
  // Normalisation divides w by the length too.
  EXPECT_TRUE(
      LanesNear(L(Vector3(DirectX::XMVectorSet(0, 0, 2, 4)).Normalize()), {0, 0, 1, 2}, 0.0f));

  struct Case {
    const char* name;
    Vector3 vector;
    Lanes normalized;
  };
  // A zero length gives zeros even when w is 3. An infinite x gives NaN in every lane. 3e30
  // squared overflows float, so its length is inf and the result is NaN. 3e-30 squared underflows
  // to 0, so the vector is treated as zero.
  const Case edge_cases[] = {
      {"zero", Vector3(), {0, 0, 0, 0}},
      {"zero with w", Vector3(DirectX::XMVectorSet(0, 0, 0, 3)), {0, 0, 0, 0}},
      {"infinite", Vector3(kInf, 1, 0), {kNaN, kNaN, kNaN, kNaN}},
      {"overflowing square", Vector3(3e30f, 0, 0), {kNaN, kNaN, kNaN, kNaN}},
      {"square underflows to zero", Vector3(0, 3e-30f, 0), {0, 0, 0, 0}},
  };
  for (const Case& c : edge_cases) {
    EXPECT_TRUE(LanesNear(L(c.vector.Normalize()), c.normalized, 0.0f)) << c.name;
  }
  // The estimate has no special cases.
  EXPECT_TRUE(LanesNear(L(Vector3().NormalizeEst()), {kNaN, kNaN, kNaN, kNaN}, 0.0f));
}

// LengthEst must equal Length bit for bit. The 1e18 case squares to about 3e36, which is still
// below the float maximum.
TEST(Vector3, LengthEstimateIsTheExactLength) {
  const Vector3 vectors[] = {Vector3(1, 2, 3), Vector3(0.1f, 1e-3f, 7), Vector3(-5, 12, 0),
                             Vector3(1e18f, 1e18f, 1e18f)};
  for (const Vector3& v : vectors) {
    EXPECT_EQ(v.LengthEst().ToFloat(), v.Length().ToFloat());
    EXPECT_FLOAT_EQ(v.Length().ToFloat(), std::sqrt(v.LengthSq().ToFloat()));
  }
}

// Each setter changes one lane and keeps w at 4. Writing through GetXMVECTORRef replaces all four
// lanes, w included.
TEST(Vector3, SettersChangeOneLane) {
  Vector3 v(DirectX::XMVectorSet(1, 2, 3, 4));
  v.SetY(Scalar(9.0f));
  EXPECT_TRUE(LanesNear(L(v), {1, 9, 3, 4}, 0.0f));
  v.SetX(Scalar(-1.0f));
  v.SetZ(Scalar(0.5f));
  EXPECT_TRUE(LanesNear(L(v), {-1, 9, 0.5f, 4}, 0.0f));
  EXPECT_EQ(v.GetX().ToFloat(), -1.0f);
  EXPECT_EQ(v.GetY().ToFloat(), 9.0f);
  EXPECT_EQ(v.GetZ().ToFloat(), 0.5f);
  v.GetXMVECTORRef() = DirectX::XMVectorSet(7, 8, 9, 10);
  EXPECT_TRUE(LanesNear(L(v), {7, 8, 9, 10}, 0.0f));
}

// The text has three components, so the w of 8 is not printed. ToXMFLOAT4 is expected to give w =
// 0 even though the lane holds 8.
TEST(Vector3, ConvertsToTextAndPlatformRecords) {
  const Vector3 v(DirectX::XMVectorSet(1.0f, 2.5f, -3.0f, 8.0f));
  EXPECT_EQ(v.ToString(), "1.000000,2.500000,-3.000000");
  EXPECT_EQ(static_cast<std::string>(v), "1.000000,2.500000,-3.000000");
  DirectX::XMFLOAT3 f3 = v.ToXMFLOAT3();
  EXPECT_EQ(f3.x, 1.0f);
  EXPECT_EQ(f3.y, 2.5f);
  EXPECT_EQ(f3.z, -3.0f);
  DirectX::XMFLOAT4 f4 = v.ToXMFLOAT4();
  EXPECT_EQ(f4.z, -3.0f);
  EXPECT_EQ(f4.w, 0.0f);
  physx::PxVec3 p = v.ToPxVec3();
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.5f);
  EXPECT_EQ(p.z, -3.0f);
}

// Building from an XMFLOAT3 and a Scalar puts the scalar in w.
TEST(Vector4, ConstructorsAndRecords) {
  EXPECT_TRUE(LanesNear(L(Vector4()), {0, 0, 0, 0}, 0.0f));
  EXPECT_TRUE(LanesNear(L(Vector4(1, 2, 3, 4)), {1, 2, 3, 4}, 0.0f));
  EXPECT_TRUE(LanesNear(L(Vector4(Scalar(2.0f))), {2, 2, 2, 2}, 0.0f));
  EXPECT_TRUE(LanesNear(L(Vector4(DirectX::XMFLOAT3(1, 2, 3), Scalar(1.0f))), {1, 2, 3, 1}, 0.0f));
  const Vector4 v(1, -2, 3.5f, 4);
  EXPECT_EQ(v.ToString(), "1.000000,-2.000000,3.500000,4.000000");
  EXPECT_EQ(static_cast<std::string>(v), v.ToString());
  DirectX::XMFLOAT4 f4 = v.ToXMFLOAT4();
  EXPECT_EQ(f4.x, 1.0f);
  EXPECT_EQ(f4.w, 4.0f);
  DirectX::XMFLOAT3 f3 = v.ToXMFLOAT3();
  EXPECT_EQ(f3.z, 3.5f);
  Vector4 w = v;
  w.SetW(Scalar(-7.0f));
  w.SetX(Scalar(0.0f));
  EXPECT_TRUE(LanesNear(L(w), {0, -2, 3.5f, -7}, 0.0f));
  EXPECT_EQ(w.GetW().ToFloat(), -7.0f);
}

// Each compound assignment below applies to the result of the one before it. The copy taken from
// the first /= is changed afterwards without affecting c.
TEST(Vector4, ArithmeticMatchesTheThreeComponentForms) {
  const Vector4 a(1, 2, 3, 4), b(2, 4, 8, 16);
  EXPECT_TRUE(LanesNear(L(a + b), {3, 6, 11, 20}, 0.0f));
  EXPECT_TRUE(LanesNear(L(a - b), {-1, -2, -5, -12}, 0.0f));
  EXPECT_TRUE(LanesNear(L(a * b), {2, 8, 24, 64}, 0.0f));
  // The third lane is compared with 8.0f / 3.0f computed in float, so the tolerance can stay 0.
  EXPECT_TRUE(LanesNear(L(b / a), {2, 2, 8.0f / 3.0f, 4}, 0.0f));
  EXPECT_TRUE(LanesNear(L(a * 2.0f), {2, 4, 6, 8}, 0.0f));
  EXPECT_TRUE(LanesNear(L(a.Scale(Scalar(0.5f))), {0.5f, 1, 1.5f, 2}, 0.0f));
  EXPECT_TRUE(LanesNear(L(b.Divide(2.0f)), {1, 2, 4, 8}, 0.0f));
  EXPECT_TRUE(LanesNear(L(-Vector4(0, 1, 0, -1)), {0, -1, 0, 1}, 0.0f));
  Vector4 c = a;
  Vector4 copy = (c /= Scalar(2.0f));
  copy.SetY(Scalar(50.0f));
  EXPECT_TRUE(LanesNear(L(c), {0.5f, 1, 1.5f, 2}, 0.0f));
  EXPECT_TRUE(LanesNear(L(c += a), {1.5f, 3, 4.5f, 6}, 0.0f));
  EXPECT_TRUE(LanesNear(L(c -= a), {0.5f, 1, 1.5f, 2}, 0.0f));
  EXPECT_TRUE(LanesNear(L(c *= 4.0f), {2, 4, 6, 8}, 0.0f));
  EXPECT_TRUE(LanesNear(L(c *= b), {4, 16, 48, 128}, 0.0f));
  EXPECT_TRUE(LanesNear(L(c /= b), {2, 4, 6, 8}, 0.0f));
  EXPECT_TRUE(LanesNear(L(c /= 2.0f), {1, 2, 3, 4}, 0.0f));
  EXPECT_TRUE(LanesNear(L(c *= Scalar(3.0f)), {3, 6, 9, 12}, 0.0f));
}

// Dot and cross on Vector4 ignore w; the cross result has w = 0.
TEST(Vector4, CrossAndDotIgnoreW) {
  EXPECT_EQ(Vector4(1, 0, 0, 5).Dot(Vector4(1, 0, 0, 7)).ToFloat(), 1.0f);
  EXPECT_EQ(Vector4(1, 2, 3, 5).DotProduct(Vector4(1, 1, 1, 7)).ToFloat(), 6.0f);
  EXPECT_TRUE(LanesNear(L(Vector4(1, 0, 0, 5).Cross(Vector4(0, 1, 0, 7))), {0, 0, 1, 0}, 0.0f));
  EXPECT_TRUE(
      LanesNear(L(Vector4(0, 1, 0, 5).CrossProduct(Vector4(0, 0, 1, 7))), {1, 0, 0, 0}, 0.0f));
}

// For (1, 2, 2, 4) the four-lane squared length is 1 + 4 + 4 + 16 = 25 and the three-lane one is
// 9. Normalize3 divides all four lanes by 3, so w becomes 4/3.
TEST(Vector4, FourAndThreeComponentLengths) {
  const Vector4 v(1, 2, 2, 4);
  EXPECT_EQ(v.LengthSq().ToFloat(), 25.0f);
  EXPECT_EQ(v.Length().ToFloat(), 5.0f);
  EXPECT_EQ(v.LengthEst().ToFloat(), 5.0f);
  EXPECT_EQ(v.LengthSq3().ToFloat(), 9.0f);
  EXPECT_EQ(v.Length3().ToFloat(), 3.0f);
  EXPECT_EQ(v.LengthEst3().ToFloat(), 3.0f);
  EXPECT_TRUE(LanesNear(L(v.Normalize()), {0.2f, 0.4f, 0.4f, 0.8f}, 1e-7f));
  EXPECT_TRUE(LanesNear(L(v.NormalizeEst()), {0.2f, 0.4f, 0.4f, 0.8f}, 1e-3f));
  EXPECT_TRUE(LanesNear(L(v.Normalize3()), {1.0f / 3, 2.0f / 3, 2.0f / 3, 4.0f / 3}, 1e-7f));
  EXPECT_TRUE(LanesNear(L(v.NormalizeEst3()), {1.0f / 3, 2.0f / 3, 2.0f / 3, 4.0f / 3}, 2e-3f));
  // Zero length normalises to zeros. (0, 0, 0, 1) has xyz length 0, so Normalize3 also zeros its
  // w. NormalizeEst of zero and an infinite w both give NaN.
  EXPECT_TRUE(LanesNear(L(Vector4().Normalize()), {0, 0, 0, 0}, 0.0f));
  EXPECT_TRUE(LanesNear(L(Vector4(0, 0, 0, 1).Normalize3()), {0, 0, 0, 0}, 0.0f));
  EXPECT_TRUE(LanesNear(L(Vector4().NormalizeEst()), {kNaN, kNaN, kNaN, kNaN}, 0.0f));
  EXPECT_TRUE(LanesNear(L(Vector4(0, 0, 0, kInf).Normalize()), {kNaN, kNaN, kNaN, kNaN}, 0.0f));
}

// A size of 32 at 16-byte alignment leaves room for the 16-byte vector after a virtual-table
// pointer padded to 16 bytes.
TEST(VectorLayout, SimdAlignedAndSlotsInOrder) {
  EXPECT_EQ(alignof(Vector3), 16u);
  EXPECT_EQ(alignof(Vector4), 16u);
  EXPECT_EQ(sizeof(Vector3), 32u);
  EXPECT_EQ(sizeof(Vector4), 32u);

  using V3 = Vector3;
  // Pins a subset of IVector3's virtual-table indices; overloads are picked with static_cast.
  const std::pair<std::ptrdiff_t, int> v3[] = {
      {VirtualSlot(&IVector3::GetX), 0},
      {VirtualSlot(&IVector3::SetX), 3},
      {VirtualSlot(&IVector3::ToString), 6},
      {VirtualSlot(&IVector3::operator std::string), 7},
      {VirtualSlot(static_cast<V3 (IVector3::*)(const V3&) const>(&IVector3::operator-)), 8},
      {VirtualSlot(static_cast<V3 (IVector3::*)() const>(&IVector3::operator-)), 9},
      {VirtualSlot(static_cast<V3 (IVector3::*)(float) const>(&IVector3::operator*)), 11},
      {VirtualSlot(static_cast<V3 (IVector3::*)(const V3&) const>(&IVector3::operator/)), 16},
      {VirtualSlot(&IVector3::operator+=), 17},
      {VirtualSlot(static_cast<V3 (IVector3::*)(const V3&)>(&IVector3::operator/=)), 24},
      {VirtualSlot(&IVector3::Cross), 25},
      {VirtualSlot(&IVector3::Dot), 26},
      {VirtualSlot(&IVector3::Negate), 27},
      {VirtualSlot(static_cast<V3 (IVector3::*)(float) const>(&IVector3::Divide)), 31},
      {VirtualSlot(static_cast<V3 (IVector3::*)(const Scalar&) const>(&IVector3::Scale)), 35},
      {VirtualSlot(&IVector3::DotProduct), 37},
      {VirtualSlot(&IVector3::Normalize), 38},
      {VirtualSlot(&IVector3::LengthSq), 42},
  };
  for (const auto& [slot, expected] : v3) EXPECT_EQ(slot, expected);

  using V4 = Vector4;
  // IVector4 has four getters and four setters, so GetW is slot 3 and SetW is slot 7, and every
  // later entry sits two slots after its Vector3 counterpart.
  const std::pair<std::ptrdiff_t, int> v4[] = {
      {VirtualSlot(&IVector4::GetW), 3},
      {VirtualSlot(&IVector4::SetW), 7},
      {VirtualSlot(&IVector4::operator std::string), 9},
      {VirtualSlot(static_cast<V4 (IVector4::*)(const V4&) const>(&IVector4::operator-)), 10},
      {VirtualSlot(&IVector4::Cross), 27},
      {VirtualSlot(&IVector4::DotProduct), 39},
      {VirtualSlot(&IVector4::Normalize), 40},
      {VirtualSlot(&IVector4::LengthSq), 44},
      {VirtualSlot(&IVector4::Normalize3), 45},
      {VirtualSlot(&IVector4::LengthSq3), 49},
  };
  for (const auto& [slot, expected] : v4) EXPECT_EQ(slot, expected);
}

}  // namespace
