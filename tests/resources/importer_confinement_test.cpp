// The importer's confinement: a program of the suites' own confines itself as
// the importer does (tests/resources/confined_program.cpp), logs whatever its
// output is and tries each way out of an import's job; the real importer,
// confined, still reads every file its model's format reads (material files,
// buffers), wherever the model names them, in every format Assimp's own tool
// writes and reads back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>

#include "core/resources/imported_model.h"
#include "core/resources/model_file_system.h"
#include "core/resources/model_import.h"
#include "core/resources/model_import_process.h"
#include "core/resources/model_look_through.h"
#include "core/utilities/descriptor.h"
#include "core/utilities/regular_file.h"
#include "tests/resources/imported_model_equality.h"
#include "tests/resources/resource_fixtures.h"

extern char** environ;

namespace {

using brisnel::Descriptor;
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

// The program's standard output and error are `output`, or closed for -1;
// /dev/null when none is given.
Ending RunConfined(const std::vector<std::string>& arguments, int output = -2) {
  const std::string program = brisnel::ProgramBesideExecutable("brisnel_confined_program");
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (output == -2) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    } else if (output == -1) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else {
      posix_spawn_file_actions_adddup2(&actions, output, fd);
    }
  }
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

std::size_t Triangles(const brisnel::ImportedModel& model) {
  std::size_t indices = 0;
  for (const brisnel::ImportedMesh& mesh : model.meshes) indices += mesh.indices.size();
  return indices / 3;
}

constexpr int kRefused = 0;
constexpr int kDone = 1;

