/*
 * Checks ShootingSound on a node with an AudioSource. Up and down step the volume within 0 to 1,
 * and left and right step the pitch within 0 to 2, each by a tenth. Each button-down plays the
 * shot sound. A sound that fails to load is reported once, and a missing source is reported.
 * SoundScene builds the node; the scripts come from the scripted engine's input helpers. Playing
 * sounds are counted through OpenAL's source state, and some tests write or remove the shot file
 * under a temporary game root.
 */
#include "game/shooting_sound.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/audio/audio_source.h"
#include "core/scene_graph/scene_graph.h"
#include "tests/game/support/scripted_engine.h"

namespace game_testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A node with an audio source and a shooting sound, as the demo's ground.
struct SoundScene {
  SoundScene() : engine(ScriptedEngine::Options{true, false}) {
    node = engine.AddNode(brisnel::Vector3(0.0f, 0.0f, 0.0f));
    source = node->AddComponent<brisnel::AudioSource>();
    // The audio source is added before the shooting sound, which looks for it.
    sound = node->AddComponent<brisnel::ShootingSound>();
  }
  ScriptedEngine engine;
  brisnel::SGNode* node = nullptr;
  brisnel::AudioSource* source = nullptr;
  brisnel::ShootingSound* sound = nullptr;
};

