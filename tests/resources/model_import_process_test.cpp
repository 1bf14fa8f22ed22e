#include "core/resources/model_import_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "core/resources/model_import.h"
#include "tests/resources/fake_importer_model.h"
#include "tests/resources/imported_model_equality.h"
#include "tests/resources/resource_fixtures.h"

namespace {

using brisnel::ImportedModel;
using brisnel::ModelImporterOptions;
using brisnel::RunModelImporter;
using brisnel::testing::ExpectSameModel;
using brisnel::testing::ScratchFolder;

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// True when the test process has no child, running or waiting to be reaped,
// whatever signal it ends with.
bool NoChildLeft() {
  siginfo_t info;
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | __WALL) < 0 && errno == ECHILD;
}

// The most the game's resident memory may grow by for an import of this
// limit, in KiB. Under AddressSanitizer every byte the game touches has an
// eighth of a byte of shadow, and every heap block redzones beside it: a
// quarter more in all.
std::uint64_t GrowthBoundKib(std::uint64_t memory_mib) {
#ifdef BRISNEL_ADDRESS_SANITIZER
  return memory_mib * 1024 * 5 / 4;
#else
  return memory_mib * 1024;
#endif
}

std::string FakeImporter() { return brisnel::ProgramBesideExecutable("brisnel_fake_importer"); }

// What the decoder says of bytes the stand-in writes.
std::string DecoderProblem(const std::string& bytes) {
  ImportedModel model;
  std::string text;
  EXPECT_EQ(brisnel::DecodeImportedModel(bytes, std::uint64_t{1} << 30, &model, &text),
            brisnel::DecodeResult::kInvalid);
  return text;
}

// The stand-in does what the model path says (tests/resources/fake_importer.cpp);
// each way it can end gives exactly one message, no process or descriptor is
// left behind, and the game's peak memory grows by less than the importer's
// limit, however large or lying its result (the storms are sized so that the
// game's budget runs out as late as it can).
TEST(ModelImportProcessTest, EachWayTheImporterEndsHasItsMessage) {
  const std::string valid = brisnel::EncodeImportedModel(brisnel::testing::FakeImporterModel());
  std::string lie = valid;
  const std::uint32_t meshes = 0x7fffffff;
  std::memcpy(lie.data() + 20, &meshes, sizeof(meshes));
  auto failed = [](const std::string& path, const std::string& why) {
    return "Couldn't import model \"" + path + "\": " + why;
  };
  const struct {
    std::string path;
    std::uint64_t memory_mib;
    std::uint32_t seconds;
    std::string error;
  } cases[] = {
      {"segv", 0, 0, failed("segv", "the importer crashed (signal 11)")},
      {"stack-overflow", 0, 0, failed("stack-overflow", "the importer crashed (signal 11)")},
      {"abort", 0, 0, failed("abort", "the importer crashed (signal 6)")},
      {"allocate", 256, 0, failed("allocate", "the importer needed more than 256 MiB")},
      // It sleeps for ever: only the message is checked, not how long it took.
      {"sleep", 0, 1, failed("sleep", "the importer took longer than 1 s")},
      {"oversized", 256, 0, failed("oversized", "the importer's result is larger than 256 MiB")},
      {"path-storm", 256, 0, failed("path-storm", "the importer's result is larger than 256 MiB")},
      {"empty-path-storm", 256, 0,
       failed("empty-path-storm", "the importer's result is larger than 256 MiB")},
      {"mesh-storm", 256, 0, failed("mesh-storm", "the importer's result is larger than 256 MiB")},
      // It declares more than the game would hold with the model it makes.
      {"header-only", 256, 0,
       failed("header-only", "the importer's result is larger than 256 MiB")},
      {"cut-short", 0, 0,
       failed("cut-short", "the importer exited with status 0 with an invalid result (" +
                               DecoderProblem(valid.substr(0, valid.size() / 2)) + ")")},
      {"lie", 0, 0,
       failed("lie", "the importer exited with status 0 with an invalid result (" +
                         DecoderProblem(lie) + ")")},
      {"no-result", 0, 0,
       failed("no-result", "the importer exited with status 0 without a result")},
      {"exit-3", 0, 0, failed("exit-3", "the importer exited with status 3 without a result")},
      {"valid-exit-5", 0, 0,
       failed("valid-exit-5", "the importer exited with status 5 after writing its result")},
      // The importer's own message goes on as it is.
      {"failure", 0, 0, "Couldn't import model \"failure\": the fake says no"},
      {"valid", 0, 0, ""},
  };
  ASSERT_TRUE(std::filesystem::exists(FakeImporter())) << FakeImporter();
  for (const auto& c : cases) {
    ModelImporterOptions options;
    options.program = FakeImporter();
    if (c.memory_mib != 0) options.memory_mib = c.memory_mib;
    if (c.seconds != 0) options.seconds = c.seconds;
    const int descriptors = OpenDescriptors();
    ImportedModel model;
    std::string error = "stale";
    bool imported = false;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::uint64_t resident_before = brisnel::testing::ResidentKib();
    brisnel::testing::ResetPeakResident();
    imported = RunModelImporter(c.path, options, &model, &error);
    const std::uint64_t peak = brisnel::testing::PeakResidentKib();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_LT(peak - std::min(peak, resident_before), GrowthBoundKib(options.memory_mib))
        << c.path << ": KiB";

    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(imported, c.error.empty()) << c.path;
    EXPECT_TRUE(NoChildLeft()) << c.path;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.path;
    if (c.error.empty()) {
      ExpectSameModel(model, brisnel::testing::FakeImporterModel());
      // The importer's lines reach the game's own outputs.
      EXPECT_NE(out.find("DEBUG LOG: the fake importer's standard output\n"), std::string::npos);
      EXPECT_NE(err.find("the fake importer's standard error\n"), std::string::npos);
    } else {
      EXPECT_TRUE(model.meshes.empty() && model.nodes.empty()) << c.path;
    }
  }
}

