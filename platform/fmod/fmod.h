// The part of the FMOD Ex sound system the engine uses: a system that opens
// the output device with a fixed number of channels, sounds decoded from
// files, and playback of a sound on a free channel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

enum FMOD_RESULT : std::int32_t {
  FMOD_OK = 0,
  FMOD_ERR_FILE_NOTFOUND,
  FMOD_ERR_FORMAT,
  FMOD_ERR_INITIALIZED,
  FMOD_ERR_INTERNAL,
  FMOD_ERR_INVALID_PARAM,
  FMOD_ERR_MEMORY,
  FMOD_ERR_OUTPUT_INIT,
  FMOD_ERR_UNINITIALIZED,
};

using FMOD_MODE = unsigned int;
using FMOD_INITFLAGS = unsigned int;
using FMOD_CHANNELINDEX = int;

inline constexpr FMOD_MODE FMOD_DEFAULT = 0x00000000;
// Decoded into memory and mixed by the library rather than by sound hardware.
inline constexpr FMOD_MODE FMOD_SOFTWARE = 0x00000040;

inline constexpr FMOD_INITFLAGS FMOD_INIT_NORMAL = 0x00000000;

// Any channel that is not playing, else the one that started longest ago.
inline constexpr FMOD_CHANNELINDEX FMOD_CHANNEL_FREE = -1;

// Extended sound-creation settings; none are supported, so only null is accepted.
struct FMOD_CREATESOUNDEXINFO;

namespace FMOD {
class System;
}  // namespace FMOD

// Creates a system object; it does nothing audible until `System::init`.
FMOD_RESULT FMOD_System_Create(FMOD::System** system);

namespace FMOD {

// One playback slot of a system. Handles stay valid until the system is released.
class Channel {
 public:
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

 private:
  friend class System;
  Channel() = default;

  unsigned int source_ = 0;
  // Order in which the channel last started a sound; 0 while it never has.
  std::uint64_t started_ = 0;
};

// Sample data held by the output device. Owned by the system that created it.
class Sound {
 public:
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

 private:
  friend class System;
  Sound() = default;

  unsigned int buffer_ = 0;
};

class System {
 public:
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // Opens the default output device with `maxchannels` channels.
  FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata);
  // Decodes a whole sound file (any format the decoder knows, MP3 included).
  FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                          Sound** sound);
  // Starts `sound` at once on a channel; earlier playbacks go on unless their
  // channel is taken.
  FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel);
  // Stops all playback, frees every sound, closes the device and the system.
  FMOD_RESULT release();

 private:
  friend FMOD_RESULT(::FMOD_System_Create)(System** system);
  struct Output;

  System();
  ~System();

  void Close();
  bool Owns(const Sound* sound) const;

  std::unique_ptr<Output> output_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<std::unique_ptr<Sound>> sounds_;
  std::uint64_t plays_ = 0;
};

inline FMOD_RESULT System_Create(System** system) { return ::FMOD_System_Create(system); }

}  // namespace FMOD