// Takes first by value and appends second, so calls can be chained without touching the caller's
// vectors.
std::vector<Frame> Then(std::vector<Frame> first, const std::vector<Frame>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(ShootingSound, ArrowKeysStepVolumeAndPitchByATenthWithinTheirLimits) {
  struct Case {
    const char* name;
    std::vector<Frame> script;
    float volume;
    float pitch;
  };
  const Frame up_and_down{KeyDown(VK_UP), KeyDown(VK_DOWN), KeyUp(VK_UP), KeyUp(VK_DOWN)};
  const Frame left_and_right{KeyDown(VK_LEFT), KeyDown(VK_RIGHT), KeyUp(VK_LEFT), KeyUp(VK_RIGHT)};
  // Ten lefts reach 2, so left raises the pitch and right lowers it. In the mixed cases both keys
  // go down in one frame and only up or left takes effect: 0.7 steps back to 0.8.
  const std::vector<Case> cases = {
      {"ten downs reach exactly zero", Presses(VK_DOWN, 10), 0.0f, 1.0f},
      {"further downs stay at zero", Presses(VK_DOWN, 12), 0.0f, 1.0f},
      {"up from zero gives a tenth", Then(Presses(VK_DOWN, 11), Presses(VK_UP, 1)), 0.1f, 1.0f},
      {"up at the start stays at one", Presses(VK_UP, 3), 1.0f, 1.0f},
      {"ten lefts reach exactly two", Presses(VK_LEFT, 10), 1.0f, 2.0f},
      {"further lefts stay at two", Presses(VK_LEFT, 14), 1.0f, 2.0f},
      {"rights reach exactly zero", Presses(VK_RIGHT, 11), 1.0f, 0.0f},
      {"up wins over down in one frame", Then(Presses(VK_DOWN, 3), {up_and_down}), 0.8f, 1.0f},
      {"left wins over right in one frame", Then(Presses(VK_RIGHT, 3), {left_and_right}), 1.0f,
       0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundScene scene;
    ASSERT_NE(scene.sound, nullptr);
    EXPECT_EQ(scene.sound->GetVolume(), 1.0f);
    EXPECT_EQ(scene.sound->GetPitch(), 1.0f);
    scene.engine.Run(c.script);
    EXPECT_NEAR(scene.sound->GetVolume(), c.volume, 1e-6f);
    EXPECT_NEAR(scene.sound->GetPitch(), c.pitch, 1e-6f);
    // The limits are reached exactly, not approached.
    if (c.volume == 0.0f || c.volume == 1.0f) {
      EXPECT_EQ(scene.sound->GetVolume(), c.volume);
    }
    if (c.pitch == 0.0f || c.pitch == 2.0f) {
      EXPECT_EQ(scene.sound->GetPitch(), c.pitch);
    }
  }
}

TEST(ShootingSound, EachStepChangesTheValueByATenth) {
  SoundScene scene;
  std::vector<float> volumes;
  std::vector<float> pitches;
  // Ten down presses, then ten left presses, one frame each, giving 21 recordings.
  scene.engine.Run(Then(Presses(VK_DOWN, 10), Presses(VK_LEFT, 10)), [&](int) {
    volumes.push_back(scene.sound->GetVolume());
    pitches.push_back(scene.sound->GetPitch());
  });
  ASSERT_EQ(volumes.size(), 21u);
  for (size_t frame = 1; frame <= 10; ++frame) {
    // Volume drops a tenth per frame over the first ten frames, then pitch rises a tenth per frame
    // over the next ten.
    EXPECT_NEAR(volumes[frame], 1.0f - 0.1f * static_cast<float>(frame), 1e-5f) << frame;
    EXPECT_NEAR(pitches[frame + 10], 1.0f + 0.1f * static_cast<float>(frame), 1e-5f) << frame;
  }
}

// A silent shot ten minutes long, as a wave file under the game's name for
// the shot: every play holds a channel of its own for the whole test.
void WriteLongShot(const std::filesystem::path& root) {
  constexpr std::uint32_t kRate = 1000;
  // 600 seconds × 1000 samples a second × 2 bytes for 16-bit mono = 1,200,000 bytes of data.
  constexpr std::uint32_t kBytes = 600 * kRate * 2;
  std::filesystem::create_directories(root / "audio");
  // Wave content is written under the .mp3 name the game loads.
  std::ofstream file(root / "audio" / "laser_gunshot.mp3", std::ios::binary);
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) file.put(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  file << "RIFF";
  // The RIFF size counts everything after this field: 36 header bytes plus the data.
  put(36 + kBytes, 4);
  file << "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  // Block alignment of 2 bytes and 16 bits per sample, matching mono 16-bit.
  put(2, 2);
  put(16, 2);
  file << "data";
  put(kBytes, 4);
  // All-zero samples are silence.
  const std::string silence(kBytes, '\0');
  file.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

// Sources of the output device that are playing now.
int PlayingChannels() {
  int playing = 0;
  // Probes source ids 1 to 4095 one by one and counts those in the AL_PLAYING state. Ids outside
  // this range are not seen.
  for (ALuint id = 1; id < 4096; ++id) {
    if (alIsSource(id) != AL_TRUE) continue;
    ALint state = AL_STOPPED;
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) ++playing;
  }
  return playing;
}

TEST(ShootingSound, EveryLeftClickPlaysTheSoundAndNothingElseDoes) {
  ScopedGameRoot root;
  WriteLongShot(root.root());
  SoundScene scene;
  std::vector<Frame> script = {
      {ButtonDown(), ButtonUp()},
      {KeyDown(VK_UP), KeyUp(VK_UP), KeyDown(VK_SPACE), KeyUp(VK_SPACE)},
      {ButtonDown()},
      {MouseMove(5, 5)},
      {ButtonUp()},
      {ButtonDown(), ButtonUp(), KeyDown(VK_LEFT), KeyUp(VK_LEFT)},
  };
  std::vector<int> playing;
  CaptureStdout();
  scene.engine.Run(script, [&](int) { playing.push_back(PlayingChannels()); });
  EXPECT_EQ(GetCapturedStdout(), "");
  // Recordings: 0 at the start, 1 after the first click. Keys do not play. The lone button-down
  // plays, while the mouse move and button-up do not. The final click makes 3.
  EXPECT_EQ(playing, (std::vector<int>{0, 1, 1, 2, 2, 2, 3}));
  EXPECT_NE(scene.source->GetSound(), nullptr);
  // Shut down while the temporary root still exists.
  scene.engine.Shutdown();
}

TEST(ShootingSound, AShotThatFailsToLoadSaysSoOnceNotAtEveryClick) {
  // No shot sound under this root.
  ScopedGameRoot root;
  SoundScene scene;
  CaptureStdout();
  scene.engine.Run(
      {{}, {ButtonDown(), ButtonUp()}, {ButtonDown(), ButtonUp()}, {ButtonDown(), ButtonUp()}});
  const std::string out = GetCapturedStdout();
  // Three clicks and the load failure is reported once.
  EXPECT_EQ(Count(out, "FMOD Error"), 1) << out;
  EXPECT_EQ(Count(out, "Sound \"../../audio/laser_gunshot.mp3\" not loaded"), 1) << out;
  EXPECT_EQ(Count(out, "An invalid parameter was passed"), 0) << out;
}

TEST(ShootingSound, TheGamesShotLoadsAndPlaysWithoutComplaint) {
  // Tests run two folders below the repository root, like the game.
  SoundScene scene;
  CaptureStdout();
  scene.engine.Run({{ButtonDown(), ButtonUp()}, {}, {ButtonDown(), ButtonUp()}});
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_NE(scene.source->GetSound(), nullptr);

  // Removal deletes the sound the source was given.
  scene.sound->OnRemove();
  EXPECT_EQ(scene.source->GetSound(), nullptr);
  scene.engine.Shutdown();
}

TEST(ShootingSound, WithoutAnAudioSourceItSaysSoAndOnlyKeepsItsValues) {
  ScriptedEngine engine(ScriptedEngine::Options{true, false});
  brisnel::SGNode* node = engine.AddNode(brisnel::Vector3(0.0f, 0.0f, 0.0f));
  auto* sound = node->AddComponent<brisnel::ShootingSound>();
  ASSERT_NE(sound, nullptr);
  CaptureStdout();
  engine.Run({{ButtonDown(), ButtonUp(), KeyDown(VK_DOWN), KeyUp(VK_DOWN)},
              {KeyDown(VK_RIGHT), KeyUp(VK_RIGHT)}});
  EXPECT_EQ(GetCapturedStdout(), "DEBUG LOG: Audio source not found for shooting sound\n");
  // One down press and one right press still step the values to 0.9 with no source present.
  EXPECT_NEAR(sound->GetVolume(), 0.9f, 1e-6f);
  EXPECT_NEAR(sound->GetPitch(), 0.9f, 1e-6f);
  // Removal has no sound to delete.
  engine.Shutdown();
}

}  // namespace
}  // namespace game_testing
