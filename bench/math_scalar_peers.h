// The scalar peers of the math benchmarks: what one would write without
// SIMD. Included twice by math_bench.cpp, once with the compiler's
// auto-vectorisation off (plain scalar code) and once with the build's own
// options, so no include guard. Expects PlainMatrix and PlainVector.

PlainMatrix Multiply(const PlainMatrix& a, const PlainMatrix& b) {
  // Each entry is row i of a dotted with column j of b; with a the identity, every r[i][j] equals
  // b[i][j].
  PlainMatrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
    }
  }
  return r;
}

// The adjugate by 2x2 minors times 1 / determinant.
PlainMatrix Inverse(const PlainMatrix& in) {
  const float(&m)[4][4] = in.m;
  // s0..s5 are the 2x2 determinants of rows 0 and 1 for each column pair (s0 columns 0 and 1, up
  // to s5 columns 2 and 3); c(5-k) uses rows 2 and 3 and the two columns s(k) leaves out.
  const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  // Sums the complementary minor pairs with alternating signs; for the identity only s0 and c5 are
  // nonzero, both 1, so det = 1 and r[0][0] = m[1][1] * c5 * k = 1.
  const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // det is not checked: a singular input makes k infinite and the result inf or NaN; the
  // benchmark's inputs have det of at least 0.125.
  const float k = 1.0f / det;
  PlainMatrix r;
  r.m[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * k;
  r.m[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * k;
  r.m[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * k;
  r.m[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * k;
  r.m[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * k;
  r.m[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * k;
  r.m[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * k;
  r.m[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * k;
  r.m[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * k;
  r.m[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * k;
  r.m[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * k;
  r.m[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * k;
  r.m[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * k;
  r.m[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * k;
  r.m[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * k;
  r.m[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * k;
  return r;
}

// Same contract as the engine's: zero stays zero, an infinite length gives NaN.
PlainVector Normalize(const PlainVector& v) {
  // Finite components can still overflow: x = 1e20 alone gives 1e40, past the float maximum of
  // about 3.4e38, so length_sq is infinity and the result is NaN.
  const float length_sq = v.x * v.x + v.y * v.y + v.z * v.z;
  if (length_sq == std::numeric_limits<float>::infinity()) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan, nan};
  }
  const float length = std::sqrt(length_sq);
  // Zero length returns the zero vector instead of computing 0 / 0.
  if (length == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  // w is scaled too, and a NaN component makes length NaN, which passes both checks and yields
  // NaN.
  return {v.x / length, v.y / length, v.z / length, v.w / length};
}

// Each array needs count elements; a count of zero or less does nothing.
void MultiplyBatch(const PlainMatrix* a, const PlainMatrix* b, PlainMatrix* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = Multiply(a[i], b[i]);
}

void InverseBatch(const PlainMatrix* a, PlainMatrix* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = Inverse(a[i]);
}

void NormalizeBatch(const PlainVector* v, PlainVector* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = Normalize(v[i]);
}
