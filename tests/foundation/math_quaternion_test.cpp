#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math/quaternion.h"
#include "tests/foundation/math_test_util.h"
#include "tests/support/assert_capture.h"

namespace {

using brisnel::Quaternion;
using brisnel::Scalar;
using brisnel::Vector3;
using brisnel::testing::Lanes;
using brisnel::testing::LanesNear;
using brisnel::testing::LanesOf;

constexpr float kPi = 3.14159265358979f;

Lanes L(const Vector3& v) { return LanesOf(v.GetXMVECTOR()); }
Lanes L(const Quaternion& q) { return LanesOf(q.GetXMVECTOR()); }

TEST(Quaternion, DefaultIsTheIdentity) {
  const Quaternion q;
  EXPECT_TRUE(LanesNear(L(q), {0, 0, 0, 1}, 0.0f));
  EXPECT_TRUE(LanesNear(L(q * Vector3(1, -2, 3)), {1, -2, 3, 0}, 0.0f));
  EXPECT_EQ(q.GetW().ToFloat(), 1.0f);
  EXPECT_EQ(alignof(Quaternion), 16u);
  EXPECT_EQ(sizeof(Quaternion), 16u);
}

TEST(Quaternion, EulerAnglesComeBackWithoutRoll) {
  struct Case {
    Lanes angles;
    Lanes euler;
  };
  const Case cases[] = {
      {{0.3f, 0, 0, 0}, {0.3f, 0, 0, 0}},
      {{0, 0.3f, 0, 0}, {0, 0.3f, 0, 0}},
      {{0, 0, 0.3f, 0}, {0, 0, 0.3f, 0}},
      {{2.5f, 1.0f, 0, 0}, {2.5f, 1.0f, 0, 0}},
      {{-1.2f, -1.5f, 0, 0}, {-1.2f, -1.5f, 0, 0}},
      // A roll combined with another angle is described in another order of axes.
      {{0.3f, 0, 0.2f, 0}, {0.2944f, -0.0587f, 0.1913f, 0}},
      // A yaw beyond pi/2 comes back as an equivalent triple.
      {{0, 2.0f, 0, 0}, {kPi, kPi - 2.0f, kPi, 0}},
  };
  for (const Case& c : cases) {
    const Quaternion q(Vector3(c.angles[0], c.angles[1], c.angles[2]));
    EXPECT_TRUE(LanesNear(L(q.ToEuler()), c.euler, 1e-4f))
        << c.angles[0] << "," << c.angles[1] << "," << c.angles[2];
  }
}

TEST(Quaternion, EulerPitchNearNinetyDegreesStaysFinite) {
  // Rounding makes 2(yw - xz) exceed 1 here; asin alone would give NaN.
  const Quaternion q(DirectX::XMVectorSet(0, 0.7071068f, 0, 0.7071068f));
  ASSERT_GT(-2.0 * static_cast<double>(0.0f * 0.0f - 0.7071068f * 0.7071068f), 1.0);
  Lanes euler = L(q.ToEuler());
  EXPECT_FLOAT_EQ(euler[1], kPi / 2);
  EXPECT_TRUE(std::isfinite(euler[0]));
  EXPECT_TRUE(std::isfinite(euler[2]));
  // A quaternion longer than 1 is clamped the same way.
  EXPECT_FLOAT_EQ(L(Quaternion(DirectX::XMVectorSet(0, -2, 0, 2)).ToEuler())[1], -kPi / 2);
  // Yaw steps that add up to 90 degrees.
  Quaternion turned;
  const Quaternion step(Vector3(0, 1, 0), Scalar(kPi / 18));
  for (int i = 0; i < 9; ++i) turned = turned * step;
  EXPECT_NEAR(L(turned.ToEuler())[1], kPi / 2, 1e-3f);
}

TEST(Quaternion, ConstructorsAgree) {
  // Roll comes first in the three-scalar form.
  EXPECT_TRUE(LanesNear(L(Quaternion(Scalar(0.2f), Scalar(0.3f), Scalar(0.0f))),
                        L(Quaternion(Vector3(0.3f, 0, 0.2f))), 0.0f));
  // The axis is normalised over x, y and z; its w is ignored.
  const Quaternion unit(Vector3(0, 0, 1), Scalar(1.0f));
  const Quaternion scaled(Vector3(DirectX::XMVectorSet(0, 0, 5, 7)), Scalar(1.0f));
  EXPECT_TRUE(LanesNear(L(scaled), L(unit), 1e-7f));
  EXPECT_TRUE(LanesNear(L(unit), {0, 0, std::sin(0.5f), std::cos(0.5f)}, 1e-7f));
  // Euler angles are turns about the axes: roll, then pitch, then yaw.
  const Quaternion pitch(Vector3(1, 0, 0), Scalar(0.3f));
  const Quaternion yaw(Vector3(0, 1, 0), Scalar(-0.7f));
  const Quaternion roll(Vector3(0, 0, 1), Scalar(1.1f));
  EXPECT_TRUE(LanesNear(L(roll * pitch * yaw), L(Quaternion(Vector3(0.3f, -0.7f, 1.1f))), 1e-6f));
}

TEST(Quaternion, AxisMustBeNonZeroAndFinite) {
  brisnel::testing::AssertCapture capture;
  Quaternion zero(Vector3(0, 0, 0), Scalar(1.0f));
  EXPECT_TRUE(capture.Saw("!XMVector3Equal(Axis, XMVectorZero())"));
  capture.Clear();
  Quaternion infinite(Vector3(std::numeric_limits<float>::infinity(), 0, 0), Scalar(1.0f));
  EXPECT_TRUE(capture.Saw("!XMVector3IsInfinite(Axis)"));
  capture.Clear();
  Quaternion fine(Vector3(1, 1, 0), Scalar(1.0f));
  EXPECT_TRUE(capture.assertions().empty());
}

TEST(Quaternion, RotatesVectors) {
  const Quaternion quarter(Vector3(0, 0, 1), Scalar(kPi / 2));
  EXPECT_TRUE(LanesNear(L(quarter * Vector3(1, 0, 0)), {0, 1, 0, 0}, 1e-6f));
  // Yaw of 90 degrees turns forward (z) to the right (x).
  const Quaternion yaw(Vector3(0, kPi / 2, 0));
  EXPECT_TRUE(LanesNear(L(yaw * Vector3(0, 0, 1)), {1, 0, 0, 0}, 1e-6f));
  // The vector's w is dropped.
  EXPECT_TRUE(
      LanesNear(L(Quaternion() * Vector3(DirectX::XMVectorSet(1, 2, 3, 9))), {1, 2, 3, 0}, 0.0f));
  // A quaternion of length 2 scales by 4.
  EXPECT_TRUE(LanesNear(L(Quaternion(DirectX::XMVectorSet(0, 0, 0, 2)) * Vector3(1, 2, 3)),
                        {4, 8, 12, 0}, 0.0f));
}

TEST(Quaternion, ProductAppliesThisFirst) {
  const Quaternion q1(Vector3(0.4f, -0.3f, 1.2f));
  const Quaternion q2(Vector3(1, 2, 0), Scalar(0.9f));
  const Vector3 v(1, -2, 0.5f);
  EXPECT_TRUE(LanesNear(L((q1 * q2) * v), L(q2 * (q1 * v)), 1e-5f));
  // Written out: q2 q1 as Hamilton product.
  const Lanes t = L(q1), o = L(q2);
  const Lanes expected = {o[3] * t[0] + o[0] * t[3] + o[1] * t[2] - o[2] * t[1],
                          o[3] * t[1] - o[0] * t[2] + o[1] * t[3] + o[2] * t[0],
                          o[3] * t[2] + o[0] * t[1] - o[1] * t[0] + o[2] * t[3],
                          o[3] * t[3] - o[0] * t[0] - o[1] * t[1] - o[2] * t[2]};
  EXPECT_TRUE(LanesNear(L(q1 * q2), expected, 0.0f));
}

TEST(Quaternion, ConvertsToAndFromThePhysicsQuaternion) {
  const physx::PxQuat p(0.1f, -0.2f, 0.3f, 0.9f);
  const Quaternion q(p);
  EXPECT_TRUE(LanesNear(L(q), {0.1f, -0.2f, 0.3f, 0.9f}, 0.0f));
  const physx::PxQuat back = q.ToPxQuat();
  EXPECT_EQ(back.x, p.x);
  EXPECT_EQ(back.y, p.y);
  EXPECT_EQ(back.z, p.z);
  EXPECT_EQ(back.w, p.w);
  EXPECT_EQ(q.GetX().ToFloat(), 0.1f);
  EXPECT_EQ(q.GetY().ToFloat(), -0.2f);
  EXPECT_EQ(q.GetZ().ToFloat(), 0.3f);
}

}  // namespace
