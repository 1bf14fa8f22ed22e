/*
 * Implements the DirectXMath box and frustum collision members. A box is axis-aligned, given by
 * Center and Extents. A frustum is kept in its own space as an origin, an orientation quaternion,
 * four side slopes at depth 1 and near and far distances. Box against frustum runs a
 * separating-axis test on the eight corners of each solid, with GetCorners and GetPlanes supplying
 * the frustum's side. CreateFromMatrix derives a frustum from a projection, and Transform moves
 * one by a matrix.
 */
#include "platform/directxmath/directx_collision.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace DirectX {
namespace {

struct Float3 {
  float x, y, z;
};

Float3 Sub(const Float3& a, const Float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3 Cross(const Float3& a, const Float3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Float3 ToFloat3(const XMFLOAT3& f) { return {f.x, f.y, f.z}; }

using Corners = std::array<Float3, 8>;

// Bit 0 of the index picks +x, bit 1 picks +y and bit 2 picks +z: corner 5 (binary 101) is Center
// + (Ex, -Ey, Ez).
Corners BoxCorners(const BoundingBox& box) {
  Corners corners;
  for (int i = 0; i < 8; ++i) {
    corners[i] = {box.Center.x + ((i & 1) ? box.Extents.x : -box.Extents.x),
                  box.Center.y + ((i & 2) ? box.Extents.y : -box.Extents.y),
                  box.Center.z + ((i & 4) ? box.Extents.z : -box.Extents.z)};
  }
  return corners;
}

Corners FrustumCorners(const BoundingFrustum& frustum) {
  XMFLOAT3 raw[BoundingFrustum::CORNER_COUNT];
  frustum.GetCorners(raw);
  Corners corners;
  // Corners 0 to 3 are the near rectangle and 4 to 7 the far one, in the same order, which the
  // edge list in Intersects relies on.
  for (int i = 0; i < 8; ++i) corners[i] = ToFloat3(raw[i]);
  return corners;
}

// True when the projections of the two point sets on the axis do not meet.
bool Separates(const Float3& axis, const Corners& a, const Corners& b) {
  float min_a = Dot(axis, a[0]), max_a = min_a;
  float min_b = Dot(axis, b[0]), max_b = min_b;
  for (int i = 1; i < 8; ++i) {
    const float pa = Dot(axis, a[i]);
    const float pb = Dot(axis, b[i]);
    min_a = std::min(min_a, pa);
    max_a = std::max(max_a, pa);
    min_b = std::min(min_b, pb);
    max_b = std::max(max_b, pb);
  }
  // Projections that only touch count as meeting, so solids that touch are not separated. The axis
  // need not be unit length, since both sets are scaled alike.
  return max_a < min_b || max_b < min_a;
}

XMVECTOR NormalizePlane(FXMVECTOR plane) {
  const float length = XMVectorGetX(XMVector3Length(plane));
  // A zero normal comes back unscaled, with no division by zero.
  if (length == 0.0f) return plane;
  return XMVectorScale(plane, 1.0f / length);
}

// The plane given in the frustum's own space, moved into the space its
// origin and orientation lie in.
XMVECTOR PlaneToWorld(FXMVECTOR plane, FXMVECTOR orientation, FXMVECTOR origin) {
  // For a point moved as q = R p + origin, the rotated normal n' with d = w - n'·origin gives the
  // same signed value as the local plane gave for p.
  const XMVECTOR normal = XMVector3Rotate(plane, orientation);
  const float d = XMVectorGetW(plane) - XMVectorGetX(XMVector3Dot(normal, origin));
  return NormalizePlane(XMVectorSetW(normal, d));
}

// The unit quaternion of a rotation matrix in the row-vector convention
// (v' = v M), the inverse of XMMatrixRotationQuaternion.
XMVECTOR QuaternionFromRotation(const float m[3][3]) {
  // Takes the branch with the largest term so that s stays away from zero: a positive trace solves
  // for w first, otherwise the largest of m00, m11 and m22 solves for x, y or z. For the identity,
  // the trace is 3, s = 4 and the result is (0, 0, 0, 1).
  const float trace = m[0][0] + m[1][1] + m[2][2];
  float x, y, z, w;
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    w = 0.25f * s;
    x = (m[1][2] - m[2][1]) / s;
    y = (m[2][0] - m[0][2]) / s;
    z = (m[0][1] - m[1][0]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
    w = (m[1][2] - m[2][1]) / s;
    x = 0.25f * s;
    y = (m[0][1] + m[1][0]) / s;
    z = (m[2][0] + m[0][2]) / s;
  } else if (m[1][1] > m[2][2]) {
    const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
    w = (m[2][0] - m[0][2]) / s;
    x = (m[0][1] + m[1][0]) / s;
    y = 0.25f * s;
    z = (m[1][2] + m[2][1]) / s;
  } else {
    const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
    w = (m[0][1] - m[1][0]) / s;
    x = (m[2][0] + m[0][2]) / s;
    y = (m[1][2] + m[2][1]) / s;
    z = 0.25f * s;
  }
  return XMQuaternionNormalize(XMVectorSet(x, y, z, w));
}

}  // namespace

// ---------------------------------------------------------------------------
// BoundingBox

ContainmentType BoundingBox::Contains(const BoundingBox& box) const noexcept {
  // The overlap test settles DISJOINT first; the face checks then use >=, so a box sharing faces
  // with this one still counts as CONTAINS.
  if (!Intersects(box)) return DISJOINT;
  const bool inside = box.Center.x - box.Extents.x >= Center.x - Extents.x &&
                      box.Center.x + box.Extents.x <= Center.x + Extents.x &&
                      box.Center.y - box.Extents.y >= Center.y - Extents.y &&
                      box.Center.y + box.Extents.y <= Center.y + Extents.y &&
                      box.Center.z - box.Extents.z >= Center.z - Extents.z &&
                      box.Center.z + box.Extents.z <= Center.z + Extents.z;
  return inside ? CONTAINS : INTERSECTS;
}

bool BoundingBox::Intersects(const BoundingBox& box) const noexcept {
  // The boxes overlap when, on every axis, their centres are no further apart than the sum of
  // their half-sizes: centres 0 and 3 with extents 1 and 2 are 3 apart, which just touches and
  // counts.
  return std::fabs(Center.x - box.Center.x) <= Extents.x + box.Extents.x &&
         std::fabs(Center.y - box.Center.y) <= Extents.y + box.Extents.y &&
         std::fabs(Center.z - box.Center.z) <= Extents.z + box.Extents.z;
}

bool BoundingBox::Intersects(const BoundingFrustum& frustum) const noexcept {
  return frustum.Intersects(*this);
}

ContainmentType XM_CALLCONV BoundingBox::ContainedBy(FXMVECTOR Plane0, FXMVECTOR Plane1,
                                                     FXMVECTOR Plane2, GXMVECTOR Plane3,
                                                     HXMVECTOR Plane4,
                                                     HXMVECTOR Plane5) const noexcept {
  const XMVECTOR planes[6] = {Plane0, Plane1, Plane2, Plane3, Plane4, Plane5};
  bool inside_all = true;
  for (const XMVECTOR& plane : planes) {
    XMFLOAT4 p;
    XMStoreFloat4(&p, plane);
    // Inside lies on the negative side of each plane, as GetPlanes makes them. distance and radius
    // are the centre's value and the box's half-size projected on the normal; both scale with the
    // normal's length, so their comparison holds without normalising. Any plane with the box
    // wholly in front gives DISJOINT; straddling any plane lowers CONTAINS to INTERSECTS.
    const float distance = p.x * Center.x + p.y * Center.y + p.z * Center.z + p.w;
    const float radius =
        std::fabs(p.x) * Extents.x + std::fabs(p.y) * Extents.y + std::fabs(p.z) * Extents.z;
    if (distance > radius) return DISJOINT;
    if (distance > -radius) inside_all = false;
  }
  return inside_all ? CONTAINS : INTERSECTS;
}

void XM_CALLCONV BoundingBox::CreateFromPoints(BoundingBox& Out, FXMVECTOR pt1,
                                               FXMVECTOR pt2) noexcept {
  // Taking min and max per component makes the result independent of the order of the points: (1,
  // 5, 0) and (3, 2, 4) give centre (2, 3.5, 2) and extents (1, 1.5, 2).
  const XMVECTOR min = XMVectorMin(pt1, pt2);
  const XMVECTOR max = XMVectorMax(pt1, pt2);
  XMStoreFloat3(&Out.Center, XMVectorScale(XMVectorAdd(min, max), 0.5f));
  XMStoreFloat3(&Out.Extents, XMVectorScale(XMVectorSubtract(max, min), 0.5f));
}

// ---------------------------------------------------------------------------
// BoundingFrustum

void XM_CALLCONV BoundingFrustum::Transform(BoundingFrustum& Out, FXMMATRIX M) const noexcept {
  XMFLOAT4X4 m;
  XMStoreFloat4x4(&m, M);
  float rotation[3][3];
  float largest_sq = 0.0f;
  // Each of the upper three rows is normalised into a row of the rotation, and the longest row's
  // length is the scale. A zero row becomes a zero rotation row.
  for (int row = 0; row < 3; ++row) {
    const float length_sq =
        m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2];
    largest_sq = std::max(largest_sq, length_sq);
    const float length = std::sqrt(length_sq);
    for (int column = 0; column < 3; ++column) {
      rotation[row][column] = length > 0.0f ? m.m[row][column] / length : 0.0f;
    }
  }
  const float scale = std::sqrt(largest_sq);

  const XMVECTOR origin = XMVector3Transform(XMLoadFloat3(&Origin), M);
  // XMQuaternionMultiply(q1, q2) rotates by q1 and then by q2, so the frustum's own orientation is
  // applied before M's rotation.
  const XMVECTOR orientation =
      XMQuaternionMultiply(XMLoadFloat4(&Orientation), QuaternionFromRotation(rotation));

  XMStoreFloat3(&Out.Origin, origin);
  XMStoreFloat4(&Out.Orientation, orientation);
  Out.RightSlope = RightSlope;
  Out.LeftSlope = LeftSlope;
  Out.TopSlope = TopSlope;
  Out.BottomSlope = BottomSlope;
  // Only the distances take the scale; the slopes are ratios and stay as they are. A uniform scale
  // of 2 turns Near 1 and Far 10 into 2 and 20.
  Out.Near = Near * scale;
  Out.Far = Far * scale;
}

void BoundingFrustum::GetCorners(XMFLOAT3* Corners) const noexcept {
  // The directions lie at depth 1, ordered left-top, right-top, right-bottom, left-bottom. Scaling
  // them by Near and Far puts each corner on its plane, with corner i + 4 straight behind corner
  // i.
  const XMVECTOR directions[4] = {
      XMVectorSet(LeftSlope, TopSlope, 1.0f, 0.0f),
      XMVectorSet(RightSlope, TopSlope, 1.0f, 0.0f),
      XMVectorSet(RightSlope, BottomSlope, 1.0f, 0.0f),
      XMVectorSet(LeftSlope, BottomSlope, 1.0f, 0.0f),
  };
  const XMVECTOR origin = XMLoadFloat3(&Origin);
  const XMVECTOR orientation = XMLoadFloat4(&Orientation);
  for (int i = 0; i < 4; ++i) {
    const XMVECTOR near_corner = XMVectorScale(directions[i], Near);
    const XMVECTOR far_corner = XMVectorScale(directions[i], Far);
    XMStoreFloat3(&Corners[i], XMVectorAdd(XMVector3Rotate(near_corner, orientation), origin));
    XMStoreFloat3(&Corners[i + 4], XMVectorAdd(XMVector3Rotate(far_corner, orientation), origin));
  }
}

bool BoundingFrustum::Intersects(const BoundingBox& box) const noexcept {
  // Separating axes of two convex solids: the face normals of each and the
  // cross products of their edge directions.
  const Corners box_corners = BoxCorners(box);
  const Corners frustum_corners = FrustumCorners(*this);

  const Float3 box_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Float3& axis : box_axes) {
    if (Separates(axis, box_corners, frustum_corners)) return false;
  }

