// Opens only regular files, and never waits on the open: a named pipe, a
// device or a folder put where a data or settings file belongs is refused at
// once instead of hanging or failing half-way through a read.
#pragma once

#include <cstddef>
#include <string>

namespace brisnel {

// The descriptor of the regular file at the path, opened with the flags
// (O_NONBLOCK and O_CLOEXEC are added), or -1 with errno set: EISDIR for a
// folder, EINVAL for anything else that is not a regular file. A file that
// O_CREAT makes gets the mode, less the process's umask.
int OpenRegularFile(const std::string& path, int flags, unsigned int mode = 0666);

// The whole regular file at the path in `bytes`, byte for byte. False (with
// errno set) when it cannot be opened, is not a regular file, is larger than
// `max_size` (EFBIG) or cannot be read.
bool ReadRegularFile(const std::string& path, std::size_t max_size, std::string* bytes);

}  // namespace brisnel
