/*
 * Gives the fuzz targets one shared engine and a folder of inputs for each process. Engine and
 * Folder each build their value in a function-local static on the first call. WriteInput and
 * WriteObjAndMaterial go through Folder, so the first write creates the folder and registers its
 * removal at exit. A failed check ends the process through Fail.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/scene_graph/game_manager.h"

namespace brisnel::fuzz {
namespace {

// The engine's own 100 MB and room for the largest model the seeds hold;
// small enough to set up quickly at the start of each fork-mode job.
constexpr std::uint64_t kEngineMemory = 160'000'000;

void RemoveFolder() {
  std::error_code error;
  std::filesystem::remove_all(Folder(), error);
}

}  // namespace

GameManager* Engine() {
  // The lambda runs only on the first call; a null engine aborts through Fail.
  static GameManager* engine = [] {
    GameManager* made = GameManager::Create(kEngineMemory);
    if (made == nullptr) Fail("no engine");
    ManagerOptions options = ManagerOptions::Headless();
    options.resources = true;
    options.scene_loader = true;
    made->Initialize("fuzz", 1280, 720, options);
    return made;
  }();
  return engine;
}

const std::string& Folder() {
  // Never destroyed: the exit handler that removes the folder still needs it.
  static const std::string* folder = [] {
    // The process id keeps parallel fuzzing processes out of each other's folders; remove_all
    // clears whatever an earlier process with the same id left behind.
    auto* name = new std::string("fuzz_inputs_" + std::to_string(getpid()) + "/");
    std::filesystem::remove_all(*name);
    std::filesystem::create_directories(*name);
    // atexit handlers run only at a normal exit, so an abort from Fail leaves the folder in place.
    std::atexit(RemoveFolder);
    return name;
  }();
  return *folder;
}

std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + name;
  // trunc drops every byte of the previous input, so a shorter input is not followed by old bytes.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) Fail("could not write " + path);
  return path;
}

std::string WriteObjAndMaterial(std::string_view input) {
  constexpr std::string_view kSeparator = "\n#mtl\n";
  // For "v 0\n#mtl\nnewmtl a" the OBJ is "v 0" and the material is "newmtl a". Without the
  // separator, split is npos, so the OBJ is the whole input and an empty model.mtl is still
  // written.
  const std::size_t split = input.find(kSeparator);
  const std::string_view obj = input.substr(0, split);
  const std::string_view mtl = split == std::string_view::npos
                                   ? std::string_view()
                                   : input.substr(split + kSeparator.size());
  WriteInput("model.mtl", reinterpret_cast<const std::uint8_t*>(mtl.data()), mtl.size());
  return WriteInput("model.obj", reinterpret_cast<const std::uint8_t*>(obj.data()), obj.size());
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  // abort makes libFuzzer record the input as a crash.
  std::abort();
}

}  // namespace brisnel::fuzz
