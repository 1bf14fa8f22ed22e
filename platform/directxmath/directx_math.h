// The engine's stand-in for the DirectXMath vector, matrix and quaternion
// functions, over SSE2. Matrices follow the row-vector convention: a point is
// the row on the left, the translation sits in row 3, and A x B applies A first.
// Every function is IEEE-exact where its arithmetic allows (no fast-math), so
// degenerate inputs produce infinity or NaN as the engine expects.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/utilities/assert.h"

#define XM_CALLCONV

namespace DirectX {

using XMVECTOR = __m128;

// Parameter types of the calling convention; on this platform every vector
// argument goes by value and every matrix by reference.
using FXMVECTOR = const XMVECTOR;
using GXMVECTOR = const XMVECTOR;
using HXMVECTOR = const XMVECTOR;
using CXMVECTOR = const XMVECTOR&;

struct XMMATRIX;
using FXMMATRIX = const XMMATRIX&;
using CXMMATRIX = const XMMATRIX&;

constexpr float XM_PI = 3.141592654f;
constexpr float XM_2PI = 6.283185307f;
constexpr float XM_1DIVPI = 0.318309886f;
constexpr float XM_1DIV2PI = 0.159154943f;
constexpr float XM_PIDIV2 = 1.570796327f;
constexpr float XM_PIDIV4 = 0.785398163f;

constexpr float XMConvertToRadians(float fDegrees) noexcept { return fDegrees * (XM_PI / 180.0f); }
constexpr float XMConvertToDegrees(float fRadians) noexcept { return fRadians * (180.0f / XM_PI); }

struct XMFLOAT2 {
  float x;
  float y;

  XMFLOAT2() = default;
  constexpr XMFLOAT2(float _x, float _y) noexcept : x(_x), y(_y) {}
  explicit XMFLOAT2(const float* pArray) noexcept : x(pArray[0]), y(pArray[1]) {}
};

struct XMFLOAT3 {
  float x;
  float y;
  float z;

  XMFLOAT3() = default;
  constexpr XMFLOAT3(float _x, float _y, float _z) noexcept : x(_x), y(_y), z(_z) {}
  explicit XMFLOAT3(const float* pArray) noexcept : x(pArray[0]), y(pArray[1]), z(pArray[2]) {}
};

struct XMFLOAT4 {
  float x;
  float y;
  float z;
  float w;

  XMFLOAT4() = default;
  constexpr XMFLOAT4(float _x, float _y, float _z, float _w) noexcept
      : x(_x), y(_y), z(_z), w(_w) {}
  explicit XMFLOAT4(const float* pArray) noexcept
      : x(pArray[0]), y(pArray[1]), z(pArray[2]), w(pArray[3]) {}
};

// A 4x4 matrix as plain floats, row by row, for storage in records and
// constant buffers.
struct XMFLOAT4X4 {
  float m[4][4];

  XMFLOAT4X4() = default;
  constexpr XMFLOAT4X4(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                       float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                       float m32, float m33) noexcept
      : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}
  float operator()(size_t row, size_t column) const noexcept { return m[row][column]; }
  float& operator()(size_t row, size_t column) noexcept { return m[row][column]; }
};

// ---------------------------------------------------------------------------
// Lane helpers and constants

