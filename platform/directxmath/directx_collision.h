// The engine's stand-in for the DirectXCollision bounding volumes: the
// axis-aligned box, the sphere and the view frustum, with the containment and
// intersection tests that the octree, the camera and the debug volumes use.
// Planes are (a, b, c, d) with a unit normal pointing out of the volume they
// bound: a point p is outside when a p.x + b p.y + c p.z + d > 0.
#pragma once

#include <cstddef>

#include "platform/directxmath/directx_math.h"

namespace DirectX {

enum ContainmentType {
  DISJOINT = 0,
  INTERSECTS = 1,
  CONTAINS = 2,
};

struct BoundingFrustum;

struct BoundingSphere {
  XMFLOAT3 Center;
  float Radius;

  BoundingSphere() noexcept : Center(0.0f, 0.0f, 0.0f), Radius(1.0f) {}
  constexpr BoundingSphere(const XMFLOAT3& center, float radius) noexcept
      : Center(center), Radius(radius) {}
};

struct BoundingBox {
  XMFLOAT3 Center;
  XMFLOAT3 Extents;  // half the edge lengths, never negative

  BoundingBox() noexcept : Center(0.0f, 0.0f, 0.0f), Extents(1.0f, 1.0f, 1.0f) {}
  constexpr BoundingBox(const XMFLOAT3& center, const XMFLOAT3& extents) noexcept
      : Center(center), Extents(extents) {}

  // CONTAINS when the box lies inside this one (touching faces included),
  // DISJOINT when they share no point, INTERSECTS otherwise.
  ContainmentType Contains(const BoundingBox& box) const noexcept;
  // Boxes that only touch intersect.
  bool Intersects(const BoundingBox& box) const noexcept;
  bool Intersects(const BoundingFrustum& frustum) const noexcept;

  // The box against the convex volume the six planes bound.
  ContainmentType XM_CALLCONV ContainedBy(FXMVECTOR Plane0, FXMVECTOR Plane1, FXMVECTOR Plane2,
                                          GXMVECTOR Plane3, HXMVECTOR Plane4,
                                          HXMVECTOR Plane5) const noexcept;

  // The box spanning two opposite corners, in any order.
  static void XM_CALLCONV CreateFromPoints(BoundingBox& Out, FXMVECTOR pt1, FXMVECTOR pt2) noexcept;
};

// A view frustum: from Origin, looking down +z of its Orientation (a unit
// quaternion), bounded by x = slope z and y = slope z and by z = Near and
// z = Far in its own space.
struct BoundingFrustum {
  static constexpr std::size_t CORNER_COUNT = 8;

  XMFLOAT3 Origin;
  XMFLOAT4 Orientation;
  float RightSlope;
  float LeftSlope;
  float TopSlope;
  float BottomSlope;
  float Near;
  float Far;

  BoundingFrustum() noexcept
      : Origin(0.0f, 0.0f, 0.0f),
        Orientation(0.0f, 0.0f, 0.0f, 1.0f),
        RightSlope(1.0f),
        LeftSlope(-1.0f),
        TopSlope(1.0f),
        BottomSlope(-1.0f),
        Near(0.0f),
        Far(1.0f) {}
  constexpr BoundingFrustum(const XMFLOAT3& origin, const XMFLOAT4& orientation, float right,
                            float left, float top, float bottom, float near_plane,
                            float far_plane) noexcept
      : Origin(origin),
        Orientation(orientation),
        RightSlope(right),
        LeftSlope(left),
        TopSlope(top),
        BottomSlope(bottom),
        Near(near_plane),
        Far(far_plane) {}
  explicit BoundingFrustum(CXMMATRIX Projection) noexcept { CreateFromMatrix(*this, Projection); }

  // This frustum moved by a rotation, a uniform scale (the largest of the
  // matrix's row lengths) and a translation taken from M.
  void XM_CALLCONV Transform(BoundingFrustum& Out, FXMMATRIX M) const noexcept;

  // Near-plane corners left-top, right-top, right-bottom, left-bottom, then
  // the far-plane corners in the same order.
  void GetCorners(XMFLOAT3* Corners) const noexcept;

  // Touching counts as intersecting.
  bool Intersects(const BoundingBox& box) const noexcept;

  // The six bounding planes, normalised, normals pointing outwards.
  void GetPlanes(XMVECTOR* NearPlane, XMVECTOR* FarPlane, XMVECTOR* RightPlane, XMVECTOR* LeftPlane,
                 XMVECTOR* TopPlane, XMVECTOR* BottomPlane) const noexcept;

  // The view-space frustum of a left-handed projection (depth 0 to 1).
  static void XM_CALLCONV CreateFromMatrix(BoundingFrustum& Out, FXMMATRIX Projection) noexcept;
};

}  // namespace DirectX
