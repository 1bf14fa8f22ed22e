#include "platform/fmod/fmod.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr FMOD_MODE SUPPORTED_MODES = FMOD_SOFTWARE;
// Sounds are decoded whole into one device buffer, whose size is a signed 32-bit count of bytes.
constexpr std::size_t MAX_SAMPLES = std::numeric_limits<ALsizei>::max() / sizeof(ALshort);
constexpr sf_count_t READ_FRAMES = 4096;

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

ALshort ToSample(float value) {
  // Decoders may overshoot full scale; clip rather than wrap around.
  const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
  return static_cast<ALshort>(std::lrint(scaled));
}

}  // namespace

// The output device with its context. OpenAL has one current context per
// process, so every call into it first makes this system's context current.
struct FMOD::System::Output {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;

  void MakeCurrent() const { alcMakeContextCurrent(context); }
};

FMOD_RESULT FMOD_System_Create(FMOD::System** system) {
  if (system == nullptr) {
    return FMOD_ERR_INVALID_PARAM;
  }
  *system = new (std::nothrow) FMOD::System();
  return *system != nullptr ? FMOD_OK : FMOD_ERR_MEMORY;
}

namespace FMOD {

System::System() = default;

System::~System() { Close(); }

FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata) {
  if (output_) {
    return FMOD_ERR_INITIALIZED;
  }
  if (maxchannels <= 0 || flags != FMOD_INIT_NORMAL) {
    return FMOD_ERR_INVALID_PARAM;
  }
  output_ = std::make_unique<Output>();
  output_->device = alcOpenDevice(nullptr);
  if (output_->device == nullptr) {
    Close();
    return FMOD_ERR_OUTPUT_INIT;
  }
  // Every channel may play a mono sound; ask for that many mono voices.
  const ALCint attributes[] = {ALC_MONO_SOURCES, maxchannels, 0};
  output_->context = alcCreateContext(output_->device, attributes);
  if (output_->context == nullptr) {
    Close();
    return FMOD_ERR_OUTPUT_INIT;
  }
  output_->MakeCurrent();
  channels_.reserve(static_cast<std::size_t>(maxchannels));
  for (int i = 0; i < maxchannels; ++i) {
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) {
      Close();
      return FMOD_ERR_OUTPUT_INIT;
    }
    // Plain two-dimensional playback: the source sits on the listener, so
    // it is neither panned nor attenuated.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    channels_.push_back(std::unique_ptr<Channel>(new Channel()));
    channels_.back()->source_ = source;
  }
  return FMOD_OK;
}

FMOD_RESULT System::createSound(const char* name_or_data, FMOD_MODE mode,
                                FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound) {
  if (sound == nullptr) {
    return FMOD_ERR_INVALID_PARAM;
  }
  *sound = nullptr;
  if (name_or_data == nullptr || *name_or_data == '\0' || exinfo != nullptr ||
      (mode & ~SUPPORTED_MODES) != 0) {
    return FMOD_ERR_INVALID_PARAM;
  }
  if (!output_) {
    return FMOD_ERR_UNINITIALIZED;
  }

  // Only a regular file, opened without waiting: a named pipe or a device in
  // its place is no sound file.
  const int fd = open(name_or_data, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return FMOD_ERR_FILE_NOTFOUND;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return FMOD_ERR_FILE_NOTFOUND;
  }
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
  if (!file) {
    return sf_error(nullptr) == SF_ERR_SYSTEM ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FORMAT;
  }
  ALenum format = 0;
  if (info.channels == 1) {
    format = AL_FORMAT_MONO16;
  } else if (info.channels == 2) {
    format = AL_FORMAT_STEREO16;
  }
  if (format == 0 || info.samplerate <= 0) {
    return FMOD_ERR_FORMAT;
  }

  // Read until the decoder stops rather than trusting the frame count, which
  // compressed formats may only estimate.
  std::vector<ALshort> samples;
  std::vector<float> block(static_cast<std::size_t>(READ_FRAMES * info.channels));
  for (;;) {
    const sf_count_t frames = sf_readf_float(file.get(), block.data(), READ_FRAMES);
    if (frames <= 0) {
      break;
    }
    const auto count = static_cast<std::size_t>(frames * info.channels);
    if (samples.size() + count > MAX_SAMPLES) {
      return FMOD_ERR_MEMORY;
    }
    std::transform(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count),
                   std::back_inserter(samples), ToSample);
  }
  if (samples.empty() && sf_error(file.get()) != SF_ERR_NO_ERROR) {
    return FMOD_ERR_FORMAT;
  }

  output_->MakeCurrent();
  alGetError();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  if (alGetError() != AL_NO_ERROR) {
    return FMOD_ERR_MEMORY;
  }
  alBufferData(buffer, format, samples.data(),
               static_cast<ALsizei>(samples.size() * sizeof(ALshort)), info.samplerate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &buffer);
    return FMOD_ERR_MEMORY;
  }
  sounds_.push_back(std::unique_ptr<Sound>(new Sound()));
  sounds_.back()->buffer_ = buffer;
  *sound = sounds_.back().get();
  return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused,
                              Channel** channel) {
  if (channel != nullptr) {
    *channel = nullptr;
  }
  if (!output_) {
    return FMOD_ERR_UNINITIALIZED;
  }
  // Only "any free channel" is offered, and a paused start could never be resumed.
  if (channelid != FMOD_CHANNEL_FREE || paused || !Owns(sound)) {
    return FMOD_ERR_INVALID_PARAM;
  }

  output_->MakeCurrent();
  Channel* chosen = nullptr;
  for (const auto& candidate : channels_) {
    ALint state = AL_STOPPED;
    alGetSourcei(candidate->source_, AL_SOURCE_STATE, &state);
    if (state == AL_INITIAL || state == AL_STOPPED) {
      chosen = candidate.get();
      break;
    }
    if (chosen == nullptr || candidate->started_ < chosen->started_) {
      chosen = candidate.get();
    }
  }

  alGetError();
  alSourceStop(chosen->source_);
  alSourcei(chosen->source_, AL_BUFFER, static_cast<ALint>(sound->buffer_));
  alSourcePlay(chosen->source_);
  if (alGetError() != AL_NO_ERROR) {
    return FMOD_ERR_INTERNAL;
  }
  chosen->started_ = ++plays_;
  if (channel != nullptr) {
    *channel = chosen;
  }
  return FMOD_OK;
}

FMOD_RESULT System::release() {
  delete this;
  return FMOD_OK;
}

void System::Close() {
  if (!output_) {
    return;
  }
  if (output_->context != nullptr) {
    output_->MakeCurrent();
    for (const auto& channel : channels_) {
      alSourceStop(channel->source_);
      alDeleteSources(1, &channel->source_);
    }
    for (const auto& sound : sounds_) {
      alDeleteBuffers(1, &sound->buffer_);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(output_->context);
  }
  channels_.clear();
  sounds_.clear();
  if (output_->device != nullptr) {
    alcCloseDevice(output_->device);
  }
  output_.reset();
}

bool System::Owns(const Sound* sound) const {
  return sound != nullptr &&
         std::any_of(sounds_.begin(), sounds_.end(),
                     [sound](const std::unique_ptr<Sound>& owned) { return owned.get() == sound; });
}

}  // namespace FMOD
