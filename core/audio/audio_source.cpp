#include "core/audio/audio_source.h"

#include "core/audio/audio_manager.h"
#include "core/audio/sound.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

void AudioSource::Play() {
  if (sound_ == nullptr) {
    return;
  }
  AudioManager* audio_manager = GetAudioManager();
  FMOD::System* system = audio_manager != nullptr ? audio_manager->GetSystem() : nullptr;
  if (system == nullptr) {
    return;
  }
  // A sound that failed to load has no FMOD data; FMOD refuses it and the
  // refusal is reported like any other failure.
  audio_manager->CheckResult(
      system->playSound(FMOD_CHANNEL_FREE, sound_->fmod_sound_, false, nullptr));
}

}  // namespace brisnel
