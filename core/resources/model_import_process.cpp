#include "core/resources/model_import_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "core/utilities/descriptor.h"
#include "core/utilities/log.h"

extern char** environ;

namespace brisnel {
namespace {

// How often the importer's resident memory is looked at while it runs.
constexpr int kWatchMilliseconds = 20;

// Kept out of an import's budget for what the game itself takes while it
// reads and decodes (its messages, stack, the kernel's bookkeeping), so that
// the whole import stays inside the importer's memory limit. A valid result
// takes about as much again decoded as its bytes, so one this near the limit
// could never be taken anyway.
constexpr std::uint64_t kGameWorkingBytes = 1 << 20;

// How long a killed importer may take to end before it is left behind: one
// stuck in the kernel cannot be waited for without stalling the game.
constexpr int kKilledEndMilliseconds = 5000;

// How the importer ended.
struct Ending {
  bool signaled = false;
  // The exit status, or the signal that ended it.
  int number = 0;
  // False when another wait took it first, or it was left behind, so that
  // how is unknown.
  bool seen = true;
};

// A launcher may leave SIGCHLD ignored, or set to reap children unseen
// (SA_NOCLDWAIT), and the game inherits that across exec: the kernel would
// then reap the importer as it ends, and how it ended (a crash, its exit
// status) would be lost. The game starts no other child, so the disposition
// is put back to keep the ending of the children it starts.
void KeepChildEndings() {
  struct sigaction action;
  if (sigaction(SIGCHLD, nullptr, &action) != 0) return;
  if (action.sa_handler != SIG_IGN && (action.sa_flags & SA_NOCLDWAIT) == 0) return;
  if (action.sa_handler == SIG_IGN) action.sa_handler = SIG_DFL;
  action.sa_flags &= ~SA_NOCLDWAIT;
  sigaction(SIGCHLD, &action, nullptr);
}

// The started importer, known by its pidfd where the kernel gives one, so
// that it is signalled and waited on by no number another process could
// take. Its exit signal is SIGCHLD (exec sets it back, whatever it was
// started with), so a wait for any child elsewhere in the game could take
// it; the game makes none, and KeepChildEndings keeps the kernel from
// reaping it unseen. One that has not been reaped when this goes is killed
// and waited for a short while; one that no signal reaches, or that has not
// ended by then, is left running, and the log says so.
class Child {
 public:
  Child(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~Child() {
    if (!ended_) Kill();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Readable once the child has ended; -1 where it is waited on by its pid.
  int exit_descriptor() const { return wait_by_pid_ ? -1 : pidfd_.get(); }
  const Ending& ending() const { return ending_; }

  // True once the child has ended (and is reaped), or was left behind.
  bool Poll() {
    if (ended_) return true;
    siginfo_t info;
    std::memset(&info, 0, sizeof(info));
    int got;
    for (;;) {
      got = exit_descriptor() >= 0
                ? waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info,
                         WEXITED | WNOHANG | __WALL)
                : waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | __WALL);
      if (got < 0 && errno == EINTR) continue;
      // A kernel that makes pidfds but cannot wait on them (before 5.4):
      // the pid serves, as no other process can take it until the child is
      // reaped. Another wait in the game may reap it first: ECHILD below.
      if (got < 0 && errno == EINVAL && !wait_by_pid_) {
        wait_by_pid_ = true;
        continue;
      }
      break;
    }
    if (got == 0 && info.si_pid == 0) return false;
    if (got < 0) {
      // No such child any more: another wait reaped it, so it has ended,
      // how is not known. Any other failure leaves it running as far as
      // anyone knows.
      if (errno != ECHILD) return false;
      End(Ending{false, 0, false});
      return true;
    }
    End(Ending{info.si_code != CLD_EXITED, info.si_status});
    return true;
  }

  // Kills the child and waits a short while for it to end. Where the signal
  // through the pidfd fails otherwise than because the child is gone (ESRCH:
  // another wait reaped it): a kernel without the call (ENOSYS), or a
  // container's system-call filter that refuses calls it does not know
  // (EPERM), the pid serves, but only while no wait has reaped the child, as
  // until then no other process can take it. Where no signal can be sent,
  // there is nothing to wait for.
  void Kill() {
    if (ended_) return;
    std::string refused;
    bool by_pid = pidfd_.get() < 0;
    if (!by_pid && syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) != 0) {
      if (errno == ESRCH) return End(Ending{false, 0, false});
      refused = std::string("through its pidfd: ") + std::strerror(errno) + "; ";
      by_pid = true;
    }
    if (by_pid && !Poll() && kill(pid_, SIGKILL) != 0) {
      // The child is ours until reaped, so ESRCH means another wait reaped
      // it since the poll.
      const int error = errno;
      if (error != ESRCH) {
        Log("The model importer (pid " + std::to_string(pid_) + ") could not be signalled (" +
            refused + "by its pid: " + std::strerror(error) + "); it is left running");
      }
      return End(Ending{false, 0, false});
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kKilledEndMilliseconds);
    while (!Poll()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) {
        Log("The model importer (pid " + std::to_string(pid_) + ") did not end within " +
            std::to_string(kKilledEndMilliseconds / 1000) +
            " s of being killed; it is left running");
        return End(Ending{false, 0, false});
      }
      pollfd exited = {exit_descriptor(), POLLIN, 0};
      poll(&exited, exited.fd >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left, 10)));
    }
  }

 private:
  void End(const Ending& ending) {
    ending_ = ending;
    ended_ = true;
    pidfd_.Close();
  }

  pid_t pid_;
  Descriptor pidfd_;
  bool wait_by_pid_ = false;
  bool ended_ = false;
  Ending ending_;
};

