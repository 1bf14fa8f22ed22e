// Owner of the sound system: starts FMOD with its channels, keeps a list of
// every sound made, and reports any FMOD call that fails.
#pragma once

#include <vector>

#include "platform/fmod/fmod.h"

namespace brisnel {

class Sound;

class AudioManager {
 public:
  AudioManager();
  // Closes the output device and frees the sounds' FMOD data.
  ~AudioManager();

  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;

  // Logs a failed result: "FMOD Error", then FMOD's text for it.
  void CheckResult(FMOD_RESULT result);
  void RegisterSound(Sound* sound);
  // Null when the sound system could not start (no output device): sounds
  // and sources then do nothing.
  FMOD::System* GetSystem() const { return system_; }

 private:
  FMOD_RESULT last_result_;
  // Never read or pruned; a destroyed sound's pointer stays.
  std::vector<Sound*> sounds_;
  FMOD::System* system_;
};

}  // namespace brisnel
