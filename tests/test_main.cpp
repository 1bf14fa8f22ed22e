// The entry of every test suite. Death tests run in the "threadsafe" style:
// the child starts the suite afresh by exec instead of forking a process that
// already holds other threads (the CPU Vulkan driver's, the sound mixer's),
// whose locks the fork may catch held. A command-line flag still overrides.
//
// Such a child ends with _exit, or as the code under test ends the process,
// so what it makes is never removed by its owner: the run keeps such things
// in places of its own, which go when the run ends. Googletest 1.12 keeps a
// captured stream in /tmp whatever TMPDIR says, and removes it only when the
// capture is read back: a child that ends the process must not capture.
//
// A death test's child is ended on purpose, so it dumps no core: with core
// dumps on, it would leave one in the working folder of every passing run.
// A test that crashes by fault still dumps its core.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/d3d12/process_start.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;
using brisnel::testing::RunTempFolder;

// What the run makes in the working directory, its names starting with the
// run's prefix; the whole of it goes when the run ends.
class RunWorkEntries {
 public:
  RunWorkEntries() {
    if (std::getenv(brisnel::testing::kRunWorkPrefix) != nullptr) return;
    folder_ = fs::current_path();
    prefix_ = "brisnel-run-" + std::to_string(getpid()) + "-";
    setenv(brisnel::testing::kRunWorkPrefix, prefix_.c_str(), 1);
    owner_ = getpid();
  }
  ~RunWorkEntries() {
    if (owner_ != getpid()) return;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().rfind(prefix_, 0) == 0) RunTempFolder::Remove(it->path());
    }
  }
  RunWorkEntries(const RunWorkEntries&) = delete;
  RunWorkEntries& operator=(const RunWorkEntries&) = delete;

 private:
  fs::path folder_;
  std::string prefix_;
  pid_t owner_ = -1;
};

bool IsDeathTestChild(int argc, char** argv) {
  constexpr char kChildFlag[] = "--gtest_internal_run_death_test=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kChildFlag, sizeof(kChildFlag) - 1) == 0) return true;
  }
  return false;
}

// The places of one run, made before any thread starts.
struct SuiteRun {
  RunTempFolder temp;
  RunWorkEntries work;
};

}  // namespace

int main(int argc, char** argv) {
  if (IsDeathTestChild(argc, argv)) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  d3d12::SettleDeviceSelection();
  // Static, so that exit() in this process clears up too.
  static const SuiteRun run;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