namespace detail {

inline XMVECTOR XM_CALLCONV MaskXYZ() noexcept {
  return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
}
inline XMVECTOR XM_CALLCONV Infinity() noexcept {
  return _mm_castsi128_ps(_mm_set1_epi32(0x7F800000));
}
inline XMVECTOR XM_CALLCONV QNaN() noexcept { return _mm_castsi128_ps(_mm_set1_epi32(0x7FC00000)); }
inline XMVECTOR XM_CALLCONV AbsMask() noexcept {
  return _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
}

template <int X, int Y, int Z, int W>
inline XMVECTOR XM_CALLCONV Swizzle(FXMVECTOR V) noexcept {
  return _mm_shuffle_ps(V, V, _MM_SHUFFLE(W, Z, Y, X));
}

// The normalisation shared by the three- and four-component forms: a zero
// length gives zero, an infinite squared length gives NaN in every lane.
inline XMVECTOR XM_CALLCONV NormalizeByLengthSq(FXMVECTOR V, FXMVECTOR length_sq) noexcept {
  XMVECTOR length = _mm_sqrt_ps(length_sq);
  XMVECTOR nonzero = _mm_cmpneq_ps(length, _mm_setzero_ps());
  XMVECTOR finite = _mm_cmpneq_ps(length_sq, Infinity());
  XMVECTOR result = _mm_and_ps(_mm_div_ps(V, length), nonzero);
  return _mm_or_ps(_mm_andnot_ps(finite, QNaN()), _mm_and_ps(result, finite));
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Vector construction and lanes

inline XMVECTOR XM_CALLCONV XMVectorZero() noexcept { return _mm_setzero_ps(); }
inline XMVECTOR XM_CALLCONV XMVectorSet(float x, float y, float z, float w) noexcept {
  return _mm_set_ps(w, z, y, x);
}
inline XMVECTOR XM_CALLCONV XMVectorReplicate(float value) noexcept { return _mm_set1_ps(value); }
inline XMVECTOR XM_CALLCONV XMVectorSplatOne() noexcept { return _mm_set1_ps(1.0f); }
inline XMVECTOR XM_CALLCONV XMVectorSplatX(FXMVECTOR V) noexcept {
  return detail::Swizzle<0, 0, 0, 0>(V);
}
inline XMVECTOR XM_CALLCONV XMVectorSplatY(FXMVECTOR V) noexcept {
  return detail::Swizzle<1, 1, 1, 1>(V);
}
inline XMVECTOR XM_CALLCONV XMVectorSplatZ(FXMVECTOR V) noexcept {
  return detail::Swizzle<2, 2, 2, 2>(V);
}
inline XMVECTOR XM_CALLCONV XMVectorSplatW(FXMVECTOR V) noexcept {
  return detail::Swizzle<3, 3, 3, 3>(V);
}

inline float XM_CALLCONV XMVectorGetX(FXMVECTOR V) noexcept { return _mm_cvtss_f32(V); }
inline float XM_CALLCONV XMVectorGetY(FXMVECTOR V) noexcept {
  return _mm_cvtss_f32(XMVectorSplatY(V));
}
inline float XM_CALLCONV XMVectorGetZ(FXMVECTOR V) noexcept {
  return _mm_cvtss_f32(XMVectorSplatZ(V));
}
inline float XM_CALLCONV XMVectorGetW(FXMVECTOR V) noexcept {
  return _mm_cvtss_f32(XMVectorSplatW(V));
}

namespace detail {
template <int Lane>
inline XMVECTOR XM_CALLCONV SetLane(FXMVECTOR V, float value) noexcept {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, V);
  lanes[Lane] = value;
  return _mm_load_ps(lanes);
}
}  // namespace detail

inline XMVECTOR XM_CALLCONV XMVectorSetX(FXMVECTOR V, float x) noexcept {
  return _mm_move_ss(V, _mm_set_ss(x));
}
inline XMVECTOR XM_CALLCONV XMVectorSetY(FXMVECTOR V, float y) noexcept {
  return detail::SetLane<1>(V, y);
}
inline XMVECTOR XM_CALLCONV XMVectorSetZ(FXMVECTOR V, float z) noexcept {
  return detail::SetLane<2>(V, z);
}
inline XMVECTOR XM_CALLCONV XMVectorSetW(FXMVECTOR V, float w) noexcept {
  return detail::SetLane<3>(V, w);
}

// Lanes of V1 where the control lane is clear, of V2 where it is set.
inline XMVECTOR XM_CALLCONV XMVectorSelect(FXMVECTOR V1, FXMVECTOR V2, FXMVECTOR Control) noexcept {
  return _mm_or_ps(_mm_andnot_ps(Control, V1), _mm_and_ps(V2, Control));
}

// ---------------------------------------------------------------------------
// Loads and stores

inline XMVECTOR XM_CALLCONV XMLoadFloat(const float* pSource) noexcept {
  return _mm_load_ss(pSource);
}
inline XMVECTOR XM_CALLCONV XMLoadFloat2(const XMFLOAT2* pSource) noexcept {
  return _mm_set_ps(0.0f, 0.0f, pSource->y, pSource->x);
}
inline XMVECTOR XM_CALLCONV XMLoadFloat3(const XMFLOAT3* pSource) noexcept {
  return _mm_set_ps(0.0f, pSource->z, pSource->y, pSource->x);
}
inline XMVECTOR XM_CALLCONV XMLoadFloat4(const XMFLOAT4* pSource) noexcept {
  return _mm_set_ps(pSource->w, pSource->z, pSource->y, pSource->x);
}
inline void XM_CALLCONV XMStoreFloat(float* pDestination, FXMVECTOR V) noexcept {
  _mm_store_ss(pDestination, V);
}
inline void XM_CALLCONV XMStoreFloat2(XMFLOAT2* pDestination, FXMVECTOR V) noexcept {
  pDestination->x = XMVectorGetX(V);
  pDestination->y = XMVectorGetY(V);
}
inline void XM_CALLCONV XMStoreFloat3(XMFLOAT3* pDestination, FXMVECTOR V) noexcept {
  pDestination->x = XMVectorGetX(V);
  pDestination->y = XMVectorGetY(V);
  pDestination->z = XMVectorGetZ(V);
}
inline void XM_CALLCONV XMStoreFloat4(XMFLOAT4* pDestination, FXMVECTOR V) noexcept {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, V);
  *pDestination = XMFLOAT4(lanes[0], lanes[1], lanes[2], lanes[3]);
}

// ---------------------------------------------------------------------------
// Lane-wise arithmetic

