// A headless engine with its audio manager and nothing else that needs a
// device, shut down and destroyed at the end of the scope.
#pragma once

#include "core/scene_graph/game_manager.h"

namespace audio_test {

class AudioEngine {
 public:
  AudioEngine();
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  brisnel::GameManager* engine() const { return engine_; }
  // Releases the managers (the audio manager closes the output device).
  void Shutdown();

 private:
  brisnel::GameManager* engine_ = nullptr;
  bool shut_down_ = false;
};

}  // namespace audio_test
