// Helpers shared by the math suites: reading lanes out of SIMD values and
// comparing them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/directxmath/directx_math.h"

namespace brisnel::testing {

using Lanes = std::array<float, 4>;

inline Lanes LanesOf(DirectX::XMVECTOR v) {
  Lanes lanes;
  _mm_storeu_ps(lanes.data(), v);
  return lanes;
}

inline Lanes RowOf(const DirectX::XMMATRIX& m, int row) { return LanesOf(m.r[row]); }

// Lane by lane within tolerance; NaN expects NaN.
inline ::testing::AssertionResult LanesNear(const Lanes& actual, const Lanes& expected,
                                            float tolerance) {
  for (size_t i = 0; i < 4; ++i) {
    bool ok = std::isnan(expected[i])
                  ? std::isnan(actual[i])
                  : actual[i] == expected[i] || std::fabs(actual[i] - expected[i]) <= tolerance;
    if (!ok) {
      return ::testing::AssertionFailure()
             << "lane " << i << ": got " << actual[i] << ", expected " << expected[i] << " (got ("
             << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3] << "))";
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MatrixNear(const DirectX::XMMATRIX& actual,
                                             const DirectX::XMMATRIX& expected, float tolerance) {
  for (int r = 0; r < 4; ++r) {
    auto row = LanesNear(RowOf(actual, r), RowOf(expected, r), tolerance);
    if (!row) return ::testing::AssertionFailure() << "row " << r << ": " << row.message();
  }
  return ::testing::AssertionSuccess();
}

// The vtable slot a pointer to a virtual member function designates. Under
// the Itanium C++ ABI such a pointer holds 1 + the byte offset of the slot.
template <typename MemberFunction>
std::ptrdiff_t VirtualSlot(MemberFunction function) {
  static_assert(sizeof(MemberFunction) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw;
  std::memcpy(&raw, &function, sizeof raw);
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace brisnel::testing