inline XMVECTOR XM_CALLCONV XMVectorAdd(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  return _mm_add_ps(V1, V2);
}
inline XMVECTOR XM_CALLCONV XMVectorSubtract(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  return _mm_sub_ps(V1, V2);
}
inline XMVECTOR XM_CALLCONV XMVectorMultiply(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  return _mm_mul_ps(V1, V2);
}
inline XMVECTOR XM_CALLCONV XMVectorDivide(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  return _mm_div_ps(V1, V2);
}
// 0 - V, so a zero lane stays +0.
inline XMVECTOR XM_CALLCONV XMVectorNegate(FXMVECTOR V) noexcept {
  return _mm_sub_ps(_mm_setzero_ps(), V);
}
inline XMVECTOR XM_CALLCONV XMVectorScale(FXMVECTOR V, float ScaleFactor) noexcept {
  return _mm_mul_ps(V, _mm_set1_ps(ScaleFactor));
}
inline XMVECTOR XM_CALLCONV XMVectorMultiplyAdd(FXMVECTOR V1, FXMVECTOR V2, FXMVECTOR V3) noexcept {
  return _mm_add_ps(_mm_mul_ps(V1, V2), V3);
}
inline XMVECTOR XM_CALLCONV XMVectorSqrt(FXMVECTOR V) noexcept { return _mm_sqrt_ps(V); }
inline XMVECTOR XM_CALLCONV XMVectorReciprocal(FXMVECTOR V) noexcept {
  return _mm_div_ps(_mm_set1_ps(1.0f), V);
}
// The processor's estimate, about 12 bits.
inline XMVECTOR XM_CALLCONV XMVectorReciprocalSqrtEst(FXMVECTOR V) noexcept {
  return _mm_rsqrt_ps(V);
}
inline XMVECTOR XM_CALLCONV XMVectorAbs(FXMVECTOR V) noexcept {
  return _mm_and_ps(V, detail::AbsMask());
}
inline XMVECTOR XM_CALLCONV XMVectorMin(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  return _mm_min_ps(V1, V2);
}
inline XMVECTOR XM_CALLCONV XMVectorMax(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  return _mm_max_ps(V1, V2);
}
inline XMVECTOR XM_CALLCONV XMVectorLerp(FXMVECTOR V0, FXMVECTOR V1, float t) noexcept {
  return _mm_add_ps(V0, _mm_mul_ps(_mm_sub_ps(V1, V0), _mm_set1_ps(t)));
}

// ---------------------------------------------------------------------------
// Three-component vectors (w is ignored on input)

inline XMVECTOR XM_CALLCONV XMVector3Dot(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  XMVECTOR products = _mm_mul_ps(V1, V2);
  XMVECTOR sum = _mm_add_ss(products, XMVectorSplatY(products));
  sum = _mm_add_ss(sum, XMVectorSplatZ(products));
  return XMVectorSplatX(sum);
}
// w of the result is 0.
inline XMVECTOR XM_CALLCONV XMVector3Cross(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  XMVECTOR left = _mm_mul_ps(detail::Swizzle<1, 2, 0, 3>(V1), detail::Swizzle<2, 0, 1, 3>(V2));
  XMVECTOR right = _mm_mul_ps(detail::Swizzle<2, 0, 1, 3>(V1), detail::Swizzle<1, 2, 0, 3>(V2));
  return _mm_and_ps(_mm_sub_ps(left, right), detail::MaskXYZ());
}
inline XMVECTOR XM_CALLCONV XMVector3LengthSq(FXMVECTOR V) noexcept { return XMVector3Dot(V, V); }
inline XMVECTOR XM_CALLCONV XMVector3Length(FXMVECTOR V) noexcept {
  return _mm_sqrt_ps(XMVector3LengthSq(V));
}
// The exact square root: the estimate is no faster here.
inline XMVECTOR XM_CALLCONV XMVector3LengthEst(FXMVECTOR V) noexcept {
  return _mm_sqrt_ps(XMVector3LengthSq(V));
}
inline XMVECTOR XM_CALLCONV XMVector3Normalize(FXMVECTOR V) noexcept {
  return detail::NormalizeByLengthSq(V, XMVector3LengthSq(V));
}
// No special cases: a zero vector gives NaN.
inline XMVECTOR XM_CALLCONV XMVector3NormalizeEst(FXMVECTOR V) noexcept {
  return _mm_mul_ps(V, _mm_rsqrt_ps(XMVector3LengthSq(V)));
}
inline bool XM_CALLCONV XMVector3Equal(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  return (_mm_movemask_ps(_mm_cmpeq_ps(V1, V2)) & 7) == 7;
}
inline bool XM_CALLCONV XMVector3NearEqual(FXMVECTOR V1, FXMVECTOR V2, FXMVECTOR Epsilon) noexcept {
  XMVECTOR delta = XMVectorAbs(_mm_sub_ps(V1, V2));
  return (_mm_movemask_ps(_mm_cmple_ps(delta, Epsilon)) & 7) == 7;
}
inline bool XM_CALLCONV XMVector3IsInfinite(FXMVECTOR V) noexcept {
  XMVECTOR infinite = _mm_cmpeq_ps(XMVectorAbs(V), detail::Infinity());
  return (_mm_movemask_ps(infinite) & 7) != 0;
}
inline bool XM_CALLCONV XMVector3IsNaN(FXMVECTOR V) noexcept {
  return (_mm_movemask_ps(_mm_cmpunord_ps(V, V)) & 7) != 0;
}

// ---------------------------------------------------------------------------
// Four-component vectors

