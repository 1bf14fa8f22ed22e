// The importer's confinement: a program of the suites' own confines itself as
// the importer does (tests/resources/confined_program.cpp) and tries each way
// out of an import's job; the real importer, confined, still reads every
// material file its model names, wherever it lies.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <assimp/importerdesc.h>

#include <assimp/Importer.hpp>

#include "core/resources/imported_model.h"
#include "core/resources/model_file_system.h"
#include "core/resources/model_import.h"
#include "core/resources/model_import_process.h"
#include "tests/resources/imported_model_equality.h"
#include "tests/resources/resource_fixtures.h"

extern char** environ;

namespace {

using brisnel::testing::ScratchFolder;

bool KernelHasLandlock() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// How the confined program ended: its exit status, or the signal that ended
// it; -1 when it could not be started.
struct Ending {
  int status = -1;
  int signal = 0;
};

Ending RunConfined(const std::vector<std::string>& arguments) {
  const std::string program = brisnel::ProgramBesideExecutable("brisnel_confined_program");
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Ending ending;
  if (spawned != 0) return ending;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return ending;
  if (WIFSIGNALED(status)) {
    ending.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    ending.status = WEXITSTATUS(status);
  }
  return ending;
}

constexpr int kRefused = 0;
constexpr int kDone = 1;

TEST(ImporterConfinementTest, WhatAnImportNeedsWorksAndEveryOtherWayOutIsRefusedOrEndsTheProgram) {
  const ScratchFolder folder;
  const std::string model = folder.Write("model.obj", "v 0 0 0\n");
  const std::string other = folder.Write("other.obj", "v 1 1 1\n");
  const std::string made = folder.path() + "made.obj";
  const bool landlock = KernelHasLandlock();
  const struct {
    const char* what;
    // The exit status, or 0 with the signal that ends the program.
    int status;
    int signal;
  } cases[] = {
      {"read", kDone, 0},
      {"print", kDone, 0},
      // Without Landlock the filter lets any file be read.
      {"read-other", landlock ? kRefused : kDone, 0},
      {"write", 0, SIGSYS},
      {"create", 0, SIGSYS},
      {"socket", 0, SIGSYS},
      {"exec", 0, SIGSYS},
      {"fork", 0, SIGSYS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Ending ending = RunConfined({model, c.what, c.what == std::string("create") ? made : other});
    EXPECT_EQ(ending.signal, c.signal);
    if (c.signal == 0) {
      EXPECT_EQ(ending.status, c.status);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(made));
}

// An OBJ model names its material files from its own folder, up or down
// from it; the confined importer is let read each one the look-through finds.
TEST(ImporterConfinementTest, TheImporterReadsTheMaterialFilesTheModelNamesWhereverTheyLie) {
  const ScratchFolder folder;
  std::filesystem::create_directories(folder.path() + "models/deep");
  folder.Write("common.mtl", "newmtl parent\nmap_Kd parent.png\n");
  folder.Write("models/beside.mtl", "newmtl beside\nmap_Kd beside.png\n");
  folder.Write("models/deep/below.mtl", "newmtl below\nmap_Kd below.png\n");
  folder.Write("models/fallback.mtl", "newmtl fallback\nmap_Kd fallback.png\n");
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  const struct {
    const char* model;
    std::string mtllib;
    const char* material;
  } cases[] = {
      {"parent.obj", "../common.mtl", "parent"},
      {"beside.obj", "beside.mtl", "beside"},
      {"below.obj", "deep/below.mtl", "below"},
      // A material file that is not there gives way to the model's own name
      // with "mtl" for an ending.
      {"fallback.obj", "missing.mtl", "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string path = folder.Write(std::string("models/") + c.model,
                                          "mtllib " + c.mtllib + "\n" + quad + "usemtl " +
                                              c.material + "\nf 1 2 3 4\n");
    brisnel::ImportedModel unconfined;
    std::string unconfined_error;
    ASSERT_TRUE(brisnel::ImportModelFile(path, &unconfined, &unconfined_error))
        << unconfined_error;
    brisnel::ImportedModel model;
    std::string error;
    ASSERT_TRUE(brisnel::RunModelImporter(path, &model, &error)) << error;
    brisnel::testing::ExpectSameModel(model, unconfined);
    ASSERT_EQ(model.meshes.size(), 1u);
    ASSERT_LT(model.meshes[0].material_index, model.materials.size());
    EXPECT_EQ(model.materials[model.meshes[0].material_index].maps[brisnel::MAP_DIFFUSE],
              std::vector<std::string>{std::string(c.material) + ".png"});
  }
}

// The files an import reads are known before Assimp reads any: an OBJ
// model's material files are found by looking it through first, whenever
// Assimp will read it with its OBJ reader, whether by the path's extension
// (which several readers may claim) or by the file's first bytes.
TEST(ModelLookThroughTest, TheMaterialFilesAreListedBeforeTheReadExactlyWhenTheObjReaderRuns) {
  const ScratchFolder folder;
  folder.Write("named.mtl", "newmtl a\n");
  // Each ends naming the material file, which only the OBJ reader reads.
  const std::string contents[] = {
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
      "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
      "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
      "endloop\nendfacet\nendsolid x\n",
      std::string("\x01\x02 not a model\n", 16),
  };
  const char* endings[] = {".obj", ".OBJ", ".txt", "", ".xml", ".gltf", ".fbx", ".ply", ".stl"};
  int file = 0;
  int obj_reads = 0;
  for (const std::string& content : contents) {
    for (const char* ending : endings) {
      const std::string path =
          folder.Write("model" + std::to_string(file++) + ending, content + "\nmtllib named.mtl\n");
      SCOPED_TRACE(path);
      Assimp::Importer importer;
      auto* files = new brisnel::ModelFileSystem(&importer);
      importer.SetIOHandler(files);
      const std::vector<std::string> listed = files->LookThrough(path);
      importer.ReadFile(path, 0);
      const int reader = importer.GetPropertyInteger("importerIndex", -1);
      const bool obj_read =
          reader >= 0 && std::string(importer.GetImporterInfo(reader)->mName) ==
                             "Wavefront Object Importer";
      obj_reads += obj_read;
      std::vector<std::string> expected = {path};
      if (obj_read) expected.push_back(folder.path() + "named.mtl");
      EXPECT_EQ(listed, expected);
    }
  }
  // Both ways occur.
  EXPECT_GT(obj_reads, 0);
  EXPECT_LT(obj_reads, file);
}

}  // namespace
