// One sound file loaded into the sound system, ready to be played by an
// audio source. Its FMOD data stays loaded after the object is destroyed.
#pragma once

#include <string>

#include "platform/fmod/fmod.h"

namespace brisnel {

class Sound {
 public:
  // Loads the file; on failure the error is logged and the sound plays nothing.
  explicit Sound(const std::string& path);

  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

 private:
  friend class AudioSource;

  // Null when the file could not be loaded or there is no sound system.
  FMOD::Sound* fmod_sound_;
  std::string path_;
};

}  // namespace brisnel
