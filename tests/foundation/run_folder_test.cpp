// What the processes of a suite's run leave behind goes when the run ends,
// also what a death test's child leaves: it ends with _exit, before anything
// it made could be removed by its owner.
#include <gtest/gtest.h>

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

// The test above as a run of its own, from empty folders made for it.
TEST(RunFolderTest, WhatARunsProcessesLeaveGoesWithTheRun) {
  std::string pattern = (fs::temp_directory_path() / "run-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path temp = root / "temp";
  const fs::path work = root / "work";
  fs::create_directory(temp);
  fs::create_directory(work);

  const std::string command =
      "cd '" + work.string() + "' && env -u " + kRunTempFolder + " -u " + kRunWorkPrefix +
      " -u TEST_TMPDIR TMPDIR='" + temp.string() + "' '" +
      fs::read_symlink("/proc/self/exe").string() +
      "' --gtest_color=no"
      " --gtest_filter=RunFolderDeathTest.AChildEndingAtOnceLeavesItsFilesInTheRunsPlaces 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), run)) > 0;) {
    output.append(buffer, n);
  }
  ASSERT_EQ(pclose(run), 0) << output;
  ASSERT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  EXPECT_TRUE(fs::is_empty(temp)) << Listing(temp);
  EXPECT_TRUE(fs::is_empty(work)) << Listing(work);
  fs::remove_all(root);
}

}  // namespace
