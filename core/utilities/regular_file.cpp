/*
 * Opens a path and keeps the descriptor only when fstat reports a regular file, then reads such a
 * file whole, in 64 KiB blocks, under a byte cap. ReadRegularFile opens through OpenRegularFile
 * and checks the cap twice: once against the size fstat gives, and again as blocks arrive, because
 * the file can change while it is read. Every failure path closes the descriptor first and leaves
 * errno set for the caller.
 */
#include "core/utilities/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brisnel {

int OpenRegularFile(const std::string& path, int flags, unsigned int mode) {
  // With O_NONBLOCK, opening a named pipe returns at once instead of waiting for the other end,
  // and the type check below then refuses it.
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    // Saved because close may overwrite errno.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return fd;
}

bool ReadRegularFile(const std::string& path, std::size_t max_size, std::string* bytes) {
  bytes->clear();
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  // Refuses before reading: with max_size 1000 and st_size 5000, the result is EFBIG.
  if (static_cast<std::size_t>(status.st_size) > max_size) {
    close(fd);
    errno = EFBIG;
    return false;
  }
  // The size is only a hint: the file may grow or shrink while it is read.
  bytes->reserve(static_cast<std::size_t>(status.st_size));
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof(block));
    if (got < 0) {
      // A read cut short by a signal is retried.
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      bytes->clear();
      errno = error;
      return false;
    }
    if (got == 0) break;
    // Checked per block because a growing file can pass the cap that the first check allowed;
    // bytes is cleared, so a failure never leaves part of a file.
    if (bytes->size() + static_cast<std::size_t>(got) > max_size) {
      close(fd);
      bytes->clear();
      errno = EFBIG;
      return false;
    }
    bytes->append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

}  // namespace brisnel