TEST(ImporterConfinementTest, WhatAnImportNeedsWorksAndEveryOtherWayOutIsRefusedOrEndsTheProgram) {
  const ScratchFolder folder;
  std::filesystem::create_directories(folder.path() + "models/deep");
  const std::string model = folder.Write("models/model.obj", "v 0 0 0\n");
  const std::string below = folder.Write("models/deep/below.obj", "v 1 1 1\n");
  const std::string outside = folder.Write("outside.obj", "v 1 1 1\n");
  const std::string made = folder.path() + "models/made.obj";
  const bool landlock = KernelHasLandlock();
  const struct {
    const char* what;
    std::string other;
    // The exit status, or 0 with the signal that ends the program.
    int status;
    int signal;
  } cases[] = {
      {"read", "", kDone, 0},
      // The program's standard output is /dev/null.
      {"print", "", kDone, 0},
      {"read-other", below, kDone, 0},
      // Without Landlock the filter lets any file be read.
      {"read-other", outside, landlock ? kRefused : kDone, 0},
      {"write", "", 0, SIGSYS},
      {"create", made, 0, SIGSYS},
      {"socket", "", 0, SIGSYS},
      {"exec", "", 0, SIGSYS},
      {"fork", "", 0, SIGSYS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.other);
    const Ending ending = RunConfined({model, c.what, c.other});
    EXPECT_EQ(ending.signal, c.signal);
    if (c.signal == 0) {
      EXPECT_EQ(ending.status, c.status);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(made));
}

// The C library asks whether a character device is a terminal on a stream's
// first buffered write; the confined importer logs whatever its standard
// output and error are, and the line arrives where they lead.
TEST(ImporterConfinementTest, TheImporterLogsWhateverItsOutputIs) {
  const ScratchFolder folder;
  const std::string model = folder.Write("model.obj", "v 0 0 0\n");
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const Descriptor pipe_in(pipe_ends[0]), pipe_out(pipe_ends[1]);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const Descriptor socket_in(sockets[0]), socket_out(sockets[1]);
  const std::string log = folder.path() + "log.txt";
  const Descriptor file(open(log.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  const Descriptor null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  const Descriptor terminal(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(terminal.get(), 0);
  ASSERT_EQ(grantpt(terminal.get()), 0);
  ASSERT_EQ(unlockpt(terminal.get()), 0);
  const Descriptor terminal_side(open(ptsname(terminal.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(terminal_side.get(), 0);
  const struct {
    const char* output;
    int written;
    // Where the line is read back; -1 for nowhere.
    int read_back;
  } cases[] = {
      {"/dev/null", null.get(), -1},
      {"a pipe", pipe_out.get(), pipe_in.get()},
      {"a file", file.get(), -1},
      {"a socket", socket_out.get(), socket_in.get()},
      {"a terminal", terminal_side.get(), terminal.get()},
      {"closed", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const Ending ending = RunConfined({model, "print"}, c.written);
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.status, kDone);
    if (c.read_back >= 0) {
      // A terminal passes the line on a moment after it is written.
      pollfd ready = {c.read_back, POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 10'000), 1);
      char bytes[256];
      const ssize_t got = read(c.read_back, bytes, sizeof(bytes));
      ASSERT_GT(got, 0);
      EXPECT_NE(std::string(bytes, static_cast<std::size_t>(got)).find("DEBUG LOG: confined"),
                std::string::npos);
    }
  }
  std::string written;
  ASSERT_TRUE(brisnel::ReadRegularFile(log, 4096, &written));
  EXPECT_EQ(written, "DEBUG LOG: confined\n");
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
// Assimp will read it with its OBJ reader by the path's extension (which one
// reader alone claims) or by the file's first bytes with no reader asked
// before it but the DirectX one, which reads four. Where Assimp asks another
// reader first (an extension that several readers claim), the model is left
// to the confined import, which looks it through as it opens it: only the
// model is listed. Either way an OBJ model imports with its face and its
// material, whatever the readers that looked at it first did with their
// streams.
TEST(ModelLookThroughTest, TheMaterialFilesAreListedBeforeTheReadWhereAFewFirstBytesChooseObj) {
  const ScratchFolder folder;
  folder.Write("named.mtl", "newmtl a\nmap_Kd a.png\n");
  const char* endings[] = {".obj", ".OBJ", ".txt", "", ".xml", ".gltf", ".fbx", ".ply", ".stl"};
  enum class Way { kListed, kConfined, kOther };
  // The OBJ reader reads the model, its material file listed with it or left
  // to the confined import; or another reader (or none) reads it.
  constexpr Way L = Way::kListed, C = Way::kConfined, O = Way::kOther;
  // Each names the material file within the 200 bytes the OBJ reader looks
  // at, and only the OBJ reader reads it.
  const struct {
    const char* name;
    std::string text;
    Way ways[std::size(endings)];
  } contents[] = {
      {"OBJ",
       "mtllib named.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n",
       {L, L, L, L, C, C, O, O, O}},
      {"PLY",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\nmtllib named.mtl\n",
       {L, L, L, L, C, C, O, O, O}},
      {"STL",
       "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "endloop\nendfacet\nendsolid x\nmtllib named.mtl\n",
       {L, L, L, L, C, C, O, O, O}},
      // A whole DirectX model, its OBJ line a data object that it passes over.
      {"DirectX",
       "xof 0303txt 0032\nmtllib named.mtl\n{\n}\nMesh {\n 3;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;,\n"
       " 0.0;1.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n",
       {L, L, O, O, O, O, O, O, O}},
      {"unknown",
       std::string("\x01\x02 not a model\n", 16) + "mtllib named.mtl\n",
       {L, L, L, L, C, C, O, O, O}},
  };
  int file = 0;
  for (const auto& content : contents) {
    for (std::size_t e = 0; e < std::size(endings); ++e) {
      const Way way = content.ways[e];
      const std::string path =
          folder.Write("model" + std::to_string(file++) + endings[e], content.text);
      SCOPED_TRACE(std::string(content.name) + " named " + path);
      Assimp::Importer importer;
      auto* files = new brisnel::ModelFileSystem(&importer);
      importer.SetIOHandler(files);
      const std::vector<std::string> listed = files->LookThrough(path);
      const aiScene* scene = importer.ReadFile(path, 0);
      const int reader = importer.GetPropertyInteger("importerIndex", -1);
      EXPECT_EQ(reader >= 0 && brisnel::IsObjReader(importer.GetImporterInfo(reader)),
                way != Way::kOther);
      std::vector<std::string> expected = {path};
      if (way == Way::kListed) expected.push_back(folder.path() + "named.mtl");
      EXPECT_EQ(listed, expected);
      if (std::string(content.name) != "OBJ" || way == Way::kOther) continue;
      ASSERT_NE(scene, nullptr) << importer.GetErrorString();
      ASSERT_EQ(scene->mNumMeshes, 1u);
      EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 1u);
      const aiMaterial* material = scene->mMaterials[scene->mMeshes[0]->mMaterialIndex];
      aiString texture;
      EXPECT_EQ(material->GetName(), aiString("a"));
      EXPECT_EQ(material->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS);
      EXPECT_EQ(texture, aiString("a.png"));
    }
  }
}

// Through the importer, an OBJ model gives the same model whatever its name
// ends with, as long as Assimp takes it for OBJ: with the material file it
// names, and without one.
TEST(ImporterConfinementTest, AnObjModelImportsTheSameWhateverItsNameEndsWith) {
  const ScratchFolder folder;
  folder.Write("named.mtl", "newmtl a\nmap_Kd a.png\n");
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl a\nf 1 2 3 4\n";
  for (const std::string mtllib : {"mtllib named.mtl\n", ""}) {
    SCOPED_TRACE(mtllib.empty() ? "no material file" : "a material file");
    brisnel::ImportedModel first;
    for (const char* ending : {".obj", ".txt", ""}) {
      SCOPED_TRACE(std::string("ending \"") + ending + "\"");
      const std::string path =
          folder.Write("quad" + std::to_string(mtllib.size()) + ending, mtllib + quad);
      brisnel::ImportedModel model;
      std::string error;
      ASSERT_TRUE(brisnel::RunModelImporter(path, &model, &error)) << error;
      ASSERT_EQ(Triangles(model), 2u);
      ASSERT_EQ(model.meshes.size(), 1u);
      ASSERT_LT(model.meshes[0].material_index, model.materials.size());
      EXPECT_EQ(model.materials[model.meshes[0].material_index].maps[brisnel::MAP_DIFFUSE],
                mtllib.empty() ? std::vector<std::string>() : std::vector<std::string>{"a.png"});
      if (std::string(ending) == ".obj") {
        first = model;
      } else {
        brisnel::testing::ExpectSameModel(model, first);
      }
    }
  }
}

// Whether a shell command succeeded; what it printed in `output`.
bool RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[256];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    if (output != nullptr) output->append(buffer, got);
  }
  return pclose(pipe) == 0;
}

std::string ReadText(const std::string& path) {
  std::string text;
  EXPECT_TRUE(brisnel::ReadRegularFile(path, 1 << 20, &text)) << path;
  return text;
}

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

// A glTF model names its buffers' files by URI, from its own folder; those
// are listed with the model, as Assimp will open them. Its images (the
// game's to read), data URIs and other "uri" keys are not.
TEST(ModelLookThroughTest, TheFilesAGltfModelsBuffersNameAreListedWithIt) {
  const ScratchFolder folder;
  const std::string json2 =
      R"({"asset": {"version": "2.0", "uri": "asset.bin"}, "images": [{"uri": "image.png"}],)"
      R"( "buffers": [{"uri": "a.bin", "byteLength": 1}, {"byteLength": 2, "uri": "../up/b.bin"},)"
      R"( {"uri": "data:application/octet-stream;base64,AAAA"}, {"extras": {"uri": "c.bin"}}],)"
      R"( "extras": {"buffers": [{"uri": "d.bin"}]}})";
  const std::string json1 =
      R"({"buffers": {"one": {"uri": "sub/a b.bin"}, "two": {"type": "arraybuffer"}}})";
  const auto glb2 = [](const std::string& json) {
    return "glTF" + LittleEndian32(2) + LittleEndian32(20 + json.size()) +
           LittleEndian32(json.size()) + "JSON" + json;
  };
  const auto glb1 = [](const std::string& json) {
    return "glTF" + LittleEndian32(1) + LittleEndian32(20 + json.size()) +
           LittleEndian32(json.size()) + LittleEndian32(0) + json;
  };
  const struct {
    const char* file;
    std::string content;
    std::vector<std::string> named;
  } cases[] = {
      {"text2.gltf", json2, {"a.bin", "../up/b.bin"}},
      {"text1.gltf", "\xEF\xBB\xBF\n " + json1, {"sub/a b.bin"}},
      {"binary2.glb", glb2(json2), {"a.bin", "../up/b.bin"}},
      {"binary1.glb", glb1(json1), {"sub/a b.bin"}},
      // A JSON part longer than the file holds names nothing.
      {"cut.glb", glb2(json2).substr(0, 40), {}},
      // What a document that breaks off named before it ends.
      {"cut.gltf", json1.substr(0, json1.find('}') + 1), {"sub/a b.bin"}},
      {"other.gltf", "[" + json2 + "]", {}},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write(c.file, c.content);
    SCOPED_TRACE(path);
    Assimp::Importer importer;
    auto* files = new brisnel::ModelFileSystem(&importer);
    importer.SetIOHandler(files);
    std::vector<std::string> expected = {path};
    for (const std::string& name : c.named) expected.push_back(folder.path() + name);
    EXPECT_EQ(files->LookThrough(path), expected);
  }
}

// Whether the file was opened since the watch began, read once.
bool OpenedSince(int watch) {
  alignas(inotify_event) char events[4096];
  return read(watch, events, sizeof(events)) > 0;
}

// Assimp's glTF 1 reader reads the whole model, buffers included, to say
// whether it can read it. The look-through runs before the importer is
// confined, so it asks no reader but the OBJ one about a glTF model.
TEST(ModelLookThroughTest, AGltfModelIsLeftToTheConfinedImport) {
  ASSERT_TRUE(RunCommand("assimp version")) << "needs Assimp's tool (assimp-utils)";
  const ScratchFolder folder;
  const std::string source = std::filesystem::absolute("../../models/arena/arena.obj").string();
  ASSERT_TRUE(
      RunCommand("cd '" + folder.path() + "' && assimp export '" + source + "' arena.gltf -fgltf"));
  const std::string path = folder.path() + "arena.gltf";
  const Descriptor watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(watch.get(), 0);
  ASSERT_GE(inotify_add_watch(watch.get(), (folder.path() + "arena.bin").c_str(), IN_OPEN), 0);
  Assimp::Importer importer;
  auto* files = new brisnel::ModelFileSystem(&importer);
  importer.SetIOHandler(files);
  EXPECT_EQ(files->LookThrough(path),
            (std::vector<std::string>{path, folder.path() + "arena.bin"}));
  EXPECT_FALSE(OpenedSince(watch.get()));
  // The import itself reads it.
  ASSERT_NE(importer.ReadFile(path, 0), nullptr) << importer.GetErrorString();
  EXPECT_TRUE(OpenedSince(watch.get()));
}

// What this thread has read from files and the like (rchar), in bytes.
std::uint64_t BytesRead() {
  const Descriptor io(open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC));
  char text[512];
  const ssize_t got = io.get() < 0 ? -1 : read(io.get(), text, sizeof(text) - 1);
  if (got <= 0) return 0;
  text[got] = '\0';
  unsigned long long bytes = 0;
  return std::sscanf(text, "rchar: %llu", &bytes) == 1 ? bytes : 0;
}

// A glTF 1 binary whose length field reads as the start of an OBJ line
// ("\nv ", a file of 0x0020760A bytes), which the OBJ reader takes for its
// own. The look-through, before the importer is confined, reads no more of it
// than its header, its JSON part and the OBJ reader's first bytes (glTF 1's
// reader would read the whole model to say whether it reads it); the confined
// import reads it as the same model with its own length.
TEST(ModelLookThroughTest, AGltfBinaryThatStartsAsObjIsReadNoFurtherThanItsJsonBeforeConfinement) {
  ASSERT_TRUE(RunCommand("assimp version")) << "needs Assimp's tool (assimp-utils)";
  const ScratchFolder folder;
  const std::string source = std::filesystem::absolute("../../models/arena/arena.obj").string();
  ASSERT_TRUE(
      RunCommand("cd '" + folder.path() + "' && assimp export '" + source + "' arena.glb -fglb"));
  std::string bytes = ReadText(folder.path() + "arena.glb");
  constexpr std::uint32_t kLength = 0x0020760A;
  ASSERT_GT(bytes.size(), 20u);
  ASSERT_LT(bytes.size(), kLength);
  ASSERT_EQ(bytes.substr(0, 8), "glTF" + LittleEndian32(1));
  // The writer gives a length a byte short of the file's, which leaves the
  // reader without the body's last byte: the model is compared with the one
  // of its own length.
  bytes.replace(8, 4, LittleEndian32(static_cast<std::uint32_t>(bytes.size())));
  const std::string whole = folder.Write("whole.glb", bytes);
  const std::string length = LittleEndian32(kLength);
  ASSERT_EQ(length, std::string("\nv \0", 4));
  bytes.replace(8, 4, length);
  bytes.resize(kLength, '\0');
  const std::string path = folder.Write("crafted.glb", bytes);
  const std::uint32_t json_length =
      static_cast<unsigned char>(bytes[12]) | static_cast<unsigned char>(bytes[13]) << 8 |
      static_cast<unsigned char>(bytes[14]) << 16 |
      static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[15])) << 24;
  ASSERT_LT(json_length, kLength / 16);

  Assimp::Importer importer;
  auto* files = new brisnel::ModelFileSystem(&importer);
  importer.SetIOHandler(files);
  const std::uint64_t before = BytesRead();
  ASSERT_GT(before, 0u) << "no read count in /proc/thread-self/io";
  const std::vector<std::string> listed = files->LookThrough(path);
  const std::uint64_t read = BytesRead() - before;
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), path);
  // The header, the JSON part, the OBJ reader's 200 bytes, and what the
  // standard streams read ahead (a buffer each) and this count's own read.
  EXPECT_LE(read, 20 + json_length + 200 + 2 * BUFSIZ + 512);

  brisnel::ImportedModel original;
  std::string error;
  ASSERT_TRUE(brisnel::RunModelImporter(whole, &original, &error)) << error;
  ASSERT_GT(Triangles(original), 4000u);
  brisnel::ImportedModel crafted;
  ASSERT_TRUE(brisnel::RunModelImporter(path, &crafted, &error)) << error;
  brisnel::testing::ExpectSameModel(crafted, original);
}

// A large file that no extension names is looked at before confinement only
// as the DirectX and OBJ readers look at it, a few first bytes each, and as
// far as a glTF header: it is neither, so nothing more of it is read.
TEST(ModelLookThroughTest,
     AFileNamedWithoutAnEndingIsReadNoFurtherThanItsFirstBytesBeforeConfinement) {
  const ScratchFolder folder;
  const std::string path = folder.Write("model", std::string(8 << 20, '\x01'));
  Assimp::Importer importer;
  auto* files = new brisnel::ModelFileSystem(&importer);
  importer.SetIOHandler(files);
  const std::uint64_t before = BytesRead();
  ASSERT_GT(before, 0u) << "no read count in /proc/thread-self/io";
  EXPECT_EQ(files->LookThrough(path), std::vector<std::string>{path});
  // A standard stream's buffer for each of the three looks, and this count's
  // own read.
  EXPECT_LE(BytesRead() - before, 3 * BUFSIZ + 512);
}

// The arena as Assimp's own tool writes it, in every format the tool writes
// that Assimp reads back, each imported by the confined importer as the game
// imports it. A glTF text model's buffer lies beside it, in a folder below
// it or in a sibling folder, as its URI names it.
TEST(ImporterConfinementTest, TheArenaInEveryFormatAssimpsToolWritesAndReadsImportsConfined) {
  const std::string arena = "../../models/arena/arena.obj";
  ASSERT_TRUE(RunCommand("assimp version")) << "needs Assimp's tool (assimp-utils)";
  brisnel::ImportedModel obj;
  std::string error;
  ASSERT_TRUE(brisnel::RunModelImporter(arena, &obj, &error)) << error;
  const std::size_t triangles = Triangles(obj);
  ASSERT_GT(triangles, 4000u);

  // Where a glTF text model's buffer goes: its URI from the model.
  enum class Buffer { Beside, Below, Sibling };
  const struct {
    const char* format;
    const char* file;
    Buffer buffer;
  } readable[] = {
      {"collada", "arena.dae", Buffer::Beside}, {"x", "arena.x", Buffer::Beside},
      {"obj", "arena.obj", Buffer::Beside},     {"objnomtl", "arena.obj", Buffer::Beside},
      {"stl", "arena.stl", Buffer::Beside},     {"stlb", "arena.stl", Buffer::Beside},
      {"ply", "arena.ply", Buffer::Beside},     {"plyb", "arena.ply", Buffer::Beside},
      {"3ds", "arena.3ds", Buffer::Beside},     {"gltf2", "arena.gltf", Buffer::Beside},
      {"gltf2", "arena.gltf", Buffer::Below},   {"gltf2", "arena.gltf", Buffer::Sibling},
      {"glb2", "arena.glb", Buffer::Beside},    {"gltf", "arena.gltf", Buffer::Beside},
      {"gltf", "arena.gltf", Buffer::Below},    {"gltf", "arena.gltf", Buffer::Sibling},
      {"glb", "arena.glb", Buffer::Beside},     {"assbin", "arena.assbin", Buffer::Beside},
      {"fbxa", "arena.fbx", Buffer::Beside},    {"3mf", "arena.3mf", Buffer::Beside},
  };
  // What the tool writes that Assimp 5.2 does not read back: STEP (its IFC
  // reader takes another schema), its XML and JSON dumps and PBRT (no
  // reader), X3D (its reader refuses the writer's texture URLs) and binary
  // FBX (its reader refuses the writer's record ends).
  const struct {
    const char* format;
    const char* file;
  } unreadable[] = {{"stp", "arena.stp"}, {"assxml", "arena.assxml"}, {"x3d", "arena.x3d"},
                    {"fbx", "arena.fbx"}, {"pbrt", "arena.pbrt"},     {"assjson", "arena.json"}};

  const ScratchFolder folder;
  // Written from the model's folder, as the glTF 1 writer puts the path it
  // is given in the buffer's URI.
  const std::string source = std::filesystem::absolute(arena).string();
  const auto exported = [&](const std::string& place, const char* format, const char* file) {
    std::filesystem::create_directories(folder.path() + place);
    const std::string path = folder.path() + place + "/" + file;
    EXPECT_TRUE(RunCommand("cd '" + folder.path() + place + "' && assimp export '" + source +
                           "' '" + file + "' -f" + format))
        << path;
    return path;
  };
  // The table is every format the tool writes.
  std::string list;
  ASSERT_TRUE(RunCommand("assimp listexport", &list));
  std::istringstream listed(list);
  std::vector<std::string> formats{std::istream_iterator<std::string>(listed), {}};
  std::vector<std::string> tabled;
  for (const auto& c : readable) tabled.push_back(c.format);
  for (const auto& c : unreadable) tabled.push_back(c.format);
  std::sort(formats.begin(), formats.end());
  std::sort(tabled.begin(), tabled.end());
  tabled.erase(std::unique(tabled.begin(), tabled.end()), tabled.end());
  EXPECT_EQ(formats, tabled);
  for (const auto& c : unreadable) {
    EXPECT_FALSE(RunCommand("assimp info '" + exported(c.format, c.format, c.file) + "'"))
        << c.format;
  }

  int row = 0;
  for (const auto& c : readable) {
    const std::string place = std::string(c.format) + "-" + std::to_string(row++);
    std::string path = exported(place + "/models", c.format, c.file);
    if (c.buffer != Buffer::Beside) {
      const std::string uri =
          c.buffer == Buffer::Below ? "buffers/arena.bin" : "../buffers/arena.bin";
      const std::string models = folder.path() + place + "/models/";
      std::filesystem::create_directories(
          std::filesystem::path(models + uri).lexically_normal().parent_path());
      std::filesystem::rename(models + "arena.bin", models + uri);
      std::string text = ReadText(path);
      const std::size_t at = text.find("\"arena.bin\"");
      ASSERT_NE(at, std::string::npos) << path;
      folder.Write(place + "/models/" + c.file, text.replace(at, 11, "\"" + uri + "\""));
    }
    SCOPED_TRACE(path);
    brisnel::ImportedModel model;
    ASSERT_TRUE(brisnel::RunModelImporter(path, &model, &error)) << error;
    EXPECT_EQ(Triangles(model), triangles);
    RecordProperty(place, std::to_string(Triangles(model)));
  }
}

}  // namespace
