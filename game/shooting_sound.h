// Plays the shot sound on every left click, whatever the ammunition, and lets
// the arrow keys set the volume (up, down) and pitch (left, right) of the
// audio source on its node.
#pragma once

#include "core/scene_graph/component.h"

namespace brisnel {

class AudioSource;

class ShootingSound : public Component {
 public:
  // Gives the node's audio source a sound of its own, which it owns until
  // removal. A node without an audio source gets no sound and plays nothing.
  void Start();
  void Update();
  // Deletes the sound of the audio source.
  void OnRemove() override;

  float GetVolume() const { return volume_; }
  float GetPitch() const { return pitch_; }

 private:
  AudioSource* audio_source_ = nullptr;
  float volume_ = 1.0f;
  float pitch_ = 1.0f;
};

}  // namespace brisnel