// A launcher may leave SIGCHLD ignored, or ask for no zombies, and the game
// inherits that across exec: the importer's ending is still the game's to
// read, and nothing is left behind.
TEST(ModelImportProcessTest, TheImportersEndingIsReadWhateverSigchldIsSetTo) {
  struct sigaction ignored = {};
  ignored.sa_handler = SIG_IGN;
  struct sigaction no_zombies = {};
  no_zombies.sa_handler = SIG_DFL;
  no_zombies.sa_flags = SA_NOCLDWAIT;
  struct sigaction handled = {};
  handled.sa_handler = [](int) {};
  const struct {
    const char* name;
    struct sigaction action;
  } dispositions[] = {{"ignored", ignored}, {"no zombies", no_zombies}, {"handled", handled}};
  const struct {
    const char* path;
    std::string error;
  } endings[] = {
      {"valid", ""},
      {"segv", "Couldn't import model \"segv\": the importer crashed (signal 11)"},
      {"exit-3",
       "Couldn't import model \"exit-3\": the importer exited with status 3 without a result"},
  };
  for (const auto& disposition : dispositions) {
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGCHLD, &disposition.action, &before), 0);
    for (const auto& ending : endings) {
      ModelImporterOptions options;
      options.program = FakeImporter();
      ImportedModel model;
      std::string error;
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      const bool imported = RunModelImporter(ending.path, options, &model, &error);
      ::testing::internal::GetCapturedStdout();
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(imported, ending.error.empty()) << disposition.name << ", " << ending.path;
      EXPECT_EQ(error, ending.error) << disposition.name << ", " << ending.path;
      EXPECT_TRUE(NoChildLeft()) << disposition.name << ", " << ending.path;
    }
    sigaction(SIGCHLD, &before, nullptr);
  }
}

TEST(ModelImportProcessTest, AnImporterThatCannotBeStartedIsNamed) {
  const std::string folder = brisnel::ProgramBesideExecutable("");
  ASSERT_FALSE(folder.empty());
  ModelImporterOptions options;
  options.program = folder + "no_such_importer";
  const int descriptors = OpenDescriptors();
  ImportedModel model;
  std::string error;
  EXPECT_FALSE(RunModelImporter("a.obj", options, &model, &error));
  EXPECT_EQ(error, "Couldn't import model \"a.obj\": the importer \"" + folder +
                       "no_such_importer\" cannot be started (No such file or directory)");
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(NoChildLeft());
}

// The importer is found beside the running program, not in the working
// directory.
TEST(ModelImportProcessTest, TheImporterIsFoundBesideTheProgram) {
  const std::filesystem::path beside = brisnel::ProgramBesideExecutable("x");
  EXPECT_EQ(beside.filename(), "x");
  EXPECT_TRUE(std::filesystem::exists(beside.parent_path() / "resources_tests"));
  EXPECT_TRUE(std::filesystem::exists(beside.parent_path() / brisnel::kModelImporterProgram));
}

