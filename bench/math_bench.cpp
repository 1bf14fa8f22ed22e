// The math values against plain scalar C++ doing the same work on the same
// data, timed side by side in every iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/math/mat44.h"
#include "core/math/quaternion.h"
#include "core/math/vector3.h"

namespace {

using brisnel::Mat44;
using brisnel::Quaternion;
using brisnel::Vector3;
using Clock = std::chrono::steady_clock;

// Items per batch: each timed call handles 1024 matrices or vectors, and the per-item counters
// divide by iterations times this.
constexpr int kBatch = 1024;

// ---------------------------------------------------------------------------
// The scalar peers

struct PlainMatrix {
  // Row-major, m[row][column], in the element order XMFLOAT4X4 stores, so the peers read the
  // engine's 16 floats unchanged.
  float m[4][4];
};

struct PlainVector {
  // w is carried along; the vector benchmark sets it to 0, and Normalize divides it with x, y and
  // z.
  float x, y, z, w;
};

// Strictly scalar: GCC would otherwise turn the peers into SIMD code of its own.
namespace scalar {
#pragma GCC push_options
#pragma GCC optimize("no-tree-vectorize")
#include "bench/math_scalar_peers.h"
#pragma GCC pop_options
}  // namespace scalar

// The same source as the compiler vectorises it at the build's options.
namespace autovectorized {
#include "bench/math_scalar_peers.h"
}  // namespace autovectorized

// ---------------------------------------------------------------------------
// Data

std::vector<Mat44> RandomTransforms(unsigned seed) {
  // A fixed seed gives each benchmark the same data on every run.
  std::mt19937 random(seed);
  // Scales stay between 0.5 and 2 per axis, so every matrix is invertible: its determinant is the
  // product of the three scales, at least 0.5^3 = 0.125.
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f), offset(-50.0f, 50.0f),
      scale(0.5f, 2.0f);
  std::vector<Mat44> matrices;
  for (int i = 0; i < kBatch; ++i) {
    // Scale, then rotation about the zero origin, then translation; the rotation is a quaternion
    // built from three values drawn from angle.
    matrices.emplace_back(DirectX::XMMatrixAffineTransformation(
        DirectX::XMVectorSet(scale(random), scale(random), scale(random), 0),
        DirectX::XMVectorZero(),
        Quaternion(Vector3(angle(random), angle(random), angle(random))).GetXMVECTOR(),
        DirectX::XMVectorSet(offset(random), offset(random), offset(random), 0)));
  }
  return matrices;
}

// Stores each engine matrix through XMFLOAT4X4 and copies it element by element, so both sides
// start from identical values.
std::vector<PlainMatrix> ToPlain(const std::vector<Mat44>& matrices) {
  std::vector<PlainMatrix> plain(matrices.size());
  for (size_t i = 0; i < matrices.size(); ++i) {
    DirectX::XMFLOAT4X4 stored;
    DirectX::XMStoreFloat4x4(&stored, matrices[i].GetXMMATRIX());
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) plain[i].m[r][c] = stored.m[r][c];
    }
  }
  return plain;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times the engine batch and both peers in every iteration. The iteration
// time is the engine's; "speedup" is plain scalar time / engine time and
// "speedup_autovec" the same against the compiler-vectorised peer.
template <typename Engine, typename Scalar, typename Autovectorized>
void RunAgainstPeers(benchmark::State& state, Engine engine, Scalar scalar,
                     Autovectorized autovectorized) {
  // Summed over all iterations and turned into per-item nanoseconds after the loop.
  double engine_seconds = 0, scalar_seconds = 0, autovectorized_seconds = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    engine();
    // Forces pending stores to memory before the clock is read, so each call's writes fall inside
    // its own interval.
    benchmark::ClobberMemory();
    Clock::time_point t1 = Clock::now();
    scalar();
    benchmark::ClobberMemory();
    Clock::time_point t2 = Clock::now();
    autovectorized();
    benchmark::ClobberMemory();
    Clock::time_point t3 = Clock::now();
    engine_seconds += Seconds(t1 - t0);
    scalar_seconds += Seconds(t2 - t1);
    autovectorized_seconds += Seconds(t3 - t2);
    // Only the engine's interval becomes the iteration time (the benchmarks use UseManualTime);
    // the peers feed only the counters.
    state.SetIterationTime(Seconds(t1 - t0));
  }
  // Example: 2000 iterations of 1024 items give 2,048,000 operations, and 4 ms of engine time then
  // reads as about 1.95 ns each.
  const double operations = static_cast<double>(state.iterations()) * kBatch;
  state.SetItemsProcessed(static_cast<int64_t>(operations));
  state.counters["engine_ns"] = engine_seconds * 1e9 / operations;
  state.counters["scalar_ns"] = scalar_seconds * 1e9 / operations;
  state.counters["autovec_ns"] = autovectorized_seconds * 1e9 / operations;
  // With a zero engine total the two speedup counters are not set at all.
  if (engine_seconds > 0) {
    state.counters["speedup"] = scalar_seconds / engine_seconds;
    state.counters["speedup_autovec"] = autovectorized_seconds / engine_seconds;
  }
}

