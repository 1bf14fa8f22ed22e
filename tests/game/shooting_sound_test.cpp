#include "game/shooting_sound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/audio/audio_source.h"
#include "core/scene_graph/scene_graph.h"
#include "tests/game/support/scripted_engine.h"

namespace game_testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const std::string REFUSED_PLAY = "An invalid parameter was passed to this function. ";

// A node with an audio source and a shooting sound, as the demo's ground.
struct SoundScene {
  SoundScene() : engine(ScriptedEngine::Options{true, false}) {
    node = engine.AddNode(brisnel::Vector3(0.0f, 0.0f, 0.0f));
    source = node->AddComponent<brisnel::AudioSource>();
    sound = node->AddComponent<brisnel::ShootingSound>();
  }
  ScriptedEngine engine;
  brisnel::SGNode* node = nullptr;
  brisnel::AudioSource* source = nullptr;
  brisnel::ShootingSound* sound = nullptr;
};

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
  scene.engine.Run(Then(Presses(VK_DOWN, 10), Presses(VK_LEFT, 10)), [&](int) {
    volumes.push_back(scene.sound->GetVolume());
    pitches.push_back(scene.sound->GetPitch());
  });
  ASSERT_EQ(volumes.size(), 21u);
  for (size_t frame = 1; frame <= 10; ++frame) {
    EXPECT_NEAR(volumes[frame], 1.0f - 0.1f * static_cast<float>(frame), 1e-5f) << frame;
    EXPECT_NEAR(pitches[frame + 10], 1.0f + 0.1f * static_cast<float>(frame), 1e-5f) << frame;
  }
}

TEST(ShootingSound, EveryLeftClickPlaysTheSoundAndNothingElseDoes) {
  // No shot sound under this root: each play is refused and reported, which
  // counts the plays.
  ScopedGameRoot root;
  SoundScene scene;
  std::vector<Frame> script = {
      {ButtonDown(), ButtonUp()},
      {KeyDown(VK_UP), KeyUp(VK_UP), KeyDown(VK_SPACE), KeyUp(VK_SPACE)},
      {ButtonDown()},
      {MouseMove(5, 5)},
      {ButtonUp()},
      {ButtonDown(), ButtonUp(), KeyDown(VK_LEFT), KeyUp(VK_LEFT)},
  };
  std::vector<int> refused;
  CaptureStdout();
  scene.engine.Run(script, [&](int) {
    refused.push_back(Count(GetCapturedStdout(), REFUSED_PLAY));
    CaptureStdout();
  });
  const std::string rest = GetCapturedStdout();
  EXPECT_EQ(rest, "");
  EXPECT_EQ(refused, (std::vector<int>{0, 1, 0, 1, 0, 0, 1}));
  EXPECT_NE(scene.source->GetSound(), nullptr);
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
  EXPECT_NEAR(sound->GetVolume(), 0.9f, 1e-6f);
  EXPECT_NEAR(sound->GetPitch(), 0.9f, 1e-6f);
  // Removal has no sound to delete.
  engine.Shutdown();
}

}  // namespace
}  // namespace game_testing
