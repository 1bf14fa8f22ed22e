#include "core/audio/audio_source.h"

#include "core/audio/audio_manager.h"
#include "core/audio/sound.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

void AudioSource::Play() {
  // A sound that failed to load said so when it loaded; playing it again and
  // again would only repeat FMOD's refusal at every shot.
  if (sound_ == nullptr || sound_->fmod_sound_ == nullptr) {
    return;
  }
  AudioManager* audio_manager = GetAudioManager();
  FMOD::System* system = audio_manager != nullptr ? audio_manager->GetSystem() : nullptr;
  if (system == nullptr) {
    return;
  }
  audio_manager->CheckResult(
      system->playSound(FMOD_CHANNEL_FREE, sound_->fmod_sound_, false, nullptr));
}

}  // namespace brisnel
