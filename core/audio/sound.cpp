#include "core/audio/sound.h"

#include "core/audio/audio_manager.h"
#include "core/scene_graph/accessors.h"

namespace brisnel {

Sound::Sound(const std::string& path) : fmod_sound_(nullptr), path_(path) {
  AudioManager* audio_manager = GetAudioManager();
  if (audio_manager == nullptr) {
    return;
  }
  if (FMOD::System* system = audio_manager->GetSystem()) {
    audio_manager->CheckResult(
        system->createSound(path.c_str(), FMOD_SOFTWARE, nullptr, &fmod_sound_));
  }
  audio_manager->RegisterSound(this);
}

}  // namespace brisnel
