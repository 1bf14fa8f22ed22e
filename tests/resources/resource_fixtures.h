// Fixtures of the resource tests: an engine without window or GPU (the memory
// root the resources carve their allocators from), a scratch folder inside the
// game's data folder, and writers for images and model files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/scene_graph/game_manager.h"

namespace brisnel::testing {

// A headless engine for the duration of a test; `resources` adds the
// resource manager.
class HeadlessEngine {
 public:
  explicit HeadlessEngine(bool resources = false, bool scene = false);
  ~HeadlessEngine();
  HeadlessEngine(const HeadlessEngine&) = delete;
  HeadlessEngine& operator=(const HeadlessEngine&) = delete;

  GameManager* get() const { return game_manager_; }
  // Bytes the memory root has handed out.
  std::uint64_t RootUsedMemory() const;

 private:
  GameManager* game_manager_;
};

// A fresh folder below the working directory (so inside the game's data
// folder, two levels up), removed with the object, or else with the run.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's path relative to the working directory, ending in '/'.
  const std::string& path() const { return path_; }
  // Writes a text file and returns its relative path.
  std::string Write(const std::string& name, const std::string& text) const;
  // Writes a PNG of width x height texels with `channels` channels, each texel
  // `texel` (its first `channels` bytes), and returns its relative path.
  std::string WritePng(const std::string& name, int width, int height, int channels,
                       std::vector<std::uint8_t> texel) const;
  // Writes a PNG of the given texels (rows packed, `channels` bytes each) and
  // returns its relative path.
  std::string WritePngImage(const std::string& name, int width, int height, int channels,
                            const std::vector<std::uint8_t>& pixels) const;

 private:
  std::string path_;
};

// Runs f while standard output is captured, and returns what it printed.
template <class F>
std::string CaptureOutput(F f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

// The number of times `needle` occurs in `text`.
int CountOccurrences(const std::string& text, const std::string& needle);

// The test process's resident memory now, and its peak since the last
// ResetPeakResident(), in KiB.
std::uint64_t ResidentKib();
std::uint64_t PeakResidentKib();
void ResetPeakResident();

}  // namespace brisnel::testing
