/*
 * Checks the Scalar value type: building it from nothing, an int, a float or the first lane of a
 * SIMD vector, then arithmetic, division by zero, +=, angle conversion and text. Each operator
 * must return a new Scalar and leave its operands alone. The last test fixes the virtual-table
 * order of IScalar and limits Scalar to a table pointer plus one value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/math/scalar.h"
#include "tests/foundation/math_test_util.h"

namespace {

using brisnel::IScalar;
using brisnel::Scalar;
using brisnel::testing::VirtualSlot;

TEST(Scalar, ConstructsFromNothingIntFloatAndFirstLane) {
  EXPECT_EQ(Scalar().ToFloat(), 0.0f);
  EXPECT_EQ(Scalar(3).ToFloat(), 3.0f);
  EXPECT_EQ(Scalar(-2.5f).ToFloat(), -2.5f);
  // Only lane x is taken; the other three lanes are ignored.
  EXPECT_EQ(Scalar(DirectX::XMVectorSet(7.0f, 1.0f, 2.0f, 3.0f)).ToFloat(), 7.0f);
  // A dot product leaves its result in every lane; the scalar takes it.
  Scalar dot =
      DirectX::XMVector3Dot(DirectX::XMVectorSet(1, 2, 3, 9), DirectX::XMVectorSet(4, 5, 6, 9));
  // 1*4 + 2*5 + 3*6 = 32; the 9s in lane w are left out of the three-lane dot product.
  EXPECT_EQ(dot.ToFloat(), 32.0f);
}

TEST(Scalar, ArithmeticMakesNewValues) {
  const Scalar a(6.0f), b(4.0f);
  EXPECT_EQ((a - b).ToFloat(), 2.0f);
  EXPECT_EQ((-a).ToFloat(), -6.0f);
  EXPECT_EQ((a + b).ToFloat(), 10.0f);
  EXPECT_EQ((a * b).ToFloat(), 24.0f);
  EXPECT_EQ((a / b).ToFloat(), 1.5f);
  // After all five operations, a still holds 6.
  EXPECT_EQ(a.ToFloat(), 6.0f);
  EXPECT_EQ(static_cast<float>(a), a.ToFloat());
  // Negation flips the sign bit, so zero becomes -0.
  EXPECT_TRUE(std::signbit((-Scalar(0.0f)).ToFloat()));
}

// Plain IEEE float rules: 1/0 = inf, -1/0 = -inf and 0/0 = NaN. NaN is checked with isnan because
// it never compares equal.
TEST(Scalar, DivisionByZeroGivesIeeeResults) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ((Scalar(1.0f) / Scalar(0.0f)).ToFloat(), inf);
  EXPECT_EQ((Scalar(-1.0f) / Scalar(0.0f)).ToFloat(), -inf);
  EXPECT_TRUE(std::isnan((Scalar(0.0f) / Scalar(0.0f)).ToFloat()));
}

// The returned copy is independent: adding 10 to it leaves a at 3.
TEST(Scalar, PlusEqualsChangesOperandAndReturnsSeparateCopy) {
  Scalar a(1.0f);
  Scalar copy = (a += Scalar(2.0f));
  EXPECT_EQ(a.ToFloat(), 3.0f);
  EXPECT_EQ(copy.ToFloat(), 3.0f);
  copy += Scalar(10.0f);
  EXPECT_EQ(a.ToFloat(), 3.0f);
  EXPECT_EQ(copy.ToFloat(), 13.0f);
}

// Exact equality requires the single-precision constant 3.1415927f and the order
// multiply-then-divide shown on the right-hand sides.
TEST(Scalar, ConvertsAnglesInSinglePrecision) {
  EXPECT_EQ(Scalar(3.1415927f).ToDegrees().ToFloat(), 180.0f);
  EXPECT_EQ(Scalar(180.0f).ToRadians().ToFloat(), 3.1415927f);
  EXPECT_EQ(Scalar(90.0f).ToRadians().ToFloat(), (90.0f * 3.1415927f) / 180.0f);
  EXPECT_EQ(Scalar(1.0f).ToDegrees().ToFloat(), (1.0f * 180.0f) / 3.1415927f);
}

// Fixed six-decimal form; negative zero keeps its sign, and 1/3 rounds to 0.333333.
TEST(Scalar, TextFormHasSixDecimals) {
  struct Case {
    Scalar value;
    const char* text;
  };
  const Case cases[] = {
      {Scalar(2), "2.000000"},           {Scalar(1.5f), "1.500000"},
      {Scalar(-0.25f), "-0.250000"},     {-Scalar(0.0f), "-0.000000"},
      {Scalar(1.0f / 3.0f), "0.333333"}, {Scalar(123456.5f), "123456.500000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.ToString(), c.text);
    EXPECT_EQ(static_cast<std::string>(c.value), c.text);
  }
}

// The nine interface entries must occupy slots 0 to 8 in exactly this order, with no gaps.
TEST(Scalar, InterfaceSlotsKeepTheirOrder) {
  using S = Scalar;
  const std::ptrdiff_t slots[] = {
      VirtualSlot(static_cast<S (IScalar::*)(const S&) const>(&IScalar::operator-)),
      VirtualSlot(static_cast<S (IScalar::*)() const>(&IScalar::operator-)),
      VirtualSlot(&IScalar::operator+),
      VirtualSlot(&IScalar::operator*),
      VirtualSlot(&IScalar::operator/),
      VirtualSlot(&IScalar::ToString),
      VirtualSlot(&IScalar::operator std::string),
      VirtualSlot(&IScalar::ToFloat),
      VirtualSlot(&IScalar::operator float),
  };
  // Slot i is compared with the position i in the list.
  for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(std::size(slots)); ++i) EXPECT_EQ(slots[i], i);
  // Nothing but the table pointer and the number.
  EXPECT_EQ(sizeof(Scalar), 2 * sizeof(void*));
}

}  // namespace