inline XMVECTOR XM_CALLCONV XMVector4Dot(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  XMVECTOR products = _mm_mul_ps(V1, V2);
  XMVECTOR sum = _mm_add_ss(products, XMVectorSplatY(products));
  sum = _mm_add_ss(sum, XMVectorSplatZ(products));
  sum = _mm_add_ss(sum, XMVectorSplatW(products));
  return XMVectorSplatX(sum);
}
inline XMVECTOR XM_CALLCONV XMVector4LengthSq(FXMVECTOR V) noexcept { return XMVector4Dot(V, V); }
inline XMVECTOR XM_CALLCONV XMVector4Length(FXMVECTOR V) noexcept {
  return _mm_sqrt_ps(XMVector4LengthSq(V));
}
inline XMVECTOR XM_CALLCONV XMVector4LengthEst(FXMVECTOR V) noexcept {
  return _mm_sqrt_ps(XMVector4LengthSq(V));
}
inline XMVECTOR XM_CALLCONV XMVector4Normalize(FXMVECTOR V) noexcept {
  return detail::NormalizeByLengthSq(V, XMVector4LengthSq(V));
}
inline XMVECTOR XM_CALLCONV XMVector4NormalizeEst(FXMVECTOR V) noexcept {
  return _mm_mul_ps(V, _mm_rsqrt_ps(XMVector4LengthSq(V)));
}
inline bool XM_CALLCONV XMVector4Equal(FXMVECTOR V1, FXMVECTOR V2) noexcept {
  return _mm_movemask_ps(_mm_cmpeq_ps(V1, V2)) == 15;
}
inline bool XM_CALLCONV XMVector4NearEqual(FXMVECTOR V1, FXMVECTOR V2, FXMVECTOR Epsilon) noexcept {
  XMVECTOR delta = XMVectorAbs(_mm_sub_ps(V1, V2));
  return _mm_movemask_ps(_mm_cmple_ps(delta, Epsilon)) == 15;
}

// ---------------------------------------------------------------------------
// Matrices

struct alignas(16) XMMATRIX {
  XMVECTOR r[4];

