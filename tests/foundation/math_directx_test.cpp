/*
 * Pins down the DirectXMath conventions the engine builds on: lane order in loads and stores,
 * left-handed rotations, and the layout of projection and view matrices. Matrices are stored row
 * by row and act on row vectors, so the left factor of a product acts first. Each check compares
 * lanes or whole matrices within a tolerance, which is zero where the arithmetic is exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/directxmath/directx_math.h"
#include "tests/foundation/math_test_util.h"

namespace {

using namespace DirectX;
using brisnel::testing::Lanes;
using brisnel::testing::LanesNear;
using brisnel::testing::LanesOf;
using brisnel::testing::MatrixNear;
using brisnel::testing::RowOf;

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DirectXMath, LanesLoadsAndStores) {
  XMVECTOR v = XMVectorSet(1, 2, 3, 4);
  EXPECT_EQ(XMVectorGetX(v), 1.0f);
  EXPECT_EQ(XMVectorGetY(v), 2.0f);
  EXPECT_EQ(XMVectorGetZ(v), 3.0f);
  EXPECT_EQ(XMVectorGetW(v), 4.0f);
  // Each Set call replaces one lane and returns a new vector, so the nesting gives (5, 6, 7, 8).
  v = XMVectorSetX(XMVectorSetY(XMVectorSetZ(XMVectorSetW(v, 8), 7), 6), 5);
  EXPECT_TRUE(LanesNear(LanesOf(v), {5, 6, 7, 8}, 0.0f));
  EXPECT_TRUE(LanesNear(LanesOf(XMVectorSplatZ(v)), {7, 7, 7, 7}, 0.0f));

  XMFLOAT3 f3(1.5f, -2, 3);
  // Loading three floats leaves w at zero, and loading two leaves z and w at zero.
  EXPECT_TRUE(LanesNear(LanesOf(XMLoadFloat3(&f3)), {1.5f, -2, 3, 0}, 0.0f));
  XMFLOAT2 f2(4, 5);
  EXPECT_TRUE(LanesNear(LanesOf(XMLoadFloat2(&f2)), {4, 5, 0, 0}, 0.0f));
  XMFLOAT4 f4;
  XMStoreFloat4(&f4, v);
  EXPECT_EQ(f4.w, 8.0f);
  XMStoreFloat3(&f3, v);
  EXPECT_EQ(f3.x, 5.0f);
  EXPECT_EQ(f3.z, 7.0f);
  XMStoreFloat2(&f2, v);
  EXPECT_EQ(f2.y, 6.0f);
  EXPECT_TRUE(LanesNear(LanesOf(XMLoadFloat4(&f4)), {5, 6, 7, 8}, 0.0f));

  // The values are taken row by row, so row 1 holds 5 to 8 and element [1][2] is 7.
  const XMMATRIX m = XMMatrixSet(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  XMFLOAT4X4 stored;
  XMStoreFloat4x4(&stored, m);
  EXPECT_EQ(stored.m[1][2], 7.0f);
  EXPECT_EQ(stored(3, 0), 13.0f);
  EXPECT_TRUE(MatrixNear(XMLoadFloat4x4(&stored), m, 0.0f));
}

TEST(DirectXMath, ComparisonsLookAtXYZ) {
  // The 3 forms ignore w, so vectors that differ only there compare equal, while the 4 form does
  // not.
  EXPECT_TRUE(XMVector3Equal(XMVectorSet(1, 2, 3, 4), XMVectorSet(1, 2, 3, 5)));
  EXPECT_FALSE(XMVector3Equal(XMVectorSet(1, 2, 3, 4), XMVectorSet(1, 2, 4, 4)));
  EXPECT_FALSE(XMVector4Equal(XMVectorSet(1, 2, 3, 4), XMVectorSet(1, 2, 3, 5)));
  EXPECT_TRUE(XMVector3IsInfinite(XMVectorSet(0, -kInf, 0, 0)));
  EXPECT_FALSE(XMVector3IsInfinite(XMVectorSet(0, 0, 0, kInf)));
  // Only x, y and z are compared within the epsilon, so the w lanes of 0 and 9 do not matter.
  EXPECT_TRUE(XMVector3NearEqual(XMVectorSet(1, 2, 3, 0), XMVectorSet(1.001f, 2, 3, 9),
                                 XMVectorReplicate(0.01f)));
}

TEST(DirectXMath, AngleConversions) {
  EXPECT_FLOAT_EQ(XMConvertToRadians(180.0f), XM_PI);
  EXPECT_FLOAT_EQ(XMConvertToDegrees(XM_PIDIV2), 90.0f);
}

TEST(DirectXMath, AxisRotationsTurnTheNextAxis) {
  struct Case {
    const char* name;
    XMMATRIX rotation;
    XMVECTOR from;
    Lanes to;
  };
  // Left-handed: a quarter turn about x takes y to z, about y takes z to x,
  // about z takes x to y.
  const Case cases[] = {
      {"x", XMMatrixRotationX(XM_PIDIV2), XMVectorSet(0, 1, 0, 0), {0, 0, 1, 0}},
      {"y", XMMatrixRotationY(XM_PIDIV2), XMVectorSet(0, 0, 1, 0), {1, 0, 0, 0}},
      {"z", XMMatrixRotationZ(XM_PIDIV2), XMVectorSet(1, 0, 0, 0), {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(LanesNear(LanesOf(XMVector3TransformNormal(c.from, c.rotation)), c.to, 1e-6f))
        << c.name;
  }
  // The same rotations from an axis and from a quaternion.
  EXPECT_TRUE(MatrixNear(XMMatrixRotationAxis(XMVectorSet(0, 3, 0, 0), 0.7f),
                         XMMatrixRotationY(0.7f), 1e-6f));
  EXPECT_TRUE(MatrixNear(XMMatrixRotationNormal(XMVectorSet(1, 0, 0, 0), -1.3f),
                         XMMatrixRotationX(-1.3f), 1e-6f));
  EXPECT_TRUE(MatrixNear(
      XMMatrixRotationQuaternion(XMQuaternionRotationAxis(XMVectorSet(0, 0, 1, 0), 2.0f)),
      XMMatrixRotationZ(2.0f), 1e-6f));
}

TEST(DirectXMath, RollPitchYawTurnsRollThenPitchThenYaw) {
  const float pitch = 0.5f, yaw = -1.1f, roll = 0.8f;
  // With row vectors multiplied on the left, this product applies roll about z, then pitch about
  // x, then yaw about y.
  const XMMATRIX expected =
      XMMatrixRotationZ(roll) * XMMatrixRotationX(pitch) * XMMatrixRotationY(yaw);
  EXPECT_TRUE(MatrixNear(XMMatrixRotationRollPitchYaw(pitch, yaw, roll), expected, 1e-6f));
  EXPECT_TRUE(MatrixNear(XMMatrixRotationRollPitchYawFromVector(XMVectorSet(pitch, yaw, roll, 0)),
                         expected, 1e-6f));
  const XMVECTOR q = XMQuaternionRotationRollPitchYaw(pitch, yaw, roll);
  // The vector form takes pitch, yaw and roll in x, y and z, and must match exactly.
  EXPECT_TRUE(LanesNear(
      LanesOf(XMQuaternionRotationRollPitchYawFromVector(XMVectorSet(pitch, yaw, roll, 0))),
      LanesOf(q), 0.0f));
  EXPECT_NEAR(XMVectorGetX(XMQuaternionLength(q)), 1.0f, 1e-6f);
}

TEST(DirectXMath, QuaternionRotationMatchesItsMatrix) {
  // The last entry normalises an arbitrary four-vector, so the checks hold for any unit
  // quaternion, not only ones built from angles.
  const XMVECTOR quaternions[] = {
      XMQuaternionIdentity(),
      XMQuaternionRotationRollPitchYaw(0.3f, 2.2f, -0.9f),
      XMQuaternionRotationAxis(XMVectorSet(1, -2, 0.5f, 0), 2.8f),
      XMQuaternionNormalize(XMVectorSet(0.1f, 0.7f, -0.3f, 0.2f)),
  };
  const XMVECTOR v = XMVectorSet(0.3f, -1.7f, 2.5f, 0);
  for (const XMVECTOR& q : quaternions) {
    const XMMATRIX m = XMMatrixRotationQuaternion(q);
    EXPECT_TRUE(
        LanesNear(LanesOf(XMVector3Rotate(v, q)), LanesOf(XMVector3TransformNormal(v, m)), 1e-5f));
    EXPECT_TRUE(
        LanesNear(LanesOf(XMVector3InverseRotate(XMVector3Rotate(v, q), q)), LanesOf(v), 1e-5f));
    // q times its conjugate is the identity.
    EXPECT_TRUE(
        LanesNear(LanesOf(XMQuaternionMultiply(q, XMQuaternionConjugate(q))), {0, 0, 0, 1}, 1e-6f));
  }
}

TEST(DirectXMath, TransformsOfPointsAndDirections) {
  const XMMATRIX m = XMMatrixScaling(2, 2, 2) * XMMatrixTranslation(1, 2, 3);
  const XMVECTOR v = XMVectorSet(1, 1, 1, 7);
  // Transform treats the input as a point with w = 1 and ignores the 7, so (1, 1, 1) becomes (3,
  // 4, 5, 1). TransformNormal uses w = 0 and only scales.
  EXPECT_TRUE(LanesNear(LanesOf(XMVector3Transform(v, m)), {3, 4, 5, 1}, 0.0f));
  EXPECT_TRUE(LanesNear(LanesOf(XMVector3TransformNormal(v, m)), {2, 2, 2, 0}, 0.0f));
  // The given w of 0.5 adds the translation at half weight, so x is 2 + 0.5 = 2.5.
  EXPECT_TRUE(LanesNear(LanesOf(XMVector4Transform(XMVectorSet(1, 1, 1, 0.5f), m)),
                        {2.5f, 3, 3.5f, 0.5f}, 0.0f));
  // TransformCoord divides by the resulting w.
  XMMATRIX projective = XMMatrixIdentity();
  // Row 3 now yields w = 4 for any point, so (4, 8, 12) divides down to (1, 2, 3).
  projective.r[3] = XMVectorSet(0, 0, 0, 4);
  EXPECT_TRUE(LanesNear(LanesOf(XMVector3TransformCoord(XMVectorSet(4, 8, 12, 0), projective)),
                        {1, 2, 3, 1}, 0.0f));
}

TEST(DirectXMath, AffineTransformationScalesRotatesAboutOriginAndTranslates) {
  const XMVECTOR scale = XMVectorSet(2, 3, 4, 0);
  const XMVECTOR rotation = XMQuaternionRotationRollPitchYaw(0.2f, 0.9f, -0.4f);
  // The w of 99 is ignored, and row 3 of the product is (5, -6, 7, 1).
  const XMVECTOR translation = XMVectorSet(5, -6, 7, 99);
  const XMMATRIX plain = XMMatrixScalingFromVector(scale) * XMMatrixRotationQuaternion(rotation) *
                         XMMatrixTranslationFromVector(translation);
  EXPECT_TRUE(MatrixNear(XMMatrixAffineTransformation(scale, XMVectorZero(), rotation, translation),
                         plain, 1e-6f));
  EXPECT_TRUE(LanesNear(RowOf(plain, 3), {5, -6, 7, 1}, 0.0f));
  // Rotating about a point leaves that point (scaled by 1) where it is.
  const XMVECTOR origin = XMVectorSet(1, 2, 3, 50);
  // Unit scale and no translation, so only the rotation about origin remains.
  const XMMATRIX about =
      XMMatrixAffineTransformation(XMVectorSplatOne(), origin, rotation, XMVectorZero());
  EXPECT_TRUE(LanesNear(LanesOf(XMVector3Transform(origin, about)), {1, 2, 3, 1}, 1e-5f));
}

TEST(DirectXMath, InverseReportsTheDeterminant) {
  const XMMATRIX m =
      XMMatrixScaling(2, 4, 0.5f) * XMMatrixRotationY(0.3f) * XMMatrixTranslation(3, 0, -1);
  XMVECTOR determinant;
  // Scale factors 2, 4 and 0.5 give 4, and rotation and translation leave it unchanged. The
  // determinant comes back in every lane.
  const XMMATRIX inverse = XMMatrixInverse(&determinant, m);
  EXPECT_TRUE(LanesNear(LanesOf(determinant), {4, 4, 4, 4}, 1e-5f));
  EXPECT_TRUE(LanesNear(LanesOf(XMMatrixDeterminant(m)), LanesOf(determinant), 0.0f));
  EXPECT_TRUE(MatrixNear(m * inverse, XMMatrixIdentity(), 1e-6f));
  XMMATRIX product = m;
  product *= inverse;
  EXPECT_TRUE(MatrixNear(product, XMMatrixIdentity(), 1e-6f));
  // Transposing twice restores every element exactly, hence a tolerance of zero.
  EXPECT_TRUE(MatrixNear(XMMatrixTranspose(XMMatrixTranspose(m)), m, 0.0f));
}

TEST(DirectXMath, PerspectiveMapsNearAndFarToDepthZeroAndOne) {
  const float fov = 1.0471979f, aspect = 1.7777778f, near_z = 0.1f, far_z = 1000.0f;
  const XMMATRIX p = XMMatrixPerspectiveFovLH(fov, aspect, near_z, far_z);
  // The y scale is the cotangent of half the field of view, and x divides it by the aspect ratio.
  const float height = 1.0f / std::tan(fov / 2);
  EXPECT_TRUE(LanesNear(RowOf(p, 0), {height / aspect, 0, 0, 0}, 1e-6f));
  EXPECT_TRUE(LanesNear(RowOf(p, 1), {0, height, 0, 0}, 1e-6f));
  // Row 2 copies view z into w for the divide and scales depth so that near lands on 0 and far on
  // 1 after dividing.
  EXPECT_TRUE(LanesNear(RowOf(p, 2), {0, 0, far_z / (far_z - near_z), 1}, 1e-6f));
  EXPECT_TRUE(LanesNear(RowOf(p, 3), {0, 0, -near_z * far_z / (far_z - near_z), 0}, 1e-6f));
  EXPECT_NEAR(XMVectorGetZ(XMVector3TransformCoord(XMVectorSet(0, 0, near_z, 0), p)), 0.0f, 1e-6f);
  EXPECT_NEAR(XMVectorGetZ(XMVector3TransformCoord(XMVectorSet(0, 0, far_z, 0), p)), 1.0f, 1e-6f);
  // The top edge of the field of view lands on y = 1.
  const float z = 10.0f;
  EXPECT_NEAR(XMVectorGetY(XMVector3TransformCoord(XMVectorSet(0, z * std::tan(fov / 2), z, 0), p)),
              1.0f, 1e-5f);
}

TEST(DirectXMath, OrthographicMapsTheBoxToClipSpace) {
  const XMMATRIX centred = XMMatrixOrthographicLH(200, 100, 1, 11);
  // A 200 by 100 box from z = 1 to 11, centred on the axis: its corner (100, -50, 11) lands on (1,
  // -1, 1).
  EXPECT_TRUE(LanesNear(LanesOf(XMVector3Transform(XMVectorSet(100, -50, 11, 0), centred)),
                        {1, -1, 1, 1}, 1e-6f));
  // With top 0 and bottom 720, y is flipped, so y = 0 maps to +1 and y = 720 to -1, while x from 0
  // to 1280 spans -1 to 1.
  const XMMATRIX off = XMMatrixOrthographicOffCenterLH(0, 1280, 720, 0, 0, 1);
  EXPECT_TRUE(
      LanesNear(LanesOf(XMVector3Transform(XMVectorSet(0, 0, 0, 0), off)), {-1, 1, 0, 1}, 1e-6f));
  EXPECT_TRUE(LanesNear(LanesOf(XMVector3Transform(XMVectorSet(1280, 720, 1, 0), off)),
                        {1, -1, 1, 1}, 1e-6f));
}

TEST(DirectXMath, LookToPutsTheEyeAtTheOriginLookingDownZ) {
  const XMVECTOR eye = XMVectorSet(1, 2, 3, 0);
  const XMVECTOR up = XMVectorSet(0, 1, 0, 0);
  // The direction (2, 0, 0) need not be of unit length.
  const XMMATRIX view = XMMatrixLookToLH(eye, XMVectorSet(2, 0, 0, 0), up);
  EXPECT_TRUE(LanesNear(LanesOf(XMVector3Transform(eye, view)), {0, 0, 0, 1}, 1e-6f));
  // Ahead is +z, up is +y; looking along +x, world -z is to the right.
  EXPECT_TRUE(
      LanesNear(LanesOf(XMVector3Transform(XMVectorSet(4, 2, 3, 0), view)), {0, 0, 3, 1}, 1e-6f));
  // Points 3 ahead of the eye, 3 above it and 2 toward world -z map to z = 3, y = 3 and x = 2
  // respectively.
  EXPECT_TRUE(
      LanesNear(LanesOf(XMVector3Transform(XMVectorSet(1, 5, 3, 0), view)), {0, 3, 0, 1}, 1e-6f));
  EXPECT_TRUE(
      LanesNear(LanesOf(XMVector3Transform(XMVectorSet(1, 2, 1, 0), view)), {2, 0, 0, 1}, 1e-6f));
  // A target straight ahead along +x gives LookAt the same matrix as LookTo.
  EXPECT_TRUE(MatrixNear(XMMatrixLookAtLH(eye, XMVectorSet(10, 2, 3, 0), up), view, 1e-6f));
  // The inverse view puts the origin back at the eye.
  EXPECT_TRUE(LanesNear(RowOf(XMMatrixInverse(nullptr, view), 3), {1, 2, 3, 1}, 1e-5f));
}

}  // namespace
