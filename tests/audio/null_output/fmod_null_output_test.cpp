// Run with OpenAL's null driver: a device that accepts everything and sounds
// nothing, like a machine whose sound is switched off.
#include <gtest/gtest.h>

#include "platform/fmod/fmod.h"
#include "tests/audio/support/sound_files.h"

namespace audio_test {
namespace {

TEST(FmodNullOutput, LoadsAndPlaysWithoutErrors) {
  TempDir files;
  const std::string path = files.File("shot.mp3");
  WriteSound(path, MP3, Tone(0.1, 440.0, 0.5f));

  FMOD::System* system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  ASSERT_EQ(system->init(2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  FMOD::Sound* sound = nullptr;
  ASSERT_EQ(system->createSound(path.c_str(), FMOD_SOFTWARE, nullptr, &sound), FMOD_OK);
  FMOD::Channel* channels[3] = {};
  for (FMOD::Channel*& channel : channels) {
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  }
  EXPECT_NE(channels[0], channels[1]);
  EXPECT_EQ(channels[2], channels[0]);
  EXPECT_EQ(system->release(), FMOD_OK);
}

}  // namespace
}  // namespace audio_test
