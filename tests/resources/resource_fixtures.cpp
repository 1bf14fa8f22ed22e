/*
 * Implements the resource-test fixtures declared in the header. HeadlessEngine builds a game
 * manager with a fixed memory budget and tears it down in reverse order, then checks that no
 * graphics objects outlive it. ScratchFolder makes a uniquely named folder per object and writes
 * text and PNG files into it, creating subfolders on demand. The remaining helpers count
 * substrings and read resident-memory figures from /proc.
 */
#include "tests/resources/resource_fixtures.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "core/memory/allocators/memory_manager.h"
#include "tests/support/live_objects.h"
#include "tests/support/run_folder.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace brisnel::testing {
namespace {

constexpr std::uint64_t kEngineMemory = 300'000'000;

}  // namespace

HeadlessEngine::HeadlessEngine(bool resources, bool scene) {
  game_manager_ = GameManager::Create(kEngineMemory);
  ManagerOptions options = ManagerOptions::Headless();
  options.resources = resources;
  options.scene_loader = scene;
  game_manager_->Initialize("resources", 1280, 720, options);
}

HeadlessEngine::~HeadlessEngine() {
  game_manager_->Shutdown();
  game_manager_->Destroy();
  ExpectNoLiveGraphicsObjects();
}

std::uint64_t HeadlessEngine::RootUsedMemory() const {
  return game_manager_->GetMemoryManager()->GetRootAllocator()->GetUsedMemory();
}

ScratchFolder::ScratchFolder() {
  // Atomic, so folders made in one process get distinct numbers even when created from several
  // threads.
  static std::atomic<int> counter{0};
  // The run's prefix lets the run remove what a death test's child, ending at
  // once, leaves; the pid keeps the child's folders apart from its parent's.
  const char* run = std::getenv(kRunWorkPrefix);
  // With the prefix unset, pid 4242 and counter 1, the path is resources_scratch_4242_1/.
  path_ = std::string(run != nullptr ? run : "") + "resources_scratch_" + std::to_string(getpid()) +
          "_" + std::to_string(counter++) + "/";
  // Clears a folder of the same name left by an earlier process that had the same pid.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& text) const {
  const std::string file = path_ + name;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

std::string ScratchFolder::WritePng(const std::string& name, int width, int height, int channels,
                                    std::vector<std::uint8_t> texel) const {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  // Repeats the first channels bytes of texel; 2x2 with 4 channels and texel {1, 2, 3, 4} gives 1,
  // 2, 3, 4 four times.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = texel[i % channels];
  return WritePngImage(name, width, height, channels, pixels);
}

std::string ScratchFolder::WritePngImage(const std::string& name, int width, int height,
                                         int channels,
                                         const std::vector<std::uint8_t>& pixels) const {
  const std::string file = path_ + name;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  EXPECT_NE(stbi_write_png(file.c_str(), width, height, channels, pixels.data(), width * channels),
            0);
  return file;
}

int CountOccurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  // Searching on from the end of each match leaves overlaps uncounted: "aa" occurs once in "aaa".
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
std::uint64_t StatusKib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      // stoull skips the spaces after the colon and stops at " kB"; a missing key returns 0.
      return std::stoull(line.substr(key.size() + 1));
    }
  }
  return 0;
}

}  // namespace

std::uint64_t ResidentKib() { return StatusKib("VmRSS"); }
std::uint64_t PeakResidentKib() { return StatusKib("VmHWM"); }
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace brisnel::testing