// The real importer gives what the import gives in this process.
TEST(ModelImportProcessTest, TheImporterReadsAModelAsTheImportDoes) {
  ScratchFolder folder;
  folder.Write("quad.mtl", "newmtl stone\nmap_Kd stone.png\nmap_Bump stone_n.png\n");
  const std::string path = folder.Write("quad.obj",
                                        "mtllib quad.mtl\n"
                                        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                        "usemtl stone\n"
                                        "f 1/1 2/2 3/3 4/4\n");
  ImportedModel expected;
  std::string expected_error;
  ASSERT_TRUE(brisnel::ImportModelFile(path, &expected, &expected_error)) << expected_error;

  ImportedModel model;
  std::string error;
  ASSERT_TRUE(RunModelImporter(path, &model, &error)) << error;
  EXPECT_EQ(error, "");
  ExpectSameModel(model, expected);
  // The quad is two triangles over its four corners, with the material's map.
  ASSERT_EQ(model.meshes.size(), 1u);
  EXPECT_EQ(model.meshes[0].vertices.size(), 4u);
  EXPECT_EQ(model.meshes[0].indices.size(), 6u);
  ASSERT_LT(model.meshes[0].material_index, model.materials.size());
  EXPECT_EQ(model.materials[model.meshes[0].material_index].maps[brisnel::MAP_DIFFUSE],
            std::vector<std::string>{"stone.png"});
  EXPECT_TRUE(NoChildLeft());
}

TEST(ModelImportProcessTest, AMissingFileGivesTheImportsOwnMessage) {
  const std::string path = "no_such_folder/no_such_model.obj";
  ImportedModel unused;
  std::string expected;
  ASSERT_FALSE(brisnel::ImportModelFile(path, &unused, &expected));
  ASSERT_FALSE(expected.empty());

  ImportedModel model;
  std::string error;
  EXPECT_FALSE(RunModelImporter(path, &model, &error));
  EXPECT_EQ(error, expected);
  EXPECT_TRUE(NoChildLeft());
}

// The game's wait for the importer, answered as another kernel or another
// wait would answer it (a system call filter in a process of the test's
// own): a kernel that cannot wait on pidfds still gives each ending, by the
// pid; a child another wait reaped has ended in a way nobody can tell, and
// is said to have.
TEST(ModelImportProcessTest, AWaitThatFailsIsReadForWhatItMeans) {
  const std::string unknown = "how the importer ended is unknown: another wait in the game reaped it";
  const struct {
    const char* kernel;
    // waitid fails with this error for this kind of id, or for every kind
    // (-1).
    int id_type;
    int error;
    std::string valid, segv, exit_3;
  } kernels[] = {
      {"no waiting on pidfds", P_PIDFD, EINVAL, "",
       "Couldn't import model \"segv\": the importer crashed (signal 11)",
       "Couldn't import model \"exit-3\": the importer exited with status 3 without a result"},
      {"reaped elsewhere", -1, ECHILD, "Couldn't import model \"valid\": " + unknown,
       "Couldn't import model \"segv\": " + unknown,
       "Couldn't import model \"exit-3\": " + unknown},
  };
  for (const auto& kernel : kernels) {
    const auto run = [&]() {
      scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
      const scmp_arg_cmp type = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(kernel.id_type));
      if (filter == nullptr ||
          seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(kernel.error), SCMP_SYS(waitid),
                                 kernel.id_type < 0 ? 0 : 1, &type) != 0 ||
          seccomp_load(filter) != 0) {
        std::fprintf(stderr, "no filter\n");
        std::_Exit(2);
      }
      bool right = true;
      for (const auto& [path, expected] : {std::pair<std::string, std::string>{"valid", kernel.valid},
                                           {"segv", kernel.segv},
                                           {"exit-3", kernel.exit_3}}) {
        ModelImporterOptions options;
        options.program = FakeImporter();
        ImportedModel model;
        std::string error;
        const bool imported = RunModelImporter(path, options, &model, &error);
        if (imported != expected.empty() || error != expected) {
          std::fprintf(stderr, "%s: \"%s\"\n", path.c_str(), error.c_str());
          right = false;
        }
        // Nothing that was not reaped is said to have ended.
        if (kernel.error != ECHILD && !NoChildLeft()) {
          std::fprintf(stderr, "%s: a child is left\n", path.c_str());
          right = false;
        }
      }
      std::_Exit(right ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << kernel.kernel;
  }
}

