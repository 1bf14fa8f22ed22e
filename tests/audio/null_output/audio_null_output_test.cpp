// Run with OpenAL's null driver: the device opens and discards what it plays.
#include <gtest/gtest.h>

#include <string>

#include "core/audio/audio_manager.h"
#include "core/audio/audio_source.h"
#include "core/audio/sound.h"
#include "core/scene_graph/accessors.h"
#include "tests/audio/support/audio_engine.h"
#include "tests/audio/support/sound_files.h"

namespace audio_test {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(AudioNullOutput, StartsLoadsAndPlaysWithoutAReport) {
  TempDir files;
  const std::string shot = files.File("laser_gunshot.mp3");
  WriteSound(shot, MP3, Tone(0.1, 440.0, 0.5f));

  CaptureStdout();
  {
    AudioEngine audio;
    ASSERT_NE(brisnel::GetAudioManager(), nullptr);
    EXPECT_NE(brisnel::GetAudioManager()->GetSystem(), nullptr);
    brisnel::Sound sound(shot);
    brisnel::AudioSource source;
    source.SetSound(&sound);
    // More plays than the 32 channels.
    for (int i = 0; i < 40; ++i) {
      source.Play();
    }
  }
  EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace
}  // namespace audio_test
