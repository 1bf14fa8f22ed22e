/*
 * Provides fixtures and measurements for the audio tests: TempDir gives each test a private folder
 * deleted with it, Tone and Constant make mono samples, and WriteSound puts them into files. The
 * readers decode a file back to floats, from which Audible and Plateaus find where sound is heard
 * and which steady levels it passes through; a file that cannot be opened reads as zero frames or
 * no samples.
 */
#include "tests/audio/support/sound_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace audio_test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the folder it created.
  std::string pattern = (std::filesystem::temp_directory_path() / "brisnel-audio-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<float> Tone(double seconds, double frequency, float amplitude) {
  // The count is truncated, so 0.1 s at 44100 Hz gives 4410 samples.
  std::vector<float> samples(static_cast<std::size_t>(seconds * RATE));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                         static_cast<double>(i) / RATE));
  }
  return samples;
}

std::vector<float> Constant(double seconds, float level) {
  return std::vector<float>(static_cast<std::size_t>(seconds * RATE), level);
}

void WriteSound(const std::string& path, int format, const std::vector<float>& samples,
                int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // Samples are interleaved, so 8820 stereo floats make 4410 frames; a leftover sample that fills
  // no whole frame is not written.
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
  EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t DecodedFrames(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return 0;
  }
  std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
  std::size_t total = 0;
  for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0;) {
    total += static_cast<std::size_t>(n);
  }
  sf_close(file);
  return total;
}

std::vector<float> ReadSamples(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return {};
  }
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  // Only the frames actually read are kept, with a negative count taken as zero; stepping by the
  // channel count picks channel 0 of each frame.
  std::vector<float> first(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)));
  for (std::size_t i = 0; i < first.size(); ++i) {
    first[i] = frames[i * static_cast<std::size_t>(info.channels)];
  }
  return first;
}

Span Audible(const std::vector<float>& samples, float threshold) {
  Span span;
  bool found = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Quiet samples between loud ones fall inside the span, so {0, 0.5, 0, 0.3, 0} gives begin 1
    // and end 4.
    if (std::fabs(samples[i]) > threshold) {
      if (!found) {
        span.begin = i;
        found = true;
      }
      span.end = i + 1;
    }
  }
  return span;
}

std::vector<Plateau> Plateaus(const std::vector<float>& samples, std::size_t min_length,
                              float tolerance) {
  std::vector<Plateau> plateaus;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= samples.size(); ++i) {
    // A stretch lasts while samples stay within tolerance of its first sample; i reaching the size
    // closes the last stretch.
    if (i == samples.size() || std::fabs(samples[i] - samples[start]) > tolerance) {
      if (i - start >= min_length) {
        // A kept stretch joins the previous plateau when their levels match, as after a dropped
        // ramp: with min_length 3, {0.5, 0.5, 0.5, 0.9, 0.5, 0.5, 0.5} gives one plateau at 0.5
        // with length 6.
        if (!plateaus.empty() && std::fabs(plateaus.back().level - samples[start]) <= tolerance) {
          plateaus.back().length += i - start;
        } else {
          plateaus.push_back({samples[start], i - start});
        }
      }
      start = i;
    }
  }
  return plateaus;
}

std::vector<float> Levels(const std::vector<Plateau>& plateaus) {
  std::vector<float> levels;
  for (const Plateau& plateau : plateaus) {
    levels.push_back(plateau.level);
  }
  return levels;
}

}  // namespace audio_test