  XMMATRIX() = default;
  constexpr XMMATRIX(FXMVECTOR R0, FXMVECTOR R1, FXMVECTOR R2, CXMVECTOR R3) noexcept
      : r{R0, R1, R2, R3} {}
  XMMATRIX(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
           float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
  noexcept
      : r{XMVectorSet(m00, m01, m02, m03), XMVectorSet(m10, m11, m12, m13),
          XMVectorSet(m20, m21, m22, m23), XMVectorSet(m30, m31, m32, m33)} {}
  explicit XMMATRIX(const float* pArray) noexcept
      : r{_mm_loadu_ps(pArray), _mm_loadu_ps(pArray + 4), _mm_loadu_ps(pArray + 8),
          _mm_loadu_ps(pArray + 12)} {}

  XMMATRIX operator*(FXMMATRIX M) const noexcept;
  XMMATRIX& operator*=(FXMMATRIX M) noexcept;
};

inline XMMATRIX XM_CALLCONV XMMatrixSet(float m00, float m01, float m02, float m03, float m10,
                                        float m11, float m12, float m13, float m20, float m21,
                                        float m22, float m23, float m30, float m31, float m32,
                                        float m33) noexcept {
  return XMMATRIX(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
}
inline XMMATRIX XM_CALLCONV XMMatrixIdentity() noexcept {
  return XMMATRIX(XMVectorSet(1, 0, 0, 0), XMVectorSet(0, 1, 0, 0), XMVectorSet(0, 0, 1, 0),
                  XMVectorSet(0, 0, 0, 1));
}

inline XMMATRIX XM_CALLCONV XMLoadFloat4x4(const XMFLOAT4X4* pSource) noexcept {
  return XMMATRIX(&pSource->m[0][0]);
}
inline void XM_CALLCONV XMStoreFloat4x4(XMFLOAT4X4* pDestination, FXMMATRIX M) noexcept {
  for (int i = 0; i < 4; ++i) _mm_storeu_ps(pDestination->m[i], M.r[i]);
}

// The row v times M: x*r0 + y*r1 + z*r2 + w*r3.
inline XMVECTOR XM_CALLCONV XMVector4Transform(FXMVECTOR V, FXMMATRIX M) noexcept {
  XMVECTOR result = _mm_mul_ps(XMVectorSplatW(V), M.r[3]);
  result = _mm_add_ps(_mm_mul_ps(XMVectorSplatZ(V), M.r[2]), result);
  result = _mm_add_ps(_mm_mul_ps(XMVectorSplatY(V), M.r[1]), result);
  return _mm_add_ps(_mm_mul_ps(XMVectorSplatX(V), M.r[0]), result);
}
// The row (x, y, z, 1) times M, all four lanes kept, no division by w.
inline XMVECTOR XM_CALLCONV XMVector3Transform(FXMVECTOR V, FXMMATRIX M) noexcept {
  XMVECTOR result = _mm_add_ps(_mm_mul_ps(XMVectorSplatZ(V), M.r[2]), M.r[3]);
  result = _mm_add_ps(_mm_mul_ps(XMVectorSplatY(V), M.r[1]), result);
  return _mm_add_ps(_mm_mul_ps(XMVectorSplatX(V), M.r[0]), result);
}
// The row (x, y, z, 1) times M, divided by the resulting w.
inline XMVECTOR XM_CALLCONV XMVector3TransformCoord(FXMVECTOR V, FXMMATRIX M) noexcept {
  XMVECTOR result = XMVector3Transform(V, M);
  return _mm_div_ps(result, XMVectorSplatW(result));
}
// The row (x, y, z, 0) times M: directions ignore the translation.
inline XMVECTOR XM_CALLCONV XMVector3TransformNormal(FXMVECTOR V, FXMMATRIX M) noexcept {
  XMVECTOR result = _mm_mul_ps(XMVectorSplatZ(V), M.r[2]);
  result = _mm_add_ps(_mm_mul_ps(XMVectorSplatY(V), M.r[1]), result);
  return _mm_add_ps(_mm_mul_ps(XMVectorSplatX(V), M.r[0]), result);
}

namespace detail {
// One row of a product: row x M2, as (x r0 + z r2) + (y r1 + w r3).
inline XMVECTOR XM_CALLCONV RowTimesMatrix(FXMVECTOR row, FXMMATRIX M2) noexcept {
  XMVECTOR x = _mm_mul_ps(XMVectorSplatX(row), M2.r[0]);
  XMVECTOR y = _mm_mul_ps(XMVectorSplatY(row), M2.r[1]);
  XMVECTOR z = _mm_mul_ps(XMVectorSplatZ(row), M2.r[2]);
  XMVECTOR w = _mm_mul_ps(XMVectorSplatW(row), M2.r[3]);
  return _mm_add_ps(_mm_add_ps(x, z), _mm_add_ps(y, w));
}
}  // namespace detail

inline XMMATRIX XM_CALLCONV XMMatrixMultiply(FXMMATRIX M1, CXMMATRIX M2) noexcept {
  return XMMATRIX(detail::RowTimesMatrix(M1.r[0], M2), detail::RowTimesMatrix(M1.r[1], M2),
                  detail::RowTimesMatrix(M1.r[2], M2), detail::RowTimesMatrix(M1.r[3], M2));
}
inline XMMATRIX XMMATRIX::operator*(FXMMATRIX M) const noexcept {
  return XMMatrixMultiply(*this, M);
}
inline XMMATRIX& XMMATRIX::operator*=(FXMMATRIX M) noexcept {
  *this = XMMatrixMultiply(*this, M);
  return *this;
}

inline XMMATRIX XM_CALLCONV XMMatrixTranspose(FXMMATRIX M) noexcept {
  XMMATRIX result = M;
  _MM_TRANSPOSE4_PS(result.r[0], result.r[1], result.r[2], result.r[3]);
  return result;
}

namespace detail {

// The cofactors of a matrix with rows a, b, c, d by 2x2 minors, and its
// determinant in every lane. The rows are kept without their alternating
// signs: row k of the adjugate is row k here with the sign pattern + - + -
// (rows 0 and 2) or - + - + (rows 1 and 3) applied.
struct Cofactors {
  XMVECTOR rows[4];
  XMVECTOR determinant;
};

inline XMVECTOR XM_CALLCONV SignsOdd() noexcept {
  return _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
}
inline XMVECTOR XM_CALLCONV SignsEven() noexcept {
  return _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
}

inline Cofactors XM_CALLCONV ComputeCofactors(FXMMATRIX M) noexcept {
  const XMVECTOR a = M.r[0], b = M.r[1], c = M.r[2], d = M.r[3];
  // The minors of the lower pair (c, d) and of the upper pair (a, b) side by
  // side: ca_i = (c_i, c_i, a_i, a_i), db_i = (d_i, d_i, b_i, b_i), so
  // m_ij = (cd minor of columns i, j) x2, (ab minor of columns i, j) x2.
  const XMVECTOR ca0 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(0, 0, 0, 0));
  const XMVECTOR ca1 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(1, 1, 1, 1));
  const XMVECTOR ca2 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(2, 2, 2, 2));
  const XMVECTOR ca3 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(3, 3, 3, 3));
  const XMVECTOR db0 = _mm_shuffle_ps(d, b, _MM_SHUFFLE(0, 0, 0, 0));
  const XMVECTOR db1 = _mm_shuffle_ps(d, b, _MM_SHUFFLE(1, 1, 1, 1));
  const XMVECTOR db2 = _mm_shuffle_ps(d, b, _MM_SHUFFLE(2, 2, 2, 2));
  const XMVECTOR db3 = _mm_shuffle_ps(d, b, _MM_SHUFFLE(3, 3, 3, 3));
  const XMVECTOR m01 = _mm_sub_ps(_mm_mul_ps(ca0, db1), _mm_mul_ps(db0, ca1));
  const XMVECTOR m02 = _mm_sub_ps(_mm_mul_ps(ca0, db2), _mm_mul_ps(db0, ca2));
  const XMVECTOR m03 = _mm_sub_ps(_mm_mul_ps(ca0, db3), _mm_mul_ps(db0, ca3));
  const XMVECTOR m12 = _mm_sub_ps(_mm_mul_ps(ca1, db2), _mm_mul_ps(db1, ca2));
  const XMVECTOR m13 = _mm_sub_ps(_mm_mul_ps(ca1, db3), _mm_mul_ps(db1, ca3));
  const XMVECTOR m23 = _mm_sub_ps(_mm_mul_ps(ca2, db3), _mm_mul_ps(db2, ca3));
  // p_k = (b_k, a_k, d_k, c_k): column k of the rows b, a, d, c.
  XMVECTOR p0 = b, p1 = a, p2 = d, p3 = c;
  _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
  Cofactors result;
  result.rows[0] =
      _mm_add_ps(_mm_sub_ps(_mm_mul_ps(p1, m23), _mm_mul_ps(p2, m13)), _mm_mul_ps(p3, m12));
  result.rows[1] =
      _mm_add_ps(_mm_sub_ps(_mm_mul_ps(p0, m23), _mm_mul_ps(p2, m03)), _mm_mul_ps(p3, m02));
  result.rows[2] =
      _mm_add_ps(_mm_sub_ps(_mm_mul_ps(p0, m13), _mm_mul_ps(p1, m03)), _mm_mul_ps(p3, m01));
  result.rows[3] =
      _mm_add_ps(_mm_sub_ps(_mm_mul_ps(p0, m12), _mm_mul_ps(p1, m02)), _mm_mul_ps(p2, m01));
  // Row 0 of the adjugate times column 0 of M, (a_0, b_0, c_0, d_0).
  XMVECTOR terms = _mm_mul_ps(result.rows[0], Swizzle<1, 0, 3, 2>(p0));
  terms = _mm_xor_ps(terms, SignsOdd());
  XMVECTOR pairs = _mm_add_ps(terms, Swizzle<1, 0, 3, 2>(terms));
  result.determinant = _mm_add_ps(pairs, Swizzle<2, 3, 0, 1>(pairs));
  return result;
}

}  // namespace detail

