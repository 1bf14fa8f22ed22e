/*
 * Registers a gtest global environment that writes an OpenAL Soft settings file into a temporary
 * folder before any test runs, then points the library at it through environment variables. With
 * these settings, every device the tests open writes its mix to capture.wav in that folder.
 * CaptureFile returns that path to the tests.
 */
#include "tests/audio/wave_output/wave_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "tests/audio/support/sound_files.h"

namespace audio_test {
namespace {

class WaveOutput : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TempDir>();
    file_ = folder_->File("capture.wav");
    const std::string settings = folder_->File("alsoft.conf");
    // One mono float channel at the rate of the fixtures, so that captured
    // samples compare directly with what was written.
    std::ofstream(settings) << "[general]\n"
                            << "frequency = " << RATE << "\n"
                            << "channels = mono\n"
                            << "sample-type = float32\n"
                            << "hrtf = false\n"
                            << "[wave]\n"
                            << "file = " << file_ << "\n";
    // The value 1 overwrites any existing setting. This must happen before the first device opens,
    // and a global environment's SetUp runs before every test.
    setenv("ALSOFT_CONF", settings.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
  }
  // The folder is kept until all tests have run, so every test can read the capture file inside
  // it.
  void TearDown() override { folder_.reset(); }

  // The path is static so that CaptureFile can reach it without a handle on the environment
  // object.
  static std::string file_;

 private:
  std::unique_ptr<TempDir> folder_;
};

std::string WaveOutput::file_;

// gtest takes ownership of the object and runs its SetUp before the first test. The variable
// exists only so that the call runs during static initialisation.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WaveOutput);

}  // namespace

const std::string& CaptureFile() { return WaveOutput::file_; }

}  // namespace audio_test