  XMVECTOR planes[6];
  GetPlanes(&planes[0], &planes[1], &planes[2], &planes[3], &planes[4], &planes[5]);
  for (const XMVECTOR& plane : planes) {
    XMFLOAT3 normal;
    XMStoreFloat3(&normal, plane);
    if (Separates(ToFloat3(normal), box_corners, frustum_corners)) return false;
  }

  // Edge directions: the four side edges and the two directions of the near
  // and far rectangles.
  Float3 edges[6];
  // Corners i and i + 4 join along a side edge. Corner 4 to 5 runs along the top of the far
  // rectangle and 5 to 6 down its right side, which together span both directions of either
  // rectangle.
  for (int i = 0; i < 4; ++i) edges[i] = Sub(frustum_corners[i + 4], frustum_corners[i]);
  edges[4] = Sub(frustum_corners[5], frustum_corners[4]);
  edges[5] = Sub(frustum_corners[6], frustum_corners[5]);
  for (const Float3& box_axis : box_axes) {
    for (const Float3& edge : edges) {
      const Float3 axis = Cross(box_axis, edge);
      // A box axis parallel to an edge gives a zero cross product, which cannot separate and is
      // skipped.
      if (Dot(axis, axis) == 0.0f) continue;
      if (Separates(axis, box_corners, frustum_corners)) return false;
    }
  }
  // None of the 3 + 6 + 18 axes separated the solids, so they overlap.
  return true;
}

