/*
 * Exercises the FMOD system layer directly, without the engine's wrappers. The fixture creates a
 * system in SetUp; each test calls init itself, loads and plays sounds, and Capture releases the
 * system to complete the wave file and read it back. Levels are measured by skipping to the first
 * audible sample and splitting the rest into plateaus at least PLATEAU samples long, so
 * overlapping sounds show as summed levels. The tests cover playback length across formats and
 * rates, channel reuse once every channel is busy, and the results returned for bad files, bad
 * parameters and calls made before or after init. The last test checks the error texts the engine
 * prints.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/fmod/fmod.h"
#include "platform/fmod/fmod_errors.h"
#include "tests/audio/support/sound_files.h"
#include "tests/audio/wave_output/wave_output.h"

namespace audio_test {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using namespace std::chrono_literals;

// Stretches shorter than this are the gain ramps between two levels.
constexpr std::size_t PLATEAU = 1000;
// For example, a summed level of 0.3 passes anywhere between 0.29 and 0.31.
constexpr float LEVEL_TOLERANCE = 0.01f;

class FmodSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK); }
  void TearDown() override {
    // A test that already released the system through Capture left system_ null, so it is not
    // released twice.
    if (system_ != nullptr) {
      system_->release();
    }
  }

  FMOD::Sound* Load(const std::string& path) {
    FMOD::Sound* sound = nullptr;
    // EXPECT is used rather than ASSERT because gtest's fatal assertions cannot return a value.
    // Callers that need the sound check it for null themselves.
    EXPECT_EQ(system_->createSound(path.c_str(), FMOD_SOFTWARE, nullptr, &sound), FMOD_OK);
    return sound;
  }
  FMOD::Channel* Play(FMOD::Sound* sound) {
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    EXPECT_NE(channel, nullptr);
    return channel;
  }
  // Closes the device, which completes the wave file, and reads it back.
  std::vector<float> Capture() {
    EXPECT_EQ(system_->release(), FMOD_OK);
    // Nulling the member keeps TearDown from releasing the system again, so Capture can run only
    // once per test.
    system_ = nullptr;
    return ReadSamples(CaptureFile());
  }
  // The levels the output goes through from the first sound on.
  std::vector<float> CaptureLevels() {
    const std::vector<float> output = Capture();
    // The leading silence before the first sound is cut off, so the first level is the first
    // sound's own level.
    const auto start = output.begin() + static_cast<std::ptrdiff_t>(Audible(output).begin);
    return Levels(Plateaus(std::vector<float>(start, output.end()), PLATEAU));
  }
  // Writes a constant-level WAV file of the given length into the temporary folder and returns its
  // path.
  std::string Level(const std::string& name, double seconds, float level) {
    const std::string path = files_.File(name);
    WriteSound(path, WAV, Constant(seconds, level));
    return path;
  }

  TempDir files_;
  FMOD::System* system_ = nullptr;
};

// name is the file name and format is MP3 or WAV as WriteSound takes it. channels is the
// interleaved channel count and rate is the file's sample rate.
struct Fixture {
  const char* name;
  int format;
  int channels;
  int rate;
};

class FmodPlaybackLength : public FmodSystemTest, public ::testing::WithParamInterface<Fixture> {};

TEST_P(FmodPlaybackLength, PlaysTheWholeDecodedSoundAtTheOutputRate) {
  const Fixture& fixture = GetParam();
  const std::string path = files_.File(fixture.name);
  std::vector<float> samples;
  // Duration and frequency are scaled by fixture.rate / RATE. For the stereo file at RATE / 2 this
  // gives 0.125 s of samples at 880 Hz, which plays back at the file's rate as 0.25 s of 440 Hz.
  for (float value : Tone(0.25 * fixture.rate / RATE, 440.0 * RATE / fixture.rate, 0.5f)) {
    // Each value is repeated once per channel, which gives interleaved frames whose channels are
    // all equal.
    samples.insert(samples.end(), static_cast<std::size_t>(fixture.channels), value);
  }
  WriteSound(path, fixture.format, samples, fixture.channels, fixture.rate);
  const std::size_t frames = DecodedFrames(path);
  ASSERT_GT(frames, 0u);

  ASSERT_EQ(system_->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  FMOD::Sound* sound = Load(path);
  ASSERT_NE(sound, nullptr);
  Play(sound);
  // 600 ms comfortably covers the quarter-second sound.
  std::this_thread::sleep_for(600ms);
  const std::vector<float> output = Capture();

  const Span audible = Audible(output);
  // Decoded frames are converted to output frames. For the half-rate stereo file, F decoded frames
  // should fill 2F output frames.
  const double expected = static_cast<double>(frames) * RATE / fixture.rate;
  // A quarter of a second of 440 Hz, give or take the silent first sample
  // of the sine and a millisecond of resampler settling.
  EXPECT_NEAR(expected, 0.25 * RATE, 0.001 * RATE);
  EXPECT_NEAR(static_cast<double>(audible.length()), expected, 0.001 * RATE);
  float peak = 0.0f;
  for (std::size_t i = audible.begin; i < audible.end; ++i) {
    peak = std::max(peak, std::fabs(output[i]));
  }
  // The tone's amplitude is 0.5, so a peak above 0.3 shows it was actually heard.
  EXPECT_GT(peak, 0.3f);
  // Both channels of the stereo file mix into the one output channel.
  EXPECT_LT(peak, 0.5f * static_cast<float>(fixture.channels) + 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Files, FmodPlaybackLength,
                         ::testing::Values(Fixture{"mono.mp3", MP3, 1, RATE},
                                           Fixture{"stereo.wav", WAV, 2, RATE / 2}),
                         [](const auto& info) {
                           // The suite names come from the format alone, since each format appears
                           // in only one fixture.
                           return std::string(info.param.format == MP3 ? "Mp3Mono"
                                                                       : "WavStereoHalfRate");
                         });

TEST_F(FmodSystemTest, TwoPlaysOverlapEachOnAChannelOfItsOwn) {
  const std::string path = Level("level.wav", 0.6, 0.2f);
  ASSERT_EQ(system_->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  FMOD::Sound* sound = Load(path);
  FMOD::Channel* first = Play(sound);
  std::this_thread::sleep_for(150ms);
  FMOD::Channel* second = Play(sound);
  // Each play of the same sound got its own channel, which is what lets the levels below add up.
  EXPECT_NE(first, second);
  std::this_thread::sleep_for(900ms);

  EXPECT_THAT(CaptureLevels(),
              ElementsAre(FloatNear(0.2f, LEVEL_TOLERANCE), FloatNear(0.4f, LEVEL_TOLERANCE),
                          FloatNear(0.2f, LEVEL_TOLERANCE), FloatNear(0.0f, LEVEL_TOLERANCE)));
}

TEST_F(FmodSystemTest, MorePlaysThanChannelsTakeTheChannelThatStartedLongestAgo) {
  // Only two channels are available, so the third play has to take one that is already in use.
  ASSERT_EQ(system_->init(2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  FMOD::Sound* a = Load(Level("a.wav", 1.0, 0.1f));
  FMOD::Sound* b = Load(Level("b.wav", 1.0, 0.2f));
  FMOD::Sound* c = Load(Level("c.wav", 1.0, 0.4f));
  FMOD::Channel* channel_a = Play(a);
  std::this_thread::sleep_for(150ms);
  FMOD::Channel* channel_b = Play(b);
  std::this_thread::sleep_for(150ms);
  // At 300 ms both channels are busy. c takes a's channel, which started 150 ms before b's.
  FMOD::Channel* channel_c = Play(c);
  EXPECT_NE(channel_a, channel_b);
  EXPECT_EQ(channel_c, channel_a);
  std::this_thread::sleep_for(1300ms);

  // a alone, a with b, then b with c (a cut off), c alone once b ends.
  EXPECT_THAT(CaptureLevels(),
              ElementsAre(FloatNear(0.1f, LEVEL_TOLERANCE), FloatNear(0.3f, LEVEL_TOLERANCE),
                          FloatNear(0.6f, LEVEL_TOLERANCE), FloatNear(0.4f, LEVEL_TOLERANCE),
                          FloatNear(0.0f, LEVEL_TOLERANCE)));
}

TEST_F(FmodSystemTest, AStoppedChannelIsTakenBeforeTheOldestPlayingOne) {
  ASSERT_EQ(system_->init(2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  // Both channels are taken at once. The short sound's channel is free again after 0.1 s, long
  // before the replay at 300 ms.
  FMOD::Sound* long_sound = Load(Level("long.wav", 1.2, 0.2f));
  FMOD::Sound* short_sound = Load(Level("short.wav", 0.1, 0.1f));
  FMOD::Channel* held = Play(long_sound);
  FMOD::Channel* freed = Play(short_sound);
  std::this_thread::sleep_for(300ms);
  // The stopped channel is reused instead of the long sound's, even though the long sound's
  // channel started earlier.
  EXPECT_EQ(Play(short_sound), freed);
  std::this_thread::sleep_for(1200ms);

  // The long sound plays through both short ones without a break.
  EXPECT_NE(held, freed);
  EXPECT_THAT(CaptureLevels(),
              ElementsAre(FloatNear(0.3f, LEVEL_TOLERANCE), FloatNear(0.2f, LEVEL_TOLERANCE),
                          FloatNear(0.3f, LEVEL_TOLERANCE), FloatNear(0.2f, LEVEL_TOLERANCE),
                          FloatNear(0.0f, LEVEL_TOLERANCE)));
}

TEST_F(FmodSystemTest, AnEmptySoundLoadsAndPlaysNothing) {
  const std::string path = files_.File("empty.wav");
  WriteSound(path, WAV, {});
  ASSERT_EQ(system_->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  FMOD::Sound* sound = Load(path);
  ASSERT_NE(sound, nullptr);
  Play(sound);
  std::this_thread::sleep_for(100ms);
  const std::vector<float> output = Capture();
  // The device still writes silence, so the capture is not empty even though nothing was heard.
  EXPECT_FALSE(output.empty());
  EXPECT_EQ(Audible(output).length(), 0u);
}

TEST_F(FmodSystemTest, UnloadableFilesReportWhyAndGiveNoSound) {
  WriteText(files_.File("notes.mp3"), "not a sound at all, just some text\n");
  std::vector<float> three_channels(3 * 1000, 0.1f);
  // Three interleaved channels are refused with FMOD_ERR_FORMAT, while the mono and stereo files
  // above load.
  WriteSound(files_.File("surround.wav"), WAV, three_channels, 3);
  std::filesystem::create_directory(files_.File("folder.mp3"));
  ASSERT_EQ(system_->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);

  const struct {
    std::string path;
    FMOD_MODE mode;
    FMOD_RESULT result;
  } cases[] = {
      {files_.File("missing.mp3"), FMOD_SOFTWARE, FMOD_ERR_FILE_NOTFOUND},
      {files_.File("folder.mp3"), FMOD_SOFTWARE, FMOD_ERR_FILE_NOTFOUND},
      {files_.File("notes.mp3"), FMOD_SOFTWARE, FMOD_ERR_FORMAT},
      {files_.File("surround.wav"), FMOD_SOFTWARE, FMOD_ERR_FORMAT},
      {"", FMOD_SOFTWARE, FMOD_ERR_INVALID_PARAM},
      {files_.File("notes.mp3"), FMOD_SOFTWARE | 0x80, FMOD_ERR_INVALID_PARAM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The pointer is seeded with a non-null value, so the check below shows that createSound wrote
    // null on failure.
    FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(&system_);
    EXPECT_EQ(system_->createSound(c.path.c_str(), c.mode, nullptr, &sound), c.result);
    EXPECT_EQ(sound, nullptr);
  }
  // A null name with a null output pointer is refused as well.
  EXPECT_EQ(system_->createSound(nullptr, FMOD_SOFTWARE, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
}

TEST_F(FmodSystemTest, PlaybackRefusesWhatItCannotPlay) {
  const std::string path = Level("level.wav", 0.1, 0.1f);
  FMOD::Sound* sound = nullptr;
  // Before init, both loading and playing report FMOD_ERR_UNINITIALIZED.
  EXPECT_EQ(system_->createSound(path.c_str(), FMOD_SOFTWARE, nullptr, &sound),
            FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(system_->playSound(FMOD_CHANNEL_FREE, nullptr, false, nullptr), FMOD_ERR_UNINITIALIZED);
  // Zero channels is refused, and the system stays uninitialised, so the next init can still
  // succeed.
  EXPECT_EQ(system_->init(0, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INVALID_PARAM);

  ASSERT_EQ(system_->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  // A second init on a running system is refused.
  EXPECT_EQ(system_->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);
  sound = Load(path);
  int not_a_sound = 0;
  // This is an address that createSound never returned.
  FMOD::Sound* stranger = reinterpret_cast<FMOD::Sound*>(&not_a_sound);
  const struct {
    FMOD_CHANNELINDEX index;
    FMOD::Sound* sound;
    bool paused;
  } cases[] = {{FMOD_CHANNEL_FREE, nullptr, false},
               {FMOD_CHANNEL_FREE, stranger, false},
               {FMOD_CHANNEL_FREE, sound, true},
               {0, sound, false}};
  for (const auto& c : cases) {
    // The pointer is seeded with a non-null value, so the check below shows playSound writes null
    // when it refuses.
    FMOD::Channel* channel = reinterpret_cast<FMOD::Channel*>(&system_);
    EXPECT_EQ(system_->playSound(c.index, c.sound, c.paused, &channel), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel, nullptr);
  }
  // None of the refused plays reached the output.
  EXPECT_EQ(Audible(Capture()).length(), 0u);
  EXPECT_EQ(FMOD_System_Create(nullptr), FMOD_ERR_INVALID_PARAM);
}

TEST(FmodErrorString, GivesTheLibraryTextsForTheResultsTheEngineReports) {
  EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_FILE_NOTFOUND), "File not found. ");
  EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_FORMAT), "Unsupported file or audio format. ");
  EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_INVALID_PARAM),
               "An invalid parameter was passed to this function. ");
  EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_OUTPUT_INIT), "Error initializing output device. ");
  // A value outside the known results gets a fallback text, which, unlike the others, has no
  // trailing space.
  EXPECT_STREQ(FMOD_ErrorString(static_cast<FMOD_RESULT>(12345)), "Unknown error.");
}

}  // namespace
}  // namespace audio_test
