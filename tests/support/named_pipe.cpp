#include "tests/support/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>

namespace brisnel::testing {

bool MakeNamedPipe(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool EndsWithoutWaitingOn(const std::string& pipe, const std::function<void()>& action) {
  // Far longer than any open or read of a small file takes on a loaded machine.
  constexpr auto kBound = std::chrono::seconds(60);
  std::future<void> done = std::async(std::launch::async, action);
  if (done.wait_for(kBound) == std::future_status::ready) {
    done.get();
    return true;
  }
  // A writer released this way must not die of the pipe closing under it.
  std::signal(SIGPIPE, SIG_IGN);
  // Both ends at once: wakes an open for reading and one for writing; once
  // it is closed again, a read sees the end of the file.
  const int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) close(fd);
  done.wait();
  return false;
}

}  // namespace brisnel::testing