// The game signals its importer only while it is known to be the game's
// child: by its pidfd, and by its pid where the signal through the pidfd
// fails (a kernel without the call, a container's filter that refuses it)
// while no wait has reaped the child, as once one has, its pid may be
// another process's. Each row runs in a process of the test's own under a
// system call filter. Reaped elsewhere: a SIGCHLD handler reaps the importer
// as it ends while the game's waits see it running, so that the game times
// it out and kills it; a kill by the pid ends the process. Where no signal
// can be sent, the game says so at once, with why, and that the importer is
// left running, instead of waiting for it to end.
TEST(ModelImportProcessTest, TheImporterIsSignalledOnlyWhileItIsKnownToBeTheGames) {
  const struct {
    const char* row;
    const char* path;
    bool reaped_elsewhere;
    // pidfd_send_signal fails with this error; 0 for never.
    int pidfd_signal_error;
    // kill fails with EPERM.
    bool kill_refused;
  } rows[] = {
      {"reaped elsewhere", "exit-3", true, 0, false},
      // The sleeping importer is killed by the pid instead.
      {"no signals through pidfds", "sleep", false, ENOSYS, false},
      {"signals through pidfds refused", "sleep", false, EPERM, false},
      {"no signal allowed", "sleep", false, EPERM, true},
  };
  constexpr char kLeftRunning[] = "it is left running";
  const std::string refused = std::strerror(EPERM);
  const std::string not_signalled = "could not be signalled (through its pidfd: " + refused +
                                    "; by its pid: " + refused + "); it is left running\n";
  static volatile sig_atomic_t reaped_status;
  for (const auto& row : rows) {
    const auto run = [&]() {
      scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
      bool made = filter != nullptr;
      if (made && row.reaped_elsewhere) {
        made = seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), SCMP_SYS(waitid), 0) == 0 &&
               seccomp_rule_add(filter, SCMP_ACT_TRAP, SCMP_SYS(kill), 0) == 0;
      }
      if (made && row.pidfd_signal_error != 0) {
        made = seccomp_rule_add(filter, SCMP_ACT_ERRNO(row.pidfd_signal_error),
                                SCMP_SYS(pidfd_send_signal), 0) == 0;
      }
      if (made && row.kill_refused) {
        made = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(kill), 0) == 0;
      }
      struct sigaction by_pid = {};
      by_pid.sa_handler = [](int) {
        constexpr char kSaid[] = "signalled by pid\n";
        [[maybe_unused]] const ssize_t wrote = write(STDERR_FILENO, kSaid, sizeof(kSaid) - 1);
        _exit(3);
      };
      struct sigaction reap = {};
      reap.sa_handler = [](int) {
        int status;
        while (wait4(-1, &status, WNOHANG | __WALL, nullptr) > 0) reaped_status = status;
      };
      if (!made || sigaction(SIGSYS, &by_pid, nullptr) != 0 ||
          (row.reaped_elsewhere && sigaction(SIGCHLD, &reap, nullptr) != 0) ||
          seccomp_load(filter) != 0) {
        std::fprintf(stderr, "no filter\n");
        std::_Exit(2);
      }
      bool right = true;
      // Until the importer has ended by itself within its time (a slow start
      // leaves it killed still running): longer each time.
      bool ended_by_itself = false;
      for (std::uint32_t seconds = 1; !ended_by_itself && seconds <= 16; seconds *= 2) {
        ModelImporterOptions options;
        options.program = FakeImporter();
        options.seconds = seconds;
        ImportedModel model;
        std::string error;
        reaped_status = -1;
        const std::string expected = "Couldn't import model \"" + std::string(row.path) +
                                     "\": the importer took longer than " +
                                     std::to_string(seconds) + " s";
        if (RunModelImporter(row.path, options, &model, &error) || error != expected) {
          std::fprintf(stderr, "\"%s\"\n", error.c_str());
          right = false;
        }
        const int status = reaped_status;
        ended_by_itself = !row.reaped_elsewhere || (WIFEXITED(status) && WEXITSTATUS(status) == 3);
      }
      if (!ended_by_itself) {
        std::fprintf(stderr, "the importer never ended within its time\n");
        right = false;
      }
      // Where waitid sees every child running, wait4 tells. One left running
      // dies with this process.
      const bool no_child_left =
          row.reaped_elsewhere
              ? wait4(-1, nullptr, WNOHANG | __WALL, nullptr) < 0 && errno == ECHILD
              : NoChildLeft();
      if (no_child_left == row.kill_refused) {
        std::fprintf(stderr, "a child is %s\n", no_child_left ? "not left" : "left");
        right = false;
      }
      std::_Exit(right ? 0 : 1);
    };
    // The game's log line reaches the matcher on standard error.
    const auto run_logging_to_stderr = [&] {
      dup2(STDERR_FILENO, STDOUT_FILENO);
      run();
    };
    using Said = ::testing::Matcher<const std::string&>;
    const Said said =
        row.kill_refused
            ? Said(::testing::AllOf(::testing::HasSubstr(not_signalled),
                                    ::testing::Not(::testing::HasSubstr("did not end"))))
            : Said(::testing::Not(::testing::HasSubstr(kLeftRunning)));
    EXPECT_EXIT(run_logging_to_stderr(), ::testing::ExitedWithCode(0), said) << row.row;
  }
}

}  // namespace