// What the started importer's first moments need, prepared by the game: the
// child runs on its own stack in the game's memory until it execs, so it
// allocates nothing and calls the kernel only.
struct Start {
  const char* program;
  char* const* arguments;
  char* const* environment;
  int result_descriptor;
  // errno of the step that failed; 0 once the program runs.
  volatile int error;
};

// The kernel's form of sigaction, as rt_sigaction takes it.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// In the child: true, having ended it, when a call failed.
__attribute__((no_sanitize("address", "undefined"))) bool Failed(Start* start, long result) {
  if (result >= 0) return false;
  start->error = errno;
  syscall(SYS_exit_group, 127);
  return true;
}

// Runs in the child, with the parent held until the exec: every signal back
// to its default (and unblocked), standard input from /dev/null, the result
// pipe as descriptor 3 and every other descriptor closed. No sanitizer:
// its bookkeeping would be written into the game's memory from a stack it
// does not know.
__attribute__((no_sanitize("address", "undefined"))) int StartChild(void* data) {
  Start* start = static_cast<Start*>(data);
  const KernelSigaction default_action = {SIG_DFL, 0, nullptr, 0};
  for (int number = 1; number < 65; ++number) {
    if (number != SIGKILL && number != SIGSTOP) {
      syscall(SYS_rt_sigaction, number, &default_action, nullptr, sizeof(std::uint64_t));
    }
  }
  const long null = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
  if (Failed(start, null)) return 127;
  if (null != STDIN_FILENO) {
    if (Failed(start, syscall(SYS_dup3, null, STDIN_FILENO, 0))) return 127;
    syscall(SYS_close, null);
  }
  // The result pipe's end is never descriptor 3 itself, whose copy would be
  // closed on exec with it.
  if (Failed(start, syscall(SYS_dup3, start->result_descriptor, kImporterResultDescriptor, 0))) {
    return 127;
  }
  // Whatever else the game holds open (the device, sockets, files that
  // libraries opened without close-on-exec) stays out of the importer.
  if (syscall(SYS_close_range, kImporterResultDescriptor + 1, ~0u, 0) != 0) {
    for (int fd = kImporterResultDescriptor + 1; fd < 65536; ++fd) syscall(SYS_close, fd);
  }
  const std::uint64_t no_signals = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, sizeof(no_signals));
  Failed(start, syscall(SYS_execve, start->program, start->arguments, start->environment));
  return 127;
}

// Starts the program with the result pipe's end as its descriptor 3; false
// with errno in `error`.
bool StartImporterProcess(const char* program, char* const* arguments, char* const* environment,
                          int result_descriptor, pid_t* pid, int* pidfd, int* error) {
  constexpr std::size_t kStackBytes = 256 * 1024;
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    *error = errno;
    return false;
  }
  Start start = {program, arguments, environment, result_descriptor, 0};
  // No handler of the game's may run in the child before its exec.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  *pidfd = -1;
  // The low byte of the flags is the exit signal: none until the exec, which
  // sets it to SIGCHLD.
  *pid = clone(StartChild, static_cast<char*>(stack) + kStackBytes,
               CLONE_VM | CLONE_VFORK | CLONE_PIDFD, &start, pidfd);
  const int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  munmap(stack, kStackBytes);
  if (*pid < 0) {
    *error = clone_error;
    return false;
  }
  if (start.error != 0) {
    // It has ended: reap it.
    Child failed(*pid, *pidfd);
    failed.Poll();
    *error = start.error;
    return false;
  }
  return true;
}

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

// The importer's result as it comes, in one mapping that grows without being
// copied: its pages are made only as bytes come, and growing moves the
// mapping, so the game holds the bytes read and no more.
class ResultBuffer {
 public:
  explicit ResultBuffer(std::uint64_t limit) : limit_(limit) {}
  ~ResultBuffer() {
    if (data_ != nullptr) munmap(data_, capacity_);
  }
  ResultBuffer(const ResultBuffer&) = delete;
  ResultBuffer& operator=(const ResultBuffer&) = delete;

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // What the bytes may take in whole huge pages.
  std::uint64_t held() const {
    return (size_ + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  }

  // Appends what the pipe holds now, up to the limit; a byte past it is
  // read apart and not kept.
  enum class Read { kDry, kEnd, kPastLimit, kNoMemory };
  Read From(int fd) {
    for (;;) {
      if (DeclaredRecordBytes(view()) > limit_) return Read::kPastLimit;
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, limit_ - size_));
      char past;
      if (wanted > 0 && !MakeRoom(wanted)) return Read::kNoMemory;
      const ssize_t got = wanted > 0 ? read(fd, data_ + size_, wanted) : read(fd, &past, 1);
      if (got > 0 && wanted == 0) return Read::kPastLimit;
      if (got > 0) {
        size_ += static_cast<std::size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return Read::kDry;
      return Read::kEnd;
    }
  }

