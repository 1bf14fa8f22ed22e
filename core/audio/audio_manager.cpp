#include "core/audio/audio_manager.h"

#include <string>

#include "core/utilities/log.h"
#include "platform/fmod/fmod_errors.h"

namespace brisnel {
namespace {

constexpr int CHANNELS = 32;

}  // namespace

AudioManager::AudioManager() : last_result_(FMOD_OK), system_(nullptr) {
  last_result_ = FMOD_System_Create(&system_);
  CheckResult(last_result_);
  if (system_ == nullptr) {
    return;
  }
  last_result_ = system_->init(CHANNELS, FMOD_INIT_NORMAL, nullptr);
  if (last_result_ != FMOD_OK) {
    // A machine without a sound device must still run the game: say so once
    // and drop every sound from here on, rather than report each one.
    Log(std::string("FMOD Error: ") + FMOD_ErrorString(last_result_) + "Sound is off.");
    system_->release();
    system_ = nullptr;
  }
}

AudioManager::~AudioManager() {
  if (system_ != nullptr) {
    system_->release();
  }
}

void AudioManager::CheckResult(FMOD_RESULT result) {
  if (result == FMOD_OK) {
    return;
  }
  Log("FMOD Error");
  Log(FMOD_ErrorString(result));
}

void AudioManager::RegisterSound(Sound* sound) { sounds_.push_back(sound); }

}  // namespace brisnel
