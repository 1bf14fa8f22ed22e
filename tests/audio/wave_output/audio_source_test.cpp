/*
 * Plays sounds through the engine's AudioSource, Sound and AudioManager with a real audio engine
 * whose output goes to the wave capture file, then reads that file back to check what was heard.
 * Each test opens an AudioEngine, plays, sleeps long enough for the mixer to render, and calls
 * Shutdown before reading samples, because the capture is complete only once the device closes.
 * Standard output is captured around loading and playing. A successful load or play must log
 * nothing, and a failed load must log one three-line report. Lengths are compared in output frames
 * at RATE, with tolerances written as fractions of a second of frames.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/audio_manager.h"
#include "core/audio/audio_source.h"
#include "core/audio/sound.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "tests/audio/support/audio_engine.h"
#include "tests/audio/support/sound_files.h"
#include "tests/audio/wave_output/wave_output.h"
#include "tests/support/named_pipe.h"

namespace audio_test {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using namespace std::chrono_literals;

TEST(AudioSource, PlaysAnMp3ThroughTheEngineAndShutdownClosesTheDevice) {
  TempDir files;
  const std::string path = files.File("laser_gunshot.mp3");
  // The expected length comes from DecodedFrames of the written file, not from the 0.2 s
  // requested, so the check holds for whatever frame count the mp3 decoder yields.
  WriteSound(path, MP3, Tone(0.2, 660.0, 0.5f));

  AudioEngine audio;
  // Checked before loading, so a missing manager fails here rather than somewhere inside Sound.
  ASSERT_NE(brisnel::GetAudioManager(), nullptr);
  // Capture starts before the load, so a log line from Sound, SetSound or Play makes the empty
  // check at the end fail.
  CaptureStdout();
  brisnel::Sound sound(path);
  brisnel::AudioSource source;
  source.SetSound(&sound);
  EXPECT_EQ(source.GetSound(), &sound);
  source.Play();
  std::this_thread::sleep_for(500ms);
  // The wave writer adds to its file while the device is open, and stops
  // once it is closed.
  const auto written = std::filesystem::file_size(CaptureFile());
  // The 0.2 s tone has long ended by now, so growth over these 100 ms shows the device is still
  // writing silence while open.
  std::this_thread::sleep_for(100ms);
  EXPECT_GT(std::filesystem::file_size(CaptureFile()), written);
  audio.Shutdown();
  // After Shutdown the size must stay the same, which shows the device is closed and the file is
  // final.
  const auto closed = std::filesystem::file_size(CaptureFile());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(std::filesystem::file_size(CaptureFile()), closed);
  EXPECT_EQ(GetCapturedStdout(), "");

  const std::vector<float> output = ReadSamples(CaptureFile());
  // The tolerance is one millisecond of output frames, 0.001 * RATE.
  EXPECT_NEAR(static_cast<double>(Audible(output).length()),
              static_cast<double>(DecodedFrames(path)), 0.001 * RATE);
}

TEST(AudioSource, PlaysTheGamesShotFromItsPathBelowTheDataRoot) {
  // Tests run two folders below the repository root, as the game does.
  const std::string path = "../../audio/laser_gunshot.mp3";
  // The shipped file is opened with libsndfile first, so a wrong working folder fails with its
  // reason instead of as silent output. info keeps the file's sample rate for the scaling below.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_close(file);

  AudioEngine audio;
  CaptureStdout();
  brisnel::Sound sound(path);
  brisnel::AudioSource source;
  source.SetSound(&sound);
  source.Play();
  std::this_thread::sleep_for(1200ms);
  audio.Shutdown();
  EXPECT_EQ(GetCapturedStdout(), "");
  // As long as the file is audible, at the output's rate.
  const double expected =
      static_cast<double>(Audible(ReadSamples(path)).length()) * RATE / info.samplerate;
  // This guards against a silent source file, which would let the near-comparison pass on two
  // zeros.
  EXPECT_GT(expected, 0.0);
  // The expected value scales by RATE over the file's rate. For example, a file at half the output
  // rate with N audible frames should fill 2N output frames. The slack is five milliseconds of
  // frames.
  EXPECT_NEAR(static_cast<double>(Audible(ReadSamples(CaptureFile())).length()), expected,
              0.005 * RATE);
}

TEST(AudioSource, OnANodeItIsFoundByItsTypeAndPlays) {
  TempDir files;
  const std::string path = files.File("level.wav");
  WriteSound(path, WAV, Constant(0.2, 0.3f));

  AudioEngine audio;
  brisnel::SGNode* node = brisnel::GetSceneGraph()->AddChild(
      false, brisnel::Vector3(), brisnel::Vector3(), brisnel::Vector3(1.0f, 1.0f, 1.0f));
  ASSERT_NE(node, nullptr);
  brisnel::AudioSource* source = node->AddComponent<brisnel::AudioSource>();
  ASSERT_NE(source, nullptr);
  // The node lookup and the global per-type list must both return the same pointer that
  // AddComponent gave.
  EXPECT_EQ(node->GetComponent<brisnel::AudioSource>(), source);
  EXPECT_EQ(brisnel::GetComponents<brisnel::AudioSource>(),
            std::vector<brisnel::AudioSource*>{source});
  // A freshly added source has no sound until SetSound.
  EXPECT_EQ(source->GetSound(), nullptr);

  brisnel::Sound sound(path);
  source->SetSound(&sound);
  source->Play();
  std::this_thread::sleep_for(400ms);
  audio.Shutdown();

  const std::vector<float> output = ReadSamples(CaptureFile());
  // Output before the first audible sample is dropped, so the first plateau is the sound itself.
  const std::vector<float> heard(
      output.begin() + static_cast<std::ptrdiff_t>(Audible(output).begin), output.end());
  // Stretches shorter than 1000 samples are ignored as ramps. A constant 0.3 file at full volume
  // gives one 0.3 level and then silence.
  EXPECT_THAT(Levels(Plateaus(heard, 1000)),
              ElementsAre(FloatNear(0.3f, 0.01f), FloatNear(0.0f, 0.01f)));
}

TEST(AudioSource, EachPlayOverlapsTheLastAndVolumeAndPitchAreOnlyKept) {
  TempDir files;
  const std::string path = files.File("level.wav");
  WriteSound(path, WAV, Constant(0.6, 0.2f));

  AudioEngine audio;
  brisnel::Sound sound(path);
  brisnel::AudioSource source;
  source.SetSound(&sound);
  // Zero volume and double pitch are only stored: the levels expected below show neither reaches
  // the playing channel.
  source.SetVolume(0.0f);
  source.SetPitch(2.0f);
  source.Play();
  std::this_thread::sleep_for(150ms);
  // The second play starts 150 ms in, while the first still has 0.45 s to go, so both mix for that
  // stretch.
  source.Play();
  std::this_thread::sleep_for(900ms);
  audio.Shutdown();

  const std::vector<float> output = ReadSamples(CaptureFile());
  const std::vector<float> heard(
      output.begin() + static_cast<std::ptrdiff_t>(Audible(output).begin), output.end());
  const std::vector<Plateau> plateaus = Plateaus(heard, 1000);
  // There are four plateaus: the first play alone, both at 0.4, the second alone, then silence.
  ASSERT_EQ(plateaus.size(), 4u);
  // Full level, and each play lasts the file's 0.6 s: the pitch changes nothing.
  EXPECT_THAT(Levels(plateaus), ElementsAre(FloatNear(0.2f, 0.01f), FloatNear(0.4f, 0.01f),
                                            FloatNear(0.2f, 0.01f), FloatNear(0.0f, 0.01f)));
  // The first play spans plateaus 0 and 1 and the second spans 1 and 2. Each pair must total 0.6 *
  // RATE frames within 2 ms.
  EXPECT_NEAR(static_cast<double>(plateaus[0].length + plateaus[1].length), 0.6 * RATE,
              0.002 * RATE);
  EXPECT_NEAR(static_cast<double>(plateaus[1].length + plateaus[2].length), 0.6 * RATE,
              0.002 * RATE);
}

TEST(AudioSource, ASoundThatFailsToLoadIsReportedOnceByNameAndStaysSilent) {
  TempDir files;
  AudioEngine audio;
  brisnel::AudioSource source;

  CaptureStdout();
  // Play with no sound set must stay silent and log nothing.
  source.Play();
  EXPECT_EQ(GetCapturedStdout(), "");

  const std::string text = files.File("notes.mp3");
  std::ofstream(text) << "not a sound\n";
  const std::string folder = files.File("folder.mp3");
  std::filesystem::create_directory(folder);
  const std::string pipe = files.File("pipe.mp3");
  // The named pipe is one of the load cases. Its path is also handed to EndsWithoutWaitingOn
  // around every load, and each load must report true.
  ASSERT_TRUE(brisnel::testing::MakeNamedPipe(pipe));
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {files.File("laser_gunshot.mp3"), "File not found. "},
      {text, "Unsupported file or audio format. "},
      {folder, "File not found. "},
      {pipe, "File not found. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<brisnel::Sound> sound;
    CaptureStdout();
    EXPECT_TRUE(brisnel::testing::EndsWithoutWaitingOn(
        pipe, [&] { sound = std::make_unique<brisnel::Sound>(c.path); }));
    // The expected log is a fixed header line, then the library's error text with its trailing
    // space, then a line naming the path.
    EXPECT_EQ(GetCapturedStdout(), std::string("DEBUG LOG: FMOD Error\nDEBUG LOG: ") + c.error +
                                       "\nDEBUG LOG: Sound \"" + c.path +
                                       "\" not loaded: it stays silent\n");

    // The source takes the failed Sound. Five plays must add nothing to the log, because the
    // failure was reported once, at load.
    source.SetSound(sound.get());
    CaptureStdout();
    for (int shot = 0; shot < 5; ++shot) source.Play();
    EXPECT_EQ(GetCapturedStdout(), "");
  }
  std::this_thread::sleep_for(100ms);
  audio.Shutdown();
  // None of the failed sounds produced a single audible frame.
  EXPECT_EQ(Audible(ReadSamples(CaptureFile())).length(), 0u);
}

TEST(AudioManager, ReportsFailuresInTwoLinesAndSuccessNotAtAll) {
  AudioEngine audio;
  brisnel::AudioManager* manager = brisnel::GetAudioManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager->GetSystem(), nullptr);
  CaptureStdout();
  // FMOD_OK logs nothing. The error result logs the header line and the library text, which the
  // expectation checks byte for byte.
  manager->CheckResult(FMOD_OK);
  manager->CheckResult(FMOD_ERR_FORMAT);
  EXPECT_EQ(GetCapturedStdout(),
            "DEBUG LOG: FMOD Error\nDEBUG LOG: Unsupported file or audio format. \n");
}

}  // namespace
}  // namespace audio_test
