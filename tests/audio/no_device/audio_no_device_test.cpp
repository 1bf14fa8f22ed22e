// Run with an OpenAL driver list that names no existing driver: the machine
// has no output device at all, and the game must run on without sound.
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

TEST(AudioWithoutDevice, OneLineAtStartThenEverySoundIsDroppedSilently) {
  TempDir files;
  const std::string shot = files.File("laser_gunshot.mp3");
  WriteSound(shot, MP3, Tone(0.1, 440.0, 0.5f));

  CaptureStdout();
  {
    AudioEngine audio;
    ASSERT_NE(brisnel::GetAudioManager(), nullptr);
    EXPECT_EQ(brisnel::GetAudioManager()->GetSystem(), nullptr);

    brisnel::Sound loaded(shot);
    brisnel::Sound missing(files.File("missing.mp3"));
    brisnel::AudioSource source;
    source.Play();
    for (brisnel::Sound* sound : {&loaded, &missing}) {
      source.SetSound(sound);
      source.Play();
      source.Play();
    }
    audio.Shutdown();
  }
  EXPECT_EQ(GetCapturedStdout(),
            "DEBUG LOG: FMOD Error: Error initializing output device. Sound is off.\n");
}

}  // namespace
}  // namespace audio_test
