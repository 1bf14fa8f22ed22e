// Sends this test program's sound output to a wave file: OpenAL Soft's wave
// writer, configured through a settings file in a temporary folder before
// the first device opens. Each device opened rewrites the file; it is
// complete once the device is closed.
#pragma once

#include <string>

namespace audio_test {

const std::string& CaptureFile();

}  // namespace audio_test
