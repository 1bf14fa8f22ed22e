// Pairs a benchmark with its peer. After the run the program prints, for
// each pair that ran, the ratio of their wall times per iteration: the
// figure that counts, since both ran on the same machine in the same run.
#pragma once

namespace bench {

// Registers the pair (benchmark function names); returns a dummy for
// static registration.
int AddPeer(const char* subject, const char* peer);

}  // namespace bench

#define BRISNEL_BENCH_CONCAT_INNER(a, b) a##b
#define BRISNEL_BENCH_CONCAT(a, b) BRISNEL_BENCH_CONCAT_INNER(a, b)
#define BENCHMARK_PEER(subject, peer)                                                  \
  [[maybe_unused]] static const int BRISNEL_BENCH_CONCAT(bench_peer_, __LINE__) = \
      ::bench::AddPeer(#subject, #peer)
