#include "importer/importer_child.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string_view>

#include "core/resources/model_import_process.h"

// A crash in the importer, a stack overflow included, must end it by the
// signal, which the game reports, rather than by the sanitizer's report and
// exit status. Leaks are still looked for at the normal exit. Reports name
// each frame's module and offset only: the confined importer can neither
// start a symbolizer nor read its own binaries.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
         "detect_leaks=1:symbolize=0";
}

namespace brisnel {
namespace {

template <class T>
bool ParseNumber(const char* text, T* value) {
  const std::string_view view(text);
  const auto [end, problem] = std::from_chars(view.data(), view.data() + view.size(), *value);
  return problem == std::errc() && end == view.data() + view.size();
}

void OutOfMemory() { _exit(kImporterOutOfMemoryExit); }

}  // namespace

bool StartImporter(int argc, char** argv, std::string* path) {
  pid_t parent = 0;
  std::uint64_t memory_mib = 0;
  if (argc != 4 || !ParseNumber(argv[1], &parent) || !ParseNumber(argv[2], &memory_mib) ||
      memory_mib == 0 || memory_mib > (std::uint64_t{1} << 40)) {
    std::cerr << "Usage: " << (argc > 0 ? argv[0] : kModelImporterProgram)
              << " <parent pid> <memory limit MiB> <model path>" << std::endl;
    return false;
  }
  // Started by the game, and gone before it could ask to die with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) std::exit(1);

  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
#ifndef BRISNEL_ADDRESS_SANITIZER
  const rlimit memory = {memory_mib << 20, memory_mib << 20};
  setrlimit(RLIMIT_AS, &memory);
#endif
  std::set_new_handler(OutOfMemory);
  *path = argv[3];
  return true;
}

bool WriteImporterResult(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t wrote =
        write(kImporterResultDescriptor, bytes.data() + written, bytes.size() - written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      close(kImporterResultDescriptor);
      return false;
    }
    written += static_cast<std::size_t>(wrote);
  }
  return close(kImporterResultDescriptor) == 0;
}

}  // namespace brisnel
