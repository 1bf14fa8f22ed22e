// Component that plays a sound on demand; each play is a further, independent
// playback. Volume and pitch are kept for the game but not applied.
#pragma once

#include "core/scene_graph/component.h"

namespace brisnel {

class Sound;

class AudioSource : public Component {
 public:
  AudioSource() = default;

  void OnAttach() {}

  // The sound is not owned.
  void SetSound(Sound* sound) { sound_ = sound; }
  Sound* GetSound() const { return sound_; }
  void SetVolume(float volume) { volume_ = volume; }
  void SetPitch(float pitch) { pitch_ = pitch; }

  // Starts the sound on a free channel; nothing without a sound.
  void Play();

 private:
  Sound* sound_ = nullptr;
  float volume_ = 1.0f;
  float pitch_ = 1.0f;
};

}  // namespace brisnel
