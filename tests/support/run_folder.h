// What one run of a test or benchmark program writes must not outlive the
// run, also when the process that wrote it ends at once: a death test's child
// starts the program afresh by exec and ends with _exit, before any owner of
// what it made could remove it. So the run's first process keeps such things
// in places of the run's own, names them in the environment for the processes
// it starts, and removes them when it ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace brisnel::testing {

// Names the run's temporary folder, where TMPDIR points.
inline constexpr char kRunTempFolder[] = "BRISNEL_RUN_TMPDIR";
// Starts the names of what the run makes in its working directory (which
// must lie inside the game's data folder, so not in the temporary folder).
inline constexpr char kRunWorkPrefix[] = "BRISNEL_RUN_PREFIX";

// The run's temporary folder: made by the run's first process, which points
// TMPDIR (and TEST_TMPDIR, which googletest's TempDir() reads first) at it and
// removes it when it ends; taken over from the environment in the others.
class RunTempFolder {
 public:
  // The environment may change only while no other thread can read it: make
  // it first thing in main.
  RunTempFolder() {
    if (const char* inherited = std::getenv(kRunTempFolder);
        inherited != nullptr && *inherited != '\0') {
      path_ = inherited;
      return;
    }
    std::string pattern = (StartFolder() / "brisnel-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(("cannot make a temporary folder for the run: " + pattern).c_str());
      return;
    }
    std::error_code error;
    path_ = std::filesystem::absolute(pattern, error);
    owner_ = getpid();
    setenv(kRunTempFolder, path_.c_str(), 1);
    setenv("TMPDIR", path_.c_str(), 1);
    setenv("TEST_TMPDIR", path_.c_str(), 1);
  }
  // Only in the process that made it: a child that calls exit() must not take
  // its parent's folder away.
  ~RunTempFolder() {
    if (owned()) Remove(path_);
  }
  RunTempFolder(const RunTempFolder&) = delete;
  RunTempFolder& operator=(const RunTempFolder&) = delete;

  // Empty when no folder could be made.
  const std::filesystem::path& path() const { return path_; }
  bool owned() const { return owner_ == getpid(); }

  // Removes a folder and what is in it, also what a test took its owner's
  // rights from.
  static void Remove(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (!error) return;
    GrantOwner(path);
    std::filesystem::remove_all(path, error);
    if (error) {
      std::fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), error.message().c_str());
    }
  }

 private:
  static std::filesystem::path StartFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
  }

  static void GrantOwner(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) GrantOwner(it->path());
    }
  }

  std::filesystem::path path_;
  pid_t owner_ = -1;
};

}  // namespace brisnel::testing