// The determinant in every lane.
inline XMVECTOR XM_CALLCONV XMMatrixDeterminant(FXMMATRIX M) noexcept {
  return detail::ComputeCofactors(M).determinant;
}

// The adjugate (the transposed cofactor matrix) times 1 / determinant. A
// singular matrix is not tested for: it gives infinite or NaN elements. The
// determinant goes to pDeterminant when it is not null.
inline XMMATRIX XM_CALLCONV XMMatrixInverse(XMVECTOR* pDeterminant, FXMMATRIX M) noexcept {
  const detail::Cofactors cofactors = detail::ComputeCofactors(M);
  if (pDeterminant != nullptr) *pDeterminant = cofactors.determinant;
  const XMVECTOR reciprocal = _mm_div_ps(_mm_set1_ps(1.0f), cofactors.determinant);
  // The adjugate's signs ride on the reciprocal.
  const XMVECTOR odd = _mm_xor_ps(reciprocal, detail::SignsOdd());
  const XMVECTOR even = _mm_xor_ps(reciprocal, detail::SignsEven());
  return XMMATRIX(_mm_mul_ps(cofactors.rows[0], odd), _mm_mul_ps(cofactors.rows[1], even),
                  _mm_mul_ps(cofactors.rows[2], odd), _mm_mul_ps(cofactors.rows[3], even));
}

inline XMMATRIX XM_CALLCONV XMMatrixTranslation(float OffsetX, float OffsetY,
                                                float OffsetZ) noexcept {
  return XMMATRIX(XMVectorSet(1, 0, 0, 0), XMVectorSet(0, 1, 0, 0), XMVectorSet(0, 0, 1, 0),
                  XMVectorSet(OffsetX, OffsetY, OffsetZ, 1));
}
inline XMMATRIX XM_CALLCONV XMMatrixTranslationFromVector(FXMVECTOR Offset) noexcept {
  return XMMATRIX(XMVectorSet(1, 0, 0, 0), XMVectorSet(0, 1, 0, 0), XMVectorSet(0, 0, 1, 0),
                  XMVectorSetW(Offset, 1.0f));
}
inline XMMATRIX XM_CALLCONV XMMatrixScaling(float ScaleX, float ScaleY, float ScaleZ) noexcept {
  return XMMATRIX(XMVectorSet(ScaleX, 0, 0, 0), XMVectorSet(0, ScaleY, 0, 0),
                  XMVectorSet(0, 0, ScaleZ, 0), XMVectorSet(0, 0, 0, 1));
}
inline XMMATRIX XM_CALLCONV XMMatrixScalingFromVector(FXMVECTOR Scale) noexcept {
  return XMMatrixScaling(XMVectorGetX(Scale), XMVectorGetY(Scale), XMVectorGetZ(Scale));
}

// Rotations about the axes; a positive angle turns y towards z, z towards x
// and x towards y respectively (left-handed, looking along the axis).
inline XMMATRIX XM_CALLCONV XMMatrixRotationX(float Angle) noexcept {
  float s = std::sin(Angle), c = std::cos(Angle);
  return XMMATRIX(XMVectorSet(1, 0, 0, 0), XMVectorSet(0, c, s, 0), XMVectorSet(0, -s, c, 0),
                  XMVectorSet(0, 0, 0, 1));
}
inline XMMATRIX XM_CALLCONV XMMatrixRotationY(float Angle) noexcept {
  float s = std::sin(Angle), c = std::cos(Angle);
  return XMMATRIX(XMVectorSet(c, 0, -s, 0), XMVectorSet(0, 1, 0, 0), XMVectorSet(s, 0, c, 0),
                  XMVectorSet(0, 0, 0, 1));
}
inline XMMATRIX XM_CALLCONV XMMatrixRotationZ(float Angle) noexcept {
  float s = std::sin(Angle), c = std::cos(Angle);
  return XMMATRIX(XMVectorSet(c, s, 0, 0), XMVectorSet(-s, c, 0, 0), XMVectorSet(0, 0, 1, 0),
                  XMVectorSet(0, 0, 0, 1));
}

// ---------------------------------------------------------------------------
// Quaternions (x, y, z vector part, w scalar part)

inline XMVECTOR XM_CALLCONV XMQuaternionIdentity() noexcept { return XMVectorSet(0, 0, 0, 1); }

