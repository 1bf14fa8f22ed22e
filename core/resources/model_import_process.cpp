#include "core/resources/model_import_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

extern char** environ;

namespace brisnel {
namespace {

// How often the importer's resident memory is looked at while it runs.
constexpr int kWatchMilliseconds = 20;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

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

// The started importer; one that has not been reaped when this goes is
// killed and reaped, so that no path leaves a process behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (!reaped_) Kill();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }
  int status() const { return status_; }

  // True once the child has exited (and is reaped).
  bool Poll() {
    if (reaped_) return true;
    pid_t got;
    do {
      got = waitpid(pid_, &status_, WNOHANG);
    } while (got < 0 && errno == EINTR);
    // A child someone else reaped has ended too; it reads as killed.
    if (got < 0) status_ = SIGKILL;
    reaped_ = got != 0;
    return reaped_;
  }

  void Kill() {
    if (reaped_) return;
    kill(pid_, SIGKILL);
    pid_t got;
    do {
      got = waitpid(pid_, &status_, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) status_ = SIGKILL;
    reaped_ = true;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

// The process's resident memory in bytes; 0 when it cannot be read.
std::uint64_t ResidentBytes(pid_t pid) {
  const std::string file = "/proc/" + std::to_string(pid) + "/statm";
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  unsigned long long size = 0;
  unsigned long long resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Appends what the pipe holds now; false at its end. Once the header has
// come, room is made for the whole record it declares (up to `limit`), so
// that a large result is not copied over and over as it grows.
bool ReadAvailable(int fd, std::uint64_t limit, std::string* bytes) {
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof(block));
    if (got > 0) {
      bytes->append(block, static_cast<std::size_t>(got));
      const std::uint64_t declared = DeclaredRecordBytes(*bytes);
      if (declared > bytes->capacity() && declared <= limit) bytes->reserve(declared);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    return false;
  }
}

std::string Status(int status) { return "exited with status " + std::to_string(status); }

}  // namespace

std::string ProgramBesideExecutable(const std::string& name) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t got = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) return std::string();
    if (static_cast<std::size_t>(got) < buffer.size()) {
      const std::string executable(buffer.data(), static_cast<std::size_t>(got));
      const std::size_t slash = executable.find_last_of('/');
      if (slash == std::string::npos) return std::string();
      return executable.substr(0, slash + 1) + name;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool RunModelImporter(const std::string& path, ImportedModel* model, std::string* error) {
  return RunModelImporter(path, ModelImporterOptions(), model, error);
}

bool RunModelImporter(const std::string& path, const ModelImporterOptions& options,
                      ImportedModel* model, std::string* error) {
  const std::string failed = "Couldn't import model \"" + path + "\": ";
  const std::string program =
      options.program.empty() ? ProgramBesideExecutable(kModelImporterProgram) : options.program;
  if (program.empty()) {
    *error = failed + "the importer cannot be found: the game's own folder cannot be read";
    return false;
  }
  const std::string memory_text = std::to_string(options.memory_mib) + " MiB";
  const std::uint64_t memory_bytes = options.memory_mib << 20;

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *error = failed + "no pipe for the importer (" + std::strerror(errno) + ")";
    return false;
  }
  Descriptor result(ends[0]);
  Descriptor child_end(ends[1]);
  // The child's end becomes its descriptor 3 through dup2, which leaves the
  // copy open across exec; were it already 3, the copy would be itself,
  // still closed on exec.
  if (child_end.get() == kImporterResultDescriptor) {
    child_end.Reset(fcntl(child_end.get(), F_DUPFD_CLOEXEC, kImporterResultDescriptor + 1));
    if (child_end.get() < 0) {
      *error = failed + "no pipe for the importer (" + std::strerror(errno) + ")";
      return false;
    }
  }
  fcntl(result.get(), F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child_end.get(), kImporterResultDescriptor);
  // Whatever else the game holds open (the device, sockets, files that
  // libraries opened without close-on-exec) stays out of the importer.
  posix_spawn_file_actions_addclosefrom_np(&actions, kImporterResultDescriptor + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string parent = std::to_string(getpid());
  const std::string memory = std::to_string(options.memory_mib);
  std::vector<char*> arguments = {
      const_cast<char*>(program.c_str()), const_cast<char*>(parent.c_str()),
      const_cast<char*>(memory.c_str()), const_cast<char*>(path.c_str()), nullptr};
  // Assimp's OBJ reader clears 32 MiB of buffers whatever the file's size,
  // which costs a new process 8,000 page faults (two thirds of the arena's
  // import); in huge pages where the system allows them, a few dozen.
  std::vector<std::string> environment;
  std::string tunables = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "GLIBC_TUNABLES=", 15) == 0) {
      tunables = std::string(*variable) + ":glibc.malloc.hugetlb=1";
    } else {
      environment.emplace_back(*variable);
    }
  }
  environment.push_back(tunables);
  std::vector<char*> environment_pointers;
  for (std::string& variable : environment) environment_pointers.push_back(variable.data());
  environment_pointers.push_back(nullptr);
  // The importer's lines follow what the game printed before it.
  std::cout.flush();
  std::fflush(stdout);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments.data(),
                  environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  child_end.Close();
  if (spawned != 0) {
    *error = failed + "the importer \"" + program + "\" cannot be started (" +
             std::strerror(spawned) + ")";
    return false;
  }
  // The importer dies with the thread that started it (which waits here for
  // it to end) and is killed and reaped on every way out of this function.
  Child child(pid);
  // Without a pidfd (an old kernel) the exit is found on the watch's beat.
  Descriptor exit_signal(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

  enum class Stop { kNone, kTime, kMemory, kSize };
  Stop stop = Stop::kNone;
  std::string bytes;
  bool result_open = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  for (;;) {
    if (child.Poll()) {
      // Everything it wrote is in the pipe now; what is not there by now
      // (a descriptor held by someone else) is not waited for.
      if (result_open) ReadAvailable(result.get(), memory_bytes, &bytes);
      if (bytes.size() > memory_bytes) stop = Stop::kSize;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      stop = Stop::kTime;
      break;
    }
    if (ResidentBytes(pid) > memory_bytes) {
      stop = Stop::kMemory;
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd watched[2];
    nfds_t count = 0;
    if (result_open) watched[count++] = {result.get(), POLLIN, 0};
    if (exit_signal.get() >= 0) watched[count++] = {exit_signal.get(), POLLIN, 0};
    poll(watched, count, static_cast<int>(std::min<long long>(left, kWatchMilliseconds)));
    if (result_open && watched[0].revents != 0) {
      result_open = ReadAvailable(result.get(), memory_bytes, &bytes);
      if (bytes.size() > memory_bytes) {
        stop = Stop::kSize;
        break;
      }
    }
  }
  child.Kill();
  result.Close();

  const int status = child.status();
  switch (stop) {
    case Stop::kTime:
      *error = failed + "the importer took longer than " + std::to_string(options.seconds) + " s";
      return false;
    case Stop::kMemory:
      *error = failed + "the importer needed more than " + memory_text;
      return false;
    case Stop::kSize:
      *error = failed + "the importer's result is larger than " + memory_text;
      return false;
    case Stop::kNone:
      break;
  }
  if (WIFSIGNALED(status)) {
    *error = failed + "the importer crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    return false;
  }
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (exit_status == kImporterOutOfMemoryExit) {
    *error = failed + "the importer needed more than " + memory_text;
    return false;
  }
  std::string text;
  ImportedModel imported;
  const DecodeResult decoded =
      bytes.empty() ? DecodeResult::kInvalid : DecodeImportedModel(bytes, &imported, &text);
  if (exit_status != 0) {
    *error = failed + "the importer " + Status(exit_status) +
             (bytes.empty()                       ? " without a result"
              : decoded == DecodeResult::kInvalid ? " with an invalid result (" + text + ")"
                                                  : " after writing its result");
    return false;
  }
  switch (decoded) {
    case DecodeResult::kModel:
      *model = std::move(imported);
      error->clear();
      return true;
    case DecodeResult::kFailure:
      *error = text;
      return false;
    case DecodeResult::kInvalid:
      break;
  }
  *error = failed + "the importer " + Status(exit_status) +
           (bytes.empty() ? " without a result" : " with an invalid result (" + text + ")");
  return false;
}

}  // namespace brisnel
