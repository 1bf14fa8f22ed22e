// Sound fixtures written at run time, and helpers that read back and measure
// what the output device produced.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace audio_test {

inline constexpr int RATE = 44100;
inline constexpr int MP3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
inline constexpr int WAV = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Mono samples at RATE.
std::vector<float> Tone(double seconds, double frequency, float amplitude);
std::vector<float> Constant(double seconds, float level);

// Writes interleaved samples with libsndfile in the given format.
void WriteSound(const std::string& path, int format, const std::vector<float>& samples,
                int channels = 1, int rate = RATE);
void WriteText(const std::string& path, const std::string& text);

// Number of frames libsndfile decodes from a file.
std::size_t DecodedFrames(const std::string& path);
// The first channel of a sound file as floats; empty when it cannot be read.
std::vector<float> ReadSamples(const std::string& path);

// First and one-past-last sample whose magnitude exceeds the threshold; both
// zero when every sample is below it.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t length() const { return end - begin; }
};
Span Audible(const std::vector<float>& samples, float threshold = 0.01f);

// Stretches of near-constant level at least `min_length` samples long, in
// order, with their lengths in samples: the levels that a mix of constant
// sounds goes through. Shorter stretches (the gain ramps between levels) are
// left out.
struct Plateau {
  float level = 0.0f;
  std::size_t length = 0;
};
std::vector<Plateau> Plateaus(const std::vector<float>& samples, std::size_t min_length,
                              float tolerance = 0.002f);
std::vector<float> Levels(const std::vector<Plateau>& plateaus);

}  // namespace audio_test
