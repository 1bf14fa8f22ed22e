// Run with an OpenAL driver list that names no existing driver: the machine
// has no output device at all.
#include <gtest/gtest.h>

#include "platform/fmod/fmod.h"
#include "tests/audio/support/sound_files.h"

namespace audio_test {
namespace {

TEST(FmodWithoutDevice, InitFailsAndTheSystemStaysUsableForRelease) {
  TempDir files;
  const std::string path = files.File("shot.mp3");
  WriteSound(path, MP3, Tone(0.1, 440.0, 0.5f));

  FMOD::System* system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  EXPECT_EQ(system->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_OUTPUT_INIT);
  FMOD::Sound* sound = nullptr;
  EXPECT_EQ(system->createSound(path.c_str(), FMOD_SOFTWARE, nullptr, &sound),
            FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(sound, nullptr);
  EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_ERR_UNINITIALIZED);
  // A failed start leaves nothing behind: a second attempt fails the same way.
  EXPECT_EQ(system->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_OUTPUT_INIT);
  EXPECT_EQ(system->release(), FMOD_OK);
}

}  // namespace
}  // namespace audio_test
