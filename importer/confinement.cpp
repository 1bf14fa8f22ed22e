#include "importer/confinement.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <linux/landlock.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/resources/model_import_process.h"
#include "core/utilities/descriptor.h"

namespace brisnel {
namespace {

std::string Failed(const char* what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

// Every file access of the first Landlock version is handled, so that all of
// them are refused but reading the files given. The later versions' rights
// (renaming across folders, truncating, device controls, networking) need
// system calls the filter refuses anyway.
constexpr __u64 kHandledAccess =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
    LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;

bool Allow(int ruleset, const char* path, __u64 access, bool regular_only, std::string* error) {
  const Descriptor fd(open(path, O_PATH | O_CLOEXEC));
  // A file that is not there gets no rule: it stays refused should it come.
  if (fd.get() < 0) return true;
  struct stat status;
  if (fstat(fd.get(), &status) != 0) {
    *error = Failed("Landlock: the file cannot be looked at", errno);
    return false;
  }
  // Reading a folder's files would be allowed beneath it; a model or material
  // path that names a folder, a pipe or a device is refused as such anyway.
  if (regular_only && !S_ISREG(status.st_mode)) return true;
  const landlock_path_beneath_attr rule = {access, fd.get()};
  if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
    *error = Failed("Landlock refuses a rule", errno);
    return false;
  }
  return true;
}

#ifdef BRISNEL_ADDRESS_SANITIZER
// The suppressions file LSAN_OPTIONS names, as the sanitizer parses its
// options (separated by blanks, ',' or ':', a value may be quoted); empty for
// none.
std::string LeakSuppressionsFile() {
  const char* options = std::getenv("LSAN_OPTIONS");
  if (options == nullptr) return std::string();
  const std::string_view text(options);
  const std::string_view separators = " ,:\n\t\r";
  std::string file;
  std::size_t at = 0;
  while (at < text.size()) {
    if (separators.find(text[at]) != std::string_view::npos) {
      ++at;
      continue;
    }
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) break;
    const std::string_view name = text.substr(at, equals - at);
    std::size_t end = equals + 1;
    std::string value;
    if (end < text.size() && (text[end] == '"' || text[end] == '\'')) {
      const std::size_t close = text.find(text[end], end + 1);
      if (close == std::string_view::npos) break;
      value = text.substr(end + 1, close - end - 1);
      end = close + 1;
    } else {
      while (end < text.size() && separators.find(text[end]) == std::string_view::npos) ++end;
      value = text.substr(equals + 1, end - equals - 1);
    }
    if (name == "suppressions") file = value;
    at = end;
  }
  return file;
}
#endif

// True with nothing done when the kernel has no Landlock.
bool RestrictFiles(const std::string& folder, const std::vector<std::string>& files,
                   std::string* error) {
  const long version =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version < 1) return true;
  const landlock_ruleset_attr attributes = {kHandledAccess};
  const Descriptor ruleset(
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof(attributes), 0)));
  if (ruleset.get() < 0) {
    *error = Failed("Landlock: no ruleset", errno);
    return false;
  }
  // Files are read beneath the folder, which is not listed.
  if (!Allow(ruleset.get(), folder.c_str(), LANDLOCK_ACCESS_FS_READ_FILE, false, error)) {
    return false;
  }
  for (const std::string& file : files) {
    if (!Allow(ruleset.get(), file.c_str(), LANDLOCK_ACCESS_FS_READ_FILE, true, error)) {
      return false;
    }
  }
#ifdef BRISNEL_ADDRESS_SANITIZER
  // LeakSanitizer reads the process's memory map and lists its threads
  // (/proc/self/maps, /proc/self/task) when the importer exits, and its
  // suppressions file when it finds leaks.
  if (!Allow(ruleset.get(), "/proc", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR,
             false, error)) {
    return false;
  }
  const std::string suppressions = LeakSuppressionsFile();
  if (!suppressions.empty() &&
      !Allow(ruleset.get(), suppressions.c_str(), LANDLOCK_ACCESS_FS_READ_FILE, true, error)) {
    return false;
  }
#endif
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    *error = Failed("no_new_privs cannot be set", errno);
    return false;
  }
  if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
    *error = Failed("Landlock refuses to restrict the importer", errno);
    return false;
  }
  return true;
}