void BM_Mat44Multiply(benchmark::State& state) {
  // Different seeds, so a[i] and b[i] are different transforms.
  const std::vector<Mat44> a = RandomTransforms(1), b = RandomTransforms(2);
  const std::vector<PlainMatrix> pa = ToPlain(a), pb = ToPlain(b);
  // Outputs are allocated before timing starts; both peers write plain_out, each overwriting the
  // other's results.
  std::vector<Mat44> out(kBatch);
  std::vector<PlainMatrix> plain_out(kBatch);
  RunAgainstPeers(
      state,
      [&] {
        for (int i = 0; i < kBatch; ++i) out[i] = a[i] * b[i];
        // Marks the output as used, so the loop is not dropped as dead code.
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        scalar::MultiplyBatch(pa.data(), pb.data(), plain_out.data(), kBatch);
        benchmark::DoNotOptimize(plain_out.data());
      },
      [&] {
        autovectorized::MultiplyBatch(pa.data(), pb.data(), plain_out.data(), kBatch);
        benchmark::DoNotOptimize(plain_out.data());
      });
}
BENCHMARK(BM_Mat44Multiply)->UseManualTime();

void BM_Mat44Inverse(benchmark::State& state) {
  const std::vector<Mat44> a = RandomTransforms(3);
  const std::vector<PlainMatrix> pa = ToPlain(a);
  std::vector<Mat44> out(kBatch);
  std::vector<PlainMatrix> plain_out(kBatch);
  RunAgainstPeers(
      state,
      [&] {
        for (int i = 0; i < kBatch; ++i) out[i] = a[i].Inverse();
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        scalar::InverseBatch(pa.data(), plain_out.data(), kBatch);
        benchmark::DoNotOptimize(plain_out.data());
      },
      [&] {
        autovectorized::InverseBatch(pa.data(), plain_out.data(), kBatch);
        benchmark::DoNotOptimize(plain_out.data());
      });
}
BENCHMARK(BM_Mat44Inverse)->UseManualTime();

void BM_Vector3Normalize(benchmark::State& state) {
  std::mt19937 random(4);
  // The exact zero vector is practically never drawn, so the general path of Normalize is what
  // gets timed.
  std::uniform_real_distribution<float> component(-100.0f, 100.0f);
  std::vector<Vector3> v;
  std::vector<PlainVector> pv;
  for (int i = 0; i < kBatch; ++i) {
    float x = component(random), y = component(random), z = component(random);
    v.emplace_back(x, y, z);
    // The same three components go to both sides, with w = 0 on the plain side.
    pv.push_back({x, y, z, 0.0f});
  }
  std::vector<Vector3> out(kBatch);
  std::vector<PlainVector> plain_out(kBatch);
  RunAgainstPeers(
      state,
      [&] {
        for (int i = 0; i < kBatch; ++i) out[i] = v[i].Normalize();
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        scalar::NormalizeBatch(pv.data(), plain_out.data(), kBatch);
        benchmark::DoNotOptimize(plain_out.data());
      },
      [&] {
        autovectorized::NormalizeBatch(pv.data(), plain_out.data(), kBatch);
        benchmark::DoNotOptimize(plain_out.data());
      });
}
BENCHMARK(BM_Vector3Normalize)->UseManualTime();

}  // namespace
