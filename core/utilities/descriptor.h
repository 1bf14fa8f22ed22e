// A file descriptor owned by one object, closed when it goes, so that no path
// out of the code that opened it leaks it; and the standard descriptors kept
// from being taken by others.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brisnel {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // -1 when none is held.
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Opens /dev/null on standard input, output and error where they are closed,
// before anything else can take their numbers: a descriptor opened later in
// their place (the connection to the display, say) would get every line
// written to them. Call it first thing.
inline void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Opened on `fd` itself: the lowest free number, as those below it are
    // open by now.
    open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

}  // namespace brisnel