// The rotation by Q1 followed by the rotation by Q2 (the Hamilton product Q2 Q1).
inline XMVECTOR XM_CALLCONV XMQuaternionMultiply(FXMVECTOR Q1, FXMVECTOR Q2) noexcept {
  // Each lane of the result is o.w*t + (o.x, o.y, o.z) against shuffled t
  // with the signs of the Hamilton product.
  const XMVECTOR t = Q1;
  XMVECTOR result = _mm_mul_ps(XMVectorSplatW(Q2), t);
  const XMVECTOR sign_x = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
  const XMVECTOR sign_y = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, INT32_MIN, 0, 0));
  const XMVECTOR sign_z = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, 0, INT32_MIN));
  // o.x * (t.w, -t.z, t.y, -t.x)
  result = _mm_add_ps(
      result, _mm_mul_ps(XMVectorSplatX(Q2), _mm_xor_ps(detail::Swizzle<3, 2, 1, 0>(t), sign_x)));
  // o.y * (t.z, t.w, -t.x, -t.y)
  result = _mm_add_ps(
      result, _mm_mul_ps(XMVectorSplatY(Q2), _mm_xor_ps(detail::Swizzle<2, 3, 0, 1>(t), sign_y)));
  // o.z * (-t.y, t.x, t.w, -t.z)
  result = _mm_add_ps(
      result, _mm_mul_ps(XMVectorSplatZ(Q2), _mm_xor_ps(detail::Swizzle<1, 0, 3, 2>(t), sign_z)));
  return result;
}
inline XMVECTOR XM_CALLCONV XMQuaternionConjugate(FXMVECTOR Q) noexcept {
  return _mm_xor_ps(Q, _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, INT32_MIN)));
}
inline XMVECTOR XM_CALLCONV XMQuaternionNormalize(FXMVECTOR Q) noexcept {
  return XMVector4Normalize(Q);
}
inline XMVECTOR XM_CALLCONV XMQuaternionLength(FXMVECTOR Q) noexcept { return XMVector4Length(Q); }

// Applies the roll about z first, then the pitch about x, then the yaw about y.
inline XMVECTOR XM_CALLCONV XMQuaternionRotationRollPitchYaw(float Pitch, float Yaw,
                                                             float Roll) noexcept {
  const float sp = std::sin(Pitch * 0.5f), cp = std::cos(Pitch * 0.5f);
  const float sy = std::sin(Yaw * 0.5f), cy = std::cos(Yaw * 0.5f);
  const float sr = std::sin(Roll * 0.5f), cr = std::cos(Roll * 0.5f);
  return XMVectorSet(sp * cy * cr + cp * sy * sr, cp * sy * cr - sp * cy * sr,
                     cp * cy * sr - sp * sy * cr, cp * cy * cr + sp * sy * sr);
}
// (pitch, yaw, roll) in x, y, z.
inline XMVECTOR XM_CALLCONV XMQuaternionRotationRollPitchYawFromVector(FXMVECTOR Angles) noexcept {
  return XMQuaternionRotationRollPitchYaw(XMVectorGetX(Angles), XMVectorGetY(Angles),
                                          XMVectorGetZ(Angles));
}
// NormalAxis must be of unit length.
inline XMVECTOR XM_CALLCONV XMQuaternionRotationNormal(FXMVECTOR NormalAxis, float Angle) noexcept {
  const float s = std::sin(Angle * 0.5f), c = std::cos(Angle * 0.5f);
  XMVECTOR axis = XMVectorSetW(NormalAxis, 1.0f);
  return _mm_mul_ps(axis, XMVectorSet(s, s, s, c));
}
inline XMVECTOR XM_CALLCONV XMQuaternionRotationAxis(FXMVECTOR Axis, float Angle) noexcept {
  BRISNEL_ASSERT(!XMVector3Equal(Axis, XMVectorZero()));
  BRISNEL_ASSERT(!XMVector3IsInfinite(Axis));
  return XMQuaternionRotationNormal(XMVector3Normalize(Axis), Angle);
}

// V rotated by Q: Q (x, y, z, 0) conjugate(Q). A Q of length other than 1 also
// scales V by the square of its length.
inline XMVECTOR XM_CALLCONV XMVector3Rotate(FXMVECTOR V, FXMVECTOR Q) noexcept {
  XMVECTOR p = _mm_and_ps(V, detail::MaskXYZ());
  XMVECTOR result = XMQuaternionMultiply(XMQuaternionConjugate(Q), p);
  return XMQuaternionMultiply(result, Q);
}
// V rotated by the inverse of the unit quaternion Q.
inline XMVECTOR XM_CALLCONV XMVector3InverseRotate(FXMVECTOR V, FXMVECTOR Q) noexcept {
  XMVECTOR p = _mm_and_ps(V, detail::MaskXYZ());
  XMVECTOR result = XMQuaternionMultiply(Q, p);
  return XMQuaternionMultiply(result, XMQuaternionConjugate(Q));
}

