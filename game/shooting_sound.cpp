/*
 * Plays a gunshot on the node's audio source and tunes it from the keyboard. Start finds the audio
 * source and gives it a new Sound that this component owns. Update plays it on each left press and
 * steps volume and pitch by 0.1 on arrow presses, and OnRemove deletes the sound and clears it
 * from the source.
 */
#include "game/shooting_sound.h"

#include "core/audio/audio_source.h"
#include "core/audio/sound.h"
#include "core/input/input_manager.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "core/utilities/log.h"
#include "platform/win32/windows.h"

namespace brisnel {

namespace {

constexpr float STEP = 0.1f;
constexpr float MAX_VOLUME = 1.0f;
constexpr float MAX_PITCH = 2.0f;

}  // namespace

void ShootingSound::Start() {
  audio_source_ = GetNode()->GetComponent<AudioSource>();
  if (audio_source_ == nullptr) {
    Log("Audio source not found for shooting sound");
    return;
  }
  // Allocated here and deleted in OnRemove.
  audio_source_->SetSound(new Sound("../../audio/laser_gunshot.mp3"));
}

void ShootingSound::Update() {
  InputManager* input = GetInputManager();
  if (input == nullptr) return;

  if (input->IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && audio_source_ != nullptr) {
    audio_source_->Play();
  }

  // Up wins over Down and Left over Right when both come in one frame.
  if (input->IsKeyPressed(VK_UP)) {
    volume_ += STEP;
    // Volume stays within 0 to 1: from the start value 1, Up leaves it at 1 and Down makes it 0.9.
    if (volume_ >= MAX_VOLUME) volume_ = MAX_VOLUME;
    if (audio_source_ != nullptr) audio_source_->SetVolume(volume_);
  } else if (input->IsKeyPressed(VK_DOWN)) {
    volume_ -= STEP;
    if (volume_ <= 0.0f) volume_ = 0.0f;
    if (audio_source_ != nullptr) audio_source_->SetVolume(volume_);
  }

  if (input->IsKeyPressed(VK_LEFT)) {
    pitch_ += STEP;
    // Pitch stays within 0 to 2, raised by Left and lowered by Right.
    if (pitch_ >= MAX_PITCH) pitch_ = MAX_PITCH;
    if (audio_source_ != nullptr) audio_source_->SetPitch(pitch_);
  } else if (input->IsKeyPressed(VK_RIGHT)) {
    pitch_ -= STEP;
    if (pitch_ <= 0.0f) pitch_ = 0.0f;
    if (audio_source_ != nullptr) audio_source_->SetPitch(pitch_);
  }
}

void ShootingSound::OnRemove() {
  // Skips when there is no source or its sound is already cleared, so a second call deletes
  // nothing.
  if (audio_source_ == nullptr || audio_source_->GetSound() == nullptr) return;
  delete audio_source_->GetSound();
  audio_source_->SetSound(nullptr);
}

}  // namespace brisnel
