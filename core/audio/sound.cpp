/*
 * Loads one sound file through the audio manager's FMOD system; fmod_sound_ stays null when there
 * is no manager or system, or when the load fails.
 */
#include "core/audio/sound.h"

#include "core/audio/audio_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/utilities/log.h"

namespace brisnel {

Sound::Sound(const std::string& path) : fmod_sound_(nullptr), path_(path) {
  AudioManager* audio_manager = GetAudioManager();
  if (audio_manager == nullptr) {
    return;
  }
  if (FMOD::System* system = audio_manager->GetSystem()) {
    const FMOD_RESULT result =
        system->createSound(path.c_str(), FMOD_SOFTWARE, nullptr, &fmod_sound_);
    audio_manager->CheckResult(result);
    // Said once here; its plays are skipped without a word.
    if (result != FMOD_OK) Log("Sound \"" + path + "\" not loaded: it stays silent");
  }
  // Registered even when nothing loaded; only a missing manager skips this step.
  audio_manager->RegisterSound(this);
}

}  // namespace brisnel
