// The benchmark program's entry: runs the benchmarks as Google Benchmark's
// own entry does, then prints each registered pair's ratio of wall times.
// The models the benchmarks generate go to a temporary folder of the run's
// own, removed when it ends.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/peers.h"
#include "platform/d3d12/process_start.h"
#include "tests/support/run_folder.h"

namespace bench {
namespace {

std::vector<std::pair<std::string, std::string>>& Peers() {
  static std::vector<std::pair<std::string, std::string>> peers;
  return peers;
}

// The console output, keeping each benchmark's wall time per iteration (in
// seconds, one entry per repetition).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0) continue;
      times_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                   static_cast<double>(run.iterations));
    }
  }

  void Finalize() override {
    bool header = false;
    for (const auto& [subject, peer] : Peers()) {
      auto s = times_.find(subject);
      auto p = times_.find(peer);
      if (s == times_.end() || p == times_.end()) continue;
      if (!header) {
        std::printf("\nWall time per iteration against the peer (subject / peer):\n");
        header = true;
      }
      std::printf("  %s / %s:", subject.c_str(), peer.c_str());
      const std::size_t n = std::min(s->second.size(), p->second.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (p->second[i] > 0.0) std::printf(" %.2fx", s->second[i] / p->second[i]);
      }
      std::printf("\n");
    }
    std::fflush(stdout);
    ConsoleReporter::Finalize();
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int AddPeer(const char* subject, const char* peer) {
  Peers().emplace_back(subject, peer);
  return 0;
}

}  // namespace bench

int main(int argc, char** argv) {
  d3d12::SettleDeviceSelection();
  // Static, so that exit() removes it too.
  static const brisnel::testing::RunTempFolder temp;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
