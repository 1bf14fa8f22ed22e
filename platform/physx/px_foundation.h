// The physics library's plain value types: its vectors, quaternion and the
// double-precision position its character controllers report.
#pragma once

namespace physx {

using PxReal = float;
using PxExtended = double;

struct PxVec3 {
  PxReal x = 0.0f;
  PxReal y = 0.0f;
  PxReal z = 0.0f;

  PxVec3() = default;
  constexpr PxVec3(PxReal nx, PxReal ny, PxReal nz) : x(nx), y(ny), z(nz) {}
};

struct PxQuat {
  PxReal x = 0.0f;
  PxReal y = 0.0f;
  PxReal z = 0.0f;
  PxReal w = 1.0f;

  PxQuat() = default;
  constexpr PxQuat(PxReal nx, PxReal ny, PxReal nz, PxReal nw) : x(nx), y(ny), z(nz), w(nw) {}
};

struct PxExtendedVec3 {
  PxExtended x = 0.0;
  PxExtended y = 0.0;
  PxExtended z = 0.0;

  PxExtendedVec3() = default;
  constexpr PxExtendedVec3(PxExtended nx, PxExtended ny, PxExtended nz) : x(nx), y(ny), z(nz) {}
};

}  // namespace physx
