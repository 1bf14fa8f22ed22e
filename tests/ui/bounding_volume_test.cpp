/*
 * Checks the DirectXMath collision types against hand-worked geometry: box containment and
 * construction from two corners, a frustum built from a perspective matrix, its corners and
 * planes, its transform, and box-versus-frustum tests. ExpectFloat3 and ExpectPlane compare
 * components within an absolute tolerance. SquareFrustum gives slopes of exactly ±1, so expected
 * planes and corners can be worked out by hand. The table-driven tests put each case under
 * SCOPED_TRACE, so a failure names the case that broke.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/directxmath/directx_collision.h"
#include "platform/directxmath/directx_math.h"

namespace {

using namespace DirectX;

// Absolute tolerance for values near 1; values around the far plane, about 100 units out, are
// compared with looser ones.
constexpr float kTolerance = 1e-4f;

void ExpectFloat3(const XMFLOAT3& actual, float x, float y, float z, float tolerance = kTolerance) {
  EXPECT_NEAR(actual.x, x, tolerance);
  EXPECT_NEAR(actual.y, y, tolerance);
  EXPECT_NEAR(actual.z, z, tolerance);
}

// The plane is stored as (a, b, c, d) for a·x + b·y + c·z + d = 0, which is how the expected
// values below are written.
void ExpectPlane(FXMVECTOR plane, float a, float b, float c, float d) {
  XMFLOAT4 p;
  XMStoreFloat4(&p, plane);
  EXPECT_NEAR(p.x, a, kTolerance);
  EXPECT_NEAR(p.y, b, kTolerance);
  EXPECT_NEAR(p.z, c, kTolerance);
  EXPECT_NEAR(p.w, d, kTolerance);
}

BoundingBox Box(float cx, float cy, float cz, float ex, float ey, float ez) {
  return BoundingBox(XMFLOAT3(cx, cy, cz), XMFLOAT3(ex, ey, ez));
}

// A right-angled view: x and y slopes of +-1, near 1, far 100.
BoundingFrustum SquareFrustum() {
  // A field of view of π/2 gives tan(45°) = 1, so each side plane has slope 1. Aspect 1 makes the
  // horizontal slopes equal the vertical ones.
  return BoundingFrustum(XMMatrixPerspectiveFovLH(XM_PIDIV2, 1.0f, 1.0f, 100.0f));
}

TEST(BoundingBox, DefaultsToUnitExtentsAtTheOrigin) {
  BoundingBox box;
  ExpectFloat3(box.Center, 0, 0, 0);
  ExpectFloat3(box.Extents, 1, 1, 1);
}

TEST(BoundingBox, ContainsClassifiesInsideTouchingAndApart) {
  // The first octant of a 150-unit region.
  const BoundingBox octant = Box(75, 75, 75, 75, 75, 75);
  // Each box is checked twice: Contains gives the full classification, and Intersects must be true
  // exactly when that classification is not DISJOINT.
  struct Case {
    std::string name;
    BoundingBox box;
    ContainmentType expected;
  };
  const Case cases[] = {
      {"well inside", Box(10, 10, 10, 1, 1, 1), CONTAINS},
      {"the octant itself", octant, CONTAINS},
      {"flat on the shared face x = 0", Box(0, 10, 10, 0, 1, 1), CONTAINS},
      {"straddling the region's centre", Box(0, 0, 0, 1, 1, 1), INTERSECTS},
      {"larger than the octant", Box(75, 75, 75, 80, 10, 10), INTERSECTS},
      {"touching the outer face", Box(151, 75, 75, 1, 1, 1), INTERSECTS},
      {"in the opposite octant", Box(-10, -10, -10, 1, 1, 1), DISJOINT},
      {"just past the outer face", Box(151.5f, 75, 75, 1, 1, 1), DISJOINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(octant.Contains(c.box), c.expected);
    // Ties the two queries together: a box that touches the octant at a single face counts as
    // intersecting.
    EXPECT_EQ(octant.Intersects(c.box), c.expected != DISJOINT);
  }
}

// From the corners (1, 5, -3) and (3, -1, 1), the per-axis minimum (1, -1, -3) and maximum (3, 5,
// 1) give centre (2, 2, -1) and extents (1, 3, 2). Swapping the corners changes neither.
TEST(BoundingBox, CreateFromPointsSpansTwoCornersInAnyOrder) {
  BoundingBox box;
  BoundingBox::CreateFromPoints(box, XMVectorSet(1, 5, -3, 0), XMVectorSet(3, -1, 1, 0));
  ExpectFloat3(box.Center, 2, 2, -1);
  ExpectFloat3(box.Extents, 1, 3, 2);
}

TEST(BoundingFrustum, CreateFromMatrixGivesTheSlopesAndPlaneDistances) {
  {
    SCOPED_TRACE("90 degrees, square");
    const BoundingFrustum f = SquareFrustum();
    EXPECT_NEAR(f.RightSlope, 1.0f, kTolerance);
    EXPECT_NEAR(f.LeftSlope, -1.0f, kTolerance);
    EXPECT_NEAR(f.TopSlope, 1.0f, kTolerance);
    EXPECT_NEAR(f.BottomSlope, -1.0f, kTolerance);
    EXPECT_NEAR(f.Near, 1.0f, kTolerance);
    // Far is recovered from the matrix in single precision, so it gets a looser tolerance than
    // Near.
    EXPECT_NEAR(f.Far, 100.0f, 1e-2f);
    ExpectFloat3(f.Origin, 0, 0, 0);
    // An identity orientation quaternion has w = 1.
    EXPECT_FLOAT_EQ(f.Orientation.w, 1.0f);
  }
  {
    SCOPED_TRACE("the camera's 60 degrees at 1280 by 720, near 0.01, far 200");
    BoundingFrustum f;
    BoundingFrustum::CreateFromMatrix(
        f, XMMatrixPerspectiveFovLH(1.0471979f, 1280.0f / 720.0f, 0.01f, 200.0f));
    const float tan_half = std::tan(1.0471979f / 2.0f);  // 0.57735
    EXPECT_NEAR(f.TopSlope, tan_half, kTolerance);
    EXPECT_NEAR(f.BottomSlope, -tan_half, kTolerance);
    // The aspect 1280/720 = 16/9 widens only the horizontal slopes: 0.57735 × 1.7778 ≈ 1.0264.
    EXPECT_NEAR(f.RightSlope, tan_half * 16.0f / 9.0f, kTolerance);
    EXPECT_NEAR(f.LeftSlope, -tan_half * 16.0f / 9.0f, kTolerance);
    EXPECT_NEAR(f.Near, 0.01f, 1e-5f);
    // Single precision over a depth range of 20,000 to 1 leaves about 0.2% here.
    EXPECT_NEAR(f.Far, 200.0f, 1.0f);
  }
}

TEST(BoundingFrustum, CornersRunNearThenFarFromLeftTopClockwise) {
  // Arguments after the origin and identity orientation are RightSlope 2, LeftSlope -1, TopSlope
  // 0.5, BottomSlope -0.25, Near 1 and Far 10. Each corner is its slope times the depth: at z = 1,
  // x runs -1..2 and y runs 0.5..-0.25; at z = 10, x runs -10..20 and y runs 5..-2.5.
  const BoundingFrustum f(XMFLOAT3(0, 0, 0), XMFLOAT4(0, 0, 0, 1), 2.0f, -1.0f, 0.5f, -0.25f, 1.0f,
                          10.0f);
  XMFLOAT3 corners[BoundingFrustum::CORNER_COUNT];
  f.GetCorners(corners);
  ExpectFloat3(corners[0], -1, 0.5f, 1);
  ExpectFloat3(corners[1], 2, 0.5f, 1);
  ExpectFloat3(corners[2], 2, -0.25f, 1);
  ExpectFloat3(corners[3], -1, -0.25f, 1);
  ExpectFloat3(corners[4], -10, 5, 10);
  ExpectFloat3(corners[5], 20, 5, 10);
  ExpectFloat3(corners[6], 20, -2.5f, 10);
  ExpectFloat3(corners[7], -10, -2.5f, 10);
}

TEST(BoundingFrustum, PlanesAreNormalisedAndFaceOutwards) {
  const BoundingFrustum f = SquareFrustum();
  XMVECTOR near_plane, far_plane, right, left, top, bottom;
  f.GetPlanes(&near_plane, &far_plane, &right, &left, &top, &bottom);
  const float r = 1.0f / std::sqrt(2.0f);
  // The near plane -z + 1 = 0 sits at z = 1, with its normal pointing back toward the eye. The
  // side plane x - z = 0, divided by √2, gives r ≈ 0.7071.
  ExpectPlane(near_plane, 0, 0, -1, 1);
  ExpectPlane(far_plane, 0, 0, 1, -f.Far);
  ExpectPlane(right, r, 0, -r, 0);
  ExpectPlane(left, -r, 0, -r, 0);
  ExpectPlane(top, 0, r, -r, 0);
  ExpectPlane(bottom, 0, -r, -r, 0);
}

TEST(BoundingFrustum, TransformTurnsMovesAndScales) {
  const BoundingFrustum f = SquareFrustum();
  // Turned a quarter about y (view +z becomes world +x), then moved to (10, 0, 0).
  const XMMATRIX turn_and_move = XMMatrixRotationY(XM_PIDIV2) * XMMatrixTranslation(10, 0, 0);
  BoundingFrustum moved;
  f.Transform(moved, turn_and_move);
  ExpectFloat3(moved.Origin, 10, 0, 0);
  EXPECT_NEAR(moved.Near, f.Near, kTolerance);
  EXPECT_NEAR(moved.Far, f.Far, 1e-2f);

  // Each expected corner is the untransformed corner put through the same matrix. Far corners lie
  // about 100 units out, hence the 1e-2 tolerance.
  XMFLOAT3 before[8], after[8];
  f.GetCorners(before);
  moved.GetCorners(after);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("corner " + std::to_string(i));
    XMFLOAT3 expected;
    XMStoreFloat3(&expected, XMVector3Transform(XMLoadFloat3(&before[i]), turn_and_move));
    ExpectFloat3(after[i], expected.x, expected.y, expected.z, 1e-2f);
  }
  // After the turn the view axis runs along +x from x = 10, so (60, 0, 0) is 50 units ahead. (0,
  // 0, 50) lies along the old axis and is now outside the frustum.
  EXPECT_TRUE(moved.Intersects(Box(60, 0, 0, 1, 1, 1)));
  EXPECT_FALSE(moved.Intersects(Box(0, 0, 50, 1, 1, 1)));

  BoundingFrustum doubled;
  // A uniform scale of 2 doubles Near and Far but leaves the slopes, which are ratios, unchanged.
  f.Transform(doubled, XMMatrixScaling(2, 2, 2));
  EXPECT_NEAR(doubled.Near, 2.0f, kTolerance);
  EXPECT_NEAR(doubled.Far, 2.0f * f.Far, 1e-2f);
  EXPECT_NEAR(doubled.RightSlope, 1.0f, kTolerance);
}

TEST(BoundingFrustum, IntersectsAndContainedByAgreeWithHandPlacedBoxes) {
  const BoundingFrustum f = SquareFrustum();
  XMVECTOR p[6];
  f.GetPlanes(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  // intersects is the exact test, run both ways round. by_planes is the cheaper six-plane
  // ContainedBy, which only reports DISJOINT when a single plane has the whole box outside it.
  struct Case {
    std::string name;
    BoundingBox box;
    bool intersects;
    ContainmentType by_planes;
  };
  // A box enclosing the whole frustum is not inside all six planes, so ContainedBy gives
  // INTERSECTS rather than CONTAINS.
  const Case cases[] = {
      {"on the axis inside", Box(0, 0, 50, 1, 1, 1), true, CONTAINS},
      {"behind the eye", Box(0, 0, -50, 1, 1, 1), false, DISJOINT},
      {"beyond the far plane", Box(0, 0, 150, 1, 1, 1), false, DISJOINT},
      {"across the near plane", Box(0, 0, 1, 1, 1, 1), true, INTERSECTS},
      {"off to the left", Box(-60, 0, 50, 1, 1, 1), false, DISJOINT},
      {"across the right plane", Box(50, 0, 50, 1, 1, 1), true, INTERSECTS},
      {"enclosing the whole frustum", Box(0, 0, 0, 500, 500, 500), true, INTERSECTS},
      // Straddles the right and the far plane but misses the edge between
      // them: only an edge axis separates it, the planes alone cannot.
      {"past the right far edge", Box(103, 0, 99, 2.5f, 2.5f, 2.5f), false, INTERSECTS},
  };
  // Worked example for the last case: the box spans x 100.5..105.5 and z 96.5..101.5. Being inside
  // the right plane needs z > x ≥ 100.5, which is past the far plane near z = 100, so no point of
  // the box is inside both planes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.Intersects(c.box), c.intersects);
    EXPECT_EQ(c.box.Intersects(f), c.intersects);
    EXPECT_EQ(c.box.ContainedBy(p[0], p[1], p[2], p[3], p[4], p[5]), c.by_planes);
  }
}

}  // namespace