 private:
  static constexpr std::size_t kReadBytes = 1 << 20;
  static constexpr std::uint64_t kHugePageBytes = 2 << 20;

  // Room for `wanted` more bytes: at least double the room, which takes
  // address space only, up to the limit.
  bool MakeRoom(std::size_t wanted) {
    if (capacity_ - size_ >= wanted) return true;
    const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>({std::uint64_t{capacity_} * 2, size_ + wanted, kReadBytes}),
        limit_));
    void* grown = data_ == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                                   : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return false;
    // A page fault a 4 KiB page made reading slower than the importer
    // writes (330 MB/s here); huge pages where the system allows them.
    madvise(grown, capacity, MADV_HUGEPAGE);
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
  }

  const std::uint64_t limit_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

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
  // A larger pipe wakes the game for a large result a sixteenth as often.
  fcntl(result.get(), F_SETPIPE_SZ, 1 << 20);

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
  KeepChildEndings();
  pid_t pid = -1;
  int pidfd = -1;
  int start_error = 0;
  const bool started =
      StartImporterProcess(program.c_str(), arguments.data(), environment_pointers.data(),
                           child_end.get(), &pid, &pidfd, &start_error);
  child_end.Close();
  if (!started) {
    *error = failed + "the importer \"" + program + "\" cannot be started (" +
             std::strerror(start_error) + ")";
    return false;
  }
  // The importer dies with the thread that started it (which waits here for
  // it to end) and is killed on every way out of this function: reaped, or
  // where no signal reaches it or it does not end soon after, logged as left
  // running.
  Child child(pid, pidfd);

  // One budget for the import: the importer's memory limit holds the bytes
  // the game reads of its result and what it decodes them into together.
  enum class Stop { kNone, kTime, kMemory, kSize, kNoRoom };
  Stop stop = Stop::kNone;
  const std::uint64_t budget = memory_bytes - std::min(memory_bytes, kGameWorkingBytes);
  ResultBuffer bytes(budget);
  bool result_open = true;
  auto read_result = [&]() {
    switch (bytes.From(result.get())) {
      case ResultBuffer::Read::kDry:
        return true;
      case ResultBuffer::Read::kEnd:
        result_open = false;
        return true;
      case ResultBuffer::Read::kPastLimit:
        stop = Stop::kSize;
        return false;
      case ResultBuffer::Read::kNoMemory:
        stop = Stop::kNoRoom;
        return false;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  for (;;) {
    if (child.Poll()) {
      // Everything it wrote is in the pipe now; what is not there by now
      // (a descriptor held by someone else) is not waited for.
      if (result_open) read_result();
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
    if (child.exit_descriptor() >= 0) watched[count++] = {child.exit_descriptor(), POLLIN, 0};
    poll(watched, count, static_cast<int>(std::min<long long>(left, kWatchMilliseconds)));
    if (result_open && watched[0].revents != 0 && !read_result()) break;
  }
  child.Kill();
  result.Close();

  const std::string too_large = failed + "the importer's result is larger than " + memory_text;
  switch (stop) {
    case Stop::kTime:
      *error = failed + "the importer took longer than " + std::to_string(options.seconds) + " s";
      return false;
    case Stop::kMemory:
      *error = failed + "the importer needed more than " + memory_text;
      return false;
    case Stop::kSize:
      *error = too_large;
      return false;
    case Stop::kNoRoom:
      *error = failed + "the game has no memory for the importer's result (" +
               std::to_string(bytes.size()) + " bytes so far)";
      return false;
    case Stop::kNone:
      break;
  }
  const Ending& ending = child.ending();
  if (!ending.seen) {
    *error = failed + "how the importer ended is unknown: another wait in the game reaped it";
    return false;
  }
  if (ending.signaled) {
    *error = failed + "the importer crashed (signal " + std::to_string(ending.number) + ")";
    return false;
  }
  if (ending.number == kImporterOutOfMemoryExit) {
    *error = failed + "the importer needed more than " + memory_text;
    return false;
  }
  std::string text;
  ImportedModel imported;
  const DecodeResult decoded =
      bytes.empty() ? DecodeResult::kInvalid
                    : DecodeImportedModel(bytes.view(), budget - std::min(budget, bytes.held()),
                                          &imported, &text);
  if (decoded == DecodeResult::kTooLarge) {
    *error = too_large;
    return false;
  }
  if (ending.number != 0) {
    *error = failed + "the importer " + Status(ending.number) +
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
    case DecodeResult::kTooLarge:
    case DecodeResult::kInvalid:
      break;
  }
  *error = failed + "the importer " + Status(ending.number) +
           (bytes.empty() ? " without a result" : " with an invalid result (" + text + ")");
  return false;
}

}  // namespace brisnel