inline XMMATRIX XM_CALLCONV XMMatrixRotationQuaternion(FXMVECTOR Quaternion) noexcept {
  alignas(16) float q[4];
  _mm_store_ps(q, Quaternion);
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, xz = x * z, yz = y * z;
  const float xw = x * w, yw = y * w, zw = z * w;
  return XMMATRIX(XMVectorSet(1.0f - 2.0f * (yy + zz), 2.0f * (xy + zw), 2.0f * (xz - yw), 0.0f),
                  XMVectorSet(2.0f * (xy - zw), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + xw), 0.0f),
                  XMVectorSet(2.0f * (xz + yw), 2.0f * (yz - xw), 1.0f - 2.0f * (xx + yy), 0.0f),
                  XMVectorSet(0.0f, 0.0f, 0.0f, 1.0f));
}
inline XMMATRIX XM_CALLCONV XMMatrixRotationNormal(FXMVECTOR NormalAxis, float Angle) noexcept {
  return XMMatrixRotationQuaternion(XMQuaternionRotationNormal(NormalAxis, Angle));
}
inline XMMATRIX XM_CALLCONV XMMatrixRotationAxis(FXMVECTOR Axis, float Angle) noexcept {
  return XMMatrixRotationQuaternion(XMQuaternionRotationAxis(Axis, Angle));
}
inline XMMATRIX XM_CALLCONV XMMatrixRotationRollPitchYaw(float Pitch, float Yaw,
                                                         float Roll) noexcept {
  return XMMatrixRotationQuaternion(XMQuaternionRotationRollPitchYaw(Pitch, Yaw, Roll));
}
inline XMMATRIX XM_CALLCONV XMMatrixRotationRollPitchYawFromVector(FXMVECTOR Angles) noexcept {
  return XMMatrixRotationQuaternion(XMQuaternionRotationRollPitchYawFromVector(Angles));
}

// Scaling, then the rotation about RotationOrigin, then the translation.
inline XMMATRIX XM_CALLCONV XMMatrixAffineTransformation(FXMVECTOR Scaling,
                                                         FXMVECTOR RotationOrigin,
                                                         FXMVECTOR RotationQuaternion,
                                                         GXMVECTOR Translation) noexcept {
  const XMVECTOR origin = _mm_and_ps(RotationOrigin, detail::MaskXYZ());
  XMMATRIX result = XMMatrixScalingFromVector(Scaling);
  result.r[3] = _mm_sub_ps(result.r[3], origin);
  result = XMMatrixMultiply(result, XMMatrixRotationQuaternion(RotationQuaternion));
  result.r[3] = _mm_add_ps(result.r[3], origin);
  result.r[3] = _mm_add_ps(result.r[3], _mm_and_ps(Translation, detail::MaskXYZ()));
  return result;
}

// ---------------------------------------------------------------------------
// Cameras (left-handed: x right, y up, z into the screen; depth 0 to 1)

inline XMMATRIX XM_CALLCONV XMMatrixLookToLH(FXMVECTOR EyePosition, FXMVECTOR EyeDirection,
                                             FXMVECTOR UpDirection) noexcept {
  const XMVECTOR forward = XMVector3Normalize(EyeDirection);
  const XMVECTOR right = XMVector3Normalize(XMVector3Cross(UpDirection, forward));
  const XMVECTOR up = XMVector3Cross(forward, right);
  const XMVECTOR neg_eye = XMVectorNegate(EyePosition);
  XMMATRIX basis(XMVectorSetW(right, XMVectorGetX(XMVector3Dot(right, neg_eye))),
                 XMVectorSetW(up, XMVectorGetX(XMVector3Dot(up, neg_eye))),
                 XMVectorSetW(forward, XMVectorGetX(XMVector3Dot(forward, neg_eye))),
                 XMVectorSet(0, 0, 0, 1));
  return XMMatrixTranspose(basis);
}
inline XMMATRIX XM_CALLCONV XMMatrixLookAtLH(FXMVECTOR EyePosition, FXMVECTOR FocusPosition,
                                             FXMVECTOR UpDirection) noexcept {
  return XMMatrixLookToLH(EyePosition, _mm_sub_ps(FocusPosition, EyePosition), UpDirection);
}

inline XMMATRIX XM_CALLCONV XMMatrixPerspectiveFovLH(float FovAngleY, float AspectRatio,
                                                     float NearZ, float FarZ) noexcept {
  const float half = 0.5f * FovAngleY;
  const float height = std::cos(half) / std::sin(half);
  const float width = height / AspectRatio;
  const float range = FarZ / (FarZ - NearZ);
  return XMMATRIX(XMVectorSet(width, 0, 0, 0), XMVectorSet(0, height, 0, 0),
                  XMVectorSet(0, 0, range, 1), XMVectorSet(0, 0, -range * NearZ, 0));
}
inline XMMATRIX XM_CALLCONV XMMatrixOrthographicLH(float ViewWidth, float ViewHeight, float NearZ,
                                                   float FarZ) noexcept {
  const float range = 1.0f / (FarZ - NearZ);
  return XMMATRIX(XMVectorSet(2.0f / ViewWidth, 0, 0, 0), XMVectorSet(0, 2.0f / ViewHeight, 0, 0),
                  XMVectorSet(0, 0, range, 0), XMVectorSet(0, 0, -range * NearZ, 1));
}
inline XMMATRIX XM_CALLCONV XMMatrixOrthographicOffCenterLH(float ViewLeft, float ViewRight,
                                                            float ViewBottom, float ViewTop,
                                                            float NearZ, float FarZ) noexcept {
  const float width = 1.0f / (ViewRight - ViewLeft);
  const float height = 1.0f / (ViewTop - ViewBottom);
  const float range = 1.0f / (FarZ - NearZ);
  return XMMATRIX(XMVectorSet(width + width, 0, 0, 0), XMVectorSet(0, height + height, 0, 0),
                  XMVectorSet(0, 0, range, 0),
                  XMVectorSet(-(ViewLeft + ViewRight) * width, -(ViewTop + ViewBottom) * height,
                              -range * NearZ, 1));
}

}  // namespace DirectX