void BoundingFrustum::GetPlanes(XMVECTOR* NearPlane, XMVECTOR* FarPlane, XMVECTOR* RightPlane,
                                XMVECTOR* LeftPlane, XMVECTOR* TopPlane,
                                XMVECTOR* BottomPlane) const noexcept {
  const XMVECTOR origin = XMLoadFloat3(&Origin);
  const XMVECTOR orientation = XMLoadFloat4(&Orientation);
  auto out = [&](XMVECTOR* target, float a, float b, float c, float d) {
    if (target != nullptr) *target = PlaneToWorld(XMVectorSet(a, b, c, d), orientation, origin);
  };
  // Planes are written in the frustum's space with outward normals, so inside points give negative
  // values. The near plane -z + Near is negative beyond z = Near, and the right plane x -
  // RightSlope z is negative where x is below RightSlope z.
  out(NearPlane, 0.0f, 0.0f, -1.0f, Near);
  out(FarPlane, 0.0f, 0.0f, 1.0f, -Far);
  out(RightPlane, 1.0f, 0.0f, -RightSlope, 0.0f);
  out(LeftPlane, -1.0f, 0.0f, LeftSlope, 0.0f);
  out(TopPlane, 0.0f, 1.0f, -TopSlope, 0.0f);
  out(BottomPlane, 0.0f, -1.0f, BottomSlope, 0.0f);
}

