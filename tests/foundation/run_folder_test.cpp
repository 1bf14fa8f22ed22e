// What the processes of a suite's run leave behind goes when the run ends,
// also what a death test's child leaves: it ends with _exit, before anything
// it made could be removed by its owner. Nor does the child dump a core.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;
using brisnel::testing::kRunTempFolder;
using brisnel::testing::kRunWorkPrefix;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

std::string Listing(const fs::path& folder) {
  std::string listing;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    listing += entry.path().string() + "\n";
  }
  return listing;
}

TEST(RunFolderDeathTest, AChildEndingAtOnceLeavesItsFilesInTheRunsPlaces) {
  const fs::path temp = FromEnvironment(kRunTempFolder);
  const std::string prefix = FromEnvironment(kRunWorkPrefix);
  ASSERT_FALSE(temp.empty());
  ASSERT_FALSE(prefix.empty());
  EXPECT_EQ(fs::temp_directory_path(), temp);
  EXPECT_EQ(::testing::TempDir(), temp.string() + "/");

  EXPECT_EXIT(
      {
        std::ofstream(fs::temp_directory_path() / "left_by_the_child") << "temporary";
        std::ofstream(FromEnvironment(kRunWorkPrefix) + "left_by_the_child") << "working";
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(temp / "left_by_the_child"), "temporary");
  EXPECT_EQ(ReadFile(prefix + "left_by_the_child"), "working");
}

// Run by the test below, where core dumps are on.
TEST(RunFolderDeathTest, AChildAbortedOnPurpose) { EXPECT_DEATH(std::abort(), ""); }

// Empty temporary and working folders for a run of this suite of its own.
class RunFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    temp_ = root_ / "temp";
    work_ = root_ / "work";
    fs::create_directory(temp_);
    fs::create_directory(work_);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Runs a shell command in the working folder; its exit status and what it
  // printed.
  int Shell(const std::string& command, std::string* output) {
    FILE* run = popen(("cd '" + work_.string() + "' && " + command + " 2>&1").c_str(), "r");
    if (run == nullptr) return -1;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), run)) > 0;) {
      output->append(buffer, n);
    }
    return pclose(run);
  }

  // Runs one test of this suite as a run of its own in the folders, after
  // the shell command `before`.
  void RunOne(const std::string& test, const std::string& before = "true") {
    std::string output;
    const int status = Shell(before + " && env -u " + kRunTempFolder + " -u " + kRunWorkPrefix +
                                 " -u TEST_TMPDIR TMPDIR='" + temp_.string() + "' '" +
                                 fs::read_symlink("/proc/self/exe").string() +
                                 "' --gtest_color=no --gtest_filter=" + test,
                             &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  }

  fs::path root_;
  fs::path temp_;
  fs::path work_;
};

// The first test above as a run of its own.
TEST_F(RunFolderTest, WhatARunsProcessesLeaveGoesWithTheRun) {
  RunOne("RunFolderDeathTest.AChildEndingAtOnceLeavesItsFilesInTheRunsPlaces");
  EXPECT_TRUE(fs::is_empty(temp_)) << Listing(temp_);
  EXPECT_TRUE(fs::is_empty(work_)) << Listing(work_);
}

// With the core limit raised as far as it goes, a process that aborts in the
// working folder leaves its core there, but a death test's child, aborted on
// purpose, does not.
TEST_F(RunFolderTest, AChildAbortedOnPurposeDumpsNoCoreWhereCoreDumpsAreOn) {
  const std::string core_dumps_on = "ulimit -c \"$(ulimit -Hc)\"";
  std::string output;
  Shell(core_dumps_on + " && sh -c 'kill -ABRT $$'", &output);
  if (fs::is_empty(work_)) {
    // A hard limit of 0, or cores that go elsewhere (a pattern with a path
    // or a pipe to a collector).
    rlimit limit = {};
    getrlimit(RLIMIT_CORE, &limit);
    std::ifstream pattern("/proc/sys/kernel/core_pattern");
    GTEST_SKIP() << "an aborted process leaves no core in its working folder here (hard core "
                    "limit "
                 << limit.rlim_max << ", core pattern " << pattern.rdbuf() << ")";
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(work_)) fs::remove_all(entry);

  RunOne("RunFolderDeathTest.AChildAbortedOnPurpose", core_dumps_on);
  EXPECT_TRUE(fs::is_empty(temp_)) << Listing(temp_);
  EXPECT_TRUE(fs::is_empty(work_)) << Listing(work_);
}

}  // namespace