class Filter {
 public:
  Filter() : context_(seccomp_init(SCMP_ACT_KILL_PROCESS)) {}
  ~Filter() {
    if (context_ != nullptr) seccomp_release(context_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  template <typename... Conditions>
  void Allow(int call, Conditions... conditions) {
    const scmp_arg_cmp compared[] = {conditions..., {}};
    const int result =
        seccomp_rule_add_array(context_, SCMP_ACT_ALLOW, call, sizeof...(Conditions), compared);
    if (result != 0 && result_ == 0) result_ = result;
  }

  bool Load(std::string* error) {
    if (context_ == nullptr) {
      *error = "the system call filter cannot be made";
      return false;
    }
    if (result_ == 0) result_ = seccomp_load(context_);
    if (result_ != 0) *error = Failed("the kernel refuses the system call filter", -result_);
    return result_ == 0;
  }

 private:
  scmp_filter_ctx context_;
  int result_ = 0;
};

// Reading files: opened for reading only (O_TRUNC would truncate even so,
// O_CREAT would make one); Assimp and the look-through ask whether a file is
// there and how large it is, and the C library asks a stream's flags.
constexpr scmp_datum_t kOpenWrites = O_ACCMODE | O_CREAT | O_TRUNC;
void AllowReadingFiles(Filter* filter) {
  filter->Allow(SCMP_SYS(openat), SCMP_A2(SCMP_CMP_MASKED_EQ, kOpenWrites, O_RDONLY));
  filter->Allow(SCMP_SYS(read));
  filter->Allow(SCMP_SYS(lseek));
  filter->Allow(SCMP_SYS(newfstatat));
  filter->Allow(SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_GETFL));
  filter->Allow(SCMP_SYS(close));
}

// The heap, large blocks mapped, grown (realloc), given back and put in huge
// pages.
void AllowMemory(Filter* filter) {
  filter->Allow(SCMP_SYS(brk));
  filter->Allow(SCMP_SYS(mmap));
  filter->Allow(SCMP_SYS(munmap));
  filter->Allow(SCMP_SYS(mremap));
  filter->Allow(SCMP_SYS(madvise));
}

// The locks of a single thread (static locals, once-only calls) only ever
// wake.
void AllowLocks(Filter* filter) {
  filter->Allow(SCMP_SYS(futex), SCMP_A1(SCMP_CMP_EQ, FUTEX_WAKE_PRIVATE));
#ifdef BRISNEL_ADDRESS_SANITIZER
  // LeakSanitizer's tracer task (see AllowSanitizerRuntime) takes the
  // sanitizer's locks beside the process, so it waits on them too.
  filter->Allow(SCMP_SYS(futex), SCMP_A1(SCMP_CMP_EQ, FUTEX_WAIT_PRIVATE));
#endif
}

// Log lines on standard output and error, the result on its descriptor.
void AllowWritingOutputs(Filter* filter) {
#ifdef BRISNEL_ADDRESS_SANITIZER
  // The sanitizer runtime tells whether memory can be read by writing it
  // into a pipe of its own, so any descriptor is written.
  filter->Allow(SCMP_SYS(write));
  filter->Allow(SCMP_SYS(pipe2));
#else
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO, kImporterResultDescriptor}) {
    filter->Allow(SCMP_SYS(write), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
  }
#endif
}

// The C library asks whether an output that is a character device is a
// terminal (ioctl TCGETS) on a buffered stream's first write, to buffer it by
// lines or in blocks: /dev/null is one. The question is allowed on the two
// outputs, rather than the streams given their buffers before this, so that
// any stream written there (ours or Assimp's) buffers as it would unconfined;
// it reads no file and changes nothing.
void AllowAskingWhetherOutputsAreTerminals(Filter* filter) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    filter->Allow(SCMP_SYS(ioctl), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)),
                  SCMP_A1(SCMP_CMP_EQ, TCGETS));
  }
}

// Where the clock is not read without a system call.
void AllowReadingTheClock(Filter* filter) {
  filter->Allow(SCMP_SYS(clock_gettime));
  filter->Allow(SCMP_SYS(gettimeofday));
}

// A normal exit, and abort() (an assertion that fails in Assimp), which sends
// SIGABRT to the importer itself, so that the game reports the crash as it
// is.
void AllowEnding(Filter* filter) {
  filter->Allow(SCMP_SYS(exit_group));
  filter->Allow(SCMP_SYS(rt_sigprocmask));
  filter->Allow(SCMP_SYS(getpid));
  filter->Allow(SCMP_SYS(gettid));
  filter->Allow(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())),
                SCMP_A2(SCMP_CMP_EQ, SIGABRT));
}

#ifdef BRISNEL_ADDRESS_SANITIZER
// The sanitizer runtime checks its signal stack (sigaltstack). At exit
// LeakSanitizer stops the world: it starts a tracer task that shares the
// memory (clone with these flags only, mprotect for its stack's guard), lets
// it trace (prctl), and yields until it is done (sched_yield); the tracer
// checks its parent (getppid), sets its signal handlers (rt_sigaction), lists
// the threads in /proc (open, getdents), attaches to each (ptrace, wait4) and
// ends (exit). A report reads the suppressions file (stat, open) and asks
// whether standard error is a terminal (ioctl TCGETS, allowed with the
// outputs). A file the runtime opens on descriptor 0, 1 or 2 (where those
// are closed) it moves off them (dup).
void AllowSanitizerRuntime(Filter* filter) {
  filter->Allow(SCMP_SYS(sigaltstack));
  filter->Allow(SCMP_SYS(clone),
                SCMP_A0(SCMP_CMP_EQ, CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED));
  filter->Allow(SCMP_SYS(mprotect));
  filter->Allow(SCMP_SYS(prctl));
  filter->Allow(SCMP_SYS(sched_yield));
  filter->Allow(SCMP_SYS(getppid));
  filter->Allow(SCMP_SYS(rt_sigaction));
  filter->Allow(SCMP_SYS(open), SCMP_A1(SCMP_CMP_MASKED_EQ, kOpenWrites, O_RDONLY));
  filter->Allow(SCMP_SYS(getdents));
  filter->Allow(SCMP_SYS(ptrace));
  filter->Allow(SCMP_SYS(wait4));
  filter->Allow(SCMP_SYS(exit));
  filter->Allow(SCMP_SYS(stat));
  filter->Allow(SCMP_SYS(dup));
}
#endif

}  // namespace

bool ConfineImporter(const std::string& folder, const std::vector<std::string>& files,
                     std::string* error) {
  error->clear();
  if (!RestrictFiles(folder, files, error)) return false;
  Filter filter;
  AllowReadingFiles(&filter);
  AllowMemory(&filter);
  AllowLocks(&filter);
  AllowWritingOutputs(&filter);
  AllowAskingWhetherOutputsAreTerminals(&filter);
  AllowReadingTheClock(&filter);
  AllowEnding(&filter);
#ifdef BRISNEL_ADDRESS_SANITIZER
  AllowSanitizerRuntime(&filter);
#endif
  return filter.Load(error);
}

}  // namespace brisnel
