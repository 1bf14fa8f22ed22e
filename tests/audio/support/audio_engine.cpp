/*
 * Creates a headless engine with audio turned on and initializes it at 640 by 480. Shutdown runs
 * at most once, whether called early or from the destructor, before Destroy. If creation fails,
 * the test is marked failed and the destructor does nothing.
 */
#include "tests/audio/support/audio_engine.h"

#include <gtest/gtest.h>

namespace audio_test {
namespace {

constexpr std::uint64_t ENGINE_MEMORY = 150'000'000;

}  // namespace

AudioEngine::AudioEngine() : engine_(brisnel::GameManager::Create(ENGINE_MEMORY)) {
  if (engine_ == nullptr) {
    ADD_FAILURE() << "the engine could not be created";
    return;
  }
  brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
  options.audio = true;
  engine_->Initialize("audio", 640, 480, options);
}

AudioEngine::~AudioEngine() {
  if (engine_ != nullptr) {
    Shutdown();
    engine_->Destroy();
  }
}

void AudioEngine::Shutdown() {
  if (engine_ != nullptr && !shut_down_) {
    engine_->Shutdown();
    shut_down_ = true;
  }
}

}  // namespace audio_test