void XM_CALLCONV BoundingFrustum::CreateFromMatrix(BoundingFrustum& Out,
                                                   FXMMATRIX Projection) noexcept {
  // The edges of clip space, taken back into view space: right, left, top
  // and bottom at depth 1, then the near and far points on the axis.
  const XMVECTOR clip_points[6] = {
      XMVectorSet(1.0f, 0.0f, 1.0f, 1.0f), XMVectorSet(-1.0f, 0.0f, 1.0f, 1.0f),
      XMVectorSet(0.0f, 1.0f, 1.0f, 1.0f), XMVectorSet(0.0f, -1.0f, 1.0f, 1.0f),
      XMVectorSet(0.0f, 0.0f, 0.0f, 1.0f), XMVectorSet(0.0f, 0.0f, 1.0f, 1.0f),
  };
  XMVECTOR determinant;
  // The projection must be invertible for the points below to be meaningful.
  const XMMATRIX inverse = XMMatrixInverse(&determinant, Projection);
  XMFLOAT4 points[6];
  for (int i = 0; i < 6; ++i)
    XMStoreFloat4(&points[i], XMVector4Transform(clip_points[i], inverse));

  Out.Origin = XMFLOAT3(0.0f, 0.0f, 0.0f);
  Out.Orientation = XMFLOAT4(0.0f, 0.0f, 0.0f, 1.0f);
  // The slopes divide x or y by z without dividing by w first, since w cancels in the ratio. Near
  // and Far are distances, so they need the division by w.
  Out.RightSlope = points[0].x / points[0].z;
  Out.LeftSlope = points[1].x / points[1].z;
  Out.TopSlope = points[2].y / points[2].z;
  Out.BottomSlope = points[3].y / points[3].z;
  Out.Near = points[4].z / points[4].w;
  Out.Far = points[5].z / points[5].w;
}

}  // namespace DirectX
