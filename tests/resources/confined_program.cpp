// A program confined as the model importer confines itself, for the tests of
// the confinement: `brisnel_confined_program <file> <what> [<other file>]`
// may read <file> and the files in its folder and below it, then tries what
// <what> says. It exits 0 when the attempt is refused, 1 when it is done, 2
// when the confinement cannot be set; the filter may end it by SIGSYS
// instead.
//   read         reads <file>
//   print        logs a line as the importer does, on standard output
//   read-other   opens <other file> for reading
//   write        opens <file> for writing
//   create       makes <other file>
//   socket       makes a socket
//   exec         runs /bin/true
//   fork         starts a child process
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/utilities/log.h"
#include "importer/confinement.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  // The filter's SIGSYS ends it on purpose: no core.
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const std::string file = argv[1];
  const std::string what = argv[2];
  const std::string other = argc > 3 ? argv[3] : "";
  std::string error;
  const std::string folder = file.substr(0, file.rfind('/') + 1);
  if (!brisnel::ConfineImporter(folder, {file}, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  bool done = false;
  if (what == "read") {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char byte;
    done = fd >= 0 && read(fd, &byte, 1) == 1;
  } else if (what == "print") {
    brisnel::Log("confined");
    done = true;
  } else if (what == "read-other") {
    done = open(other.c_str(), O_RDONLY | O_CLOEXEC) >= 0;
  } else if (what == "write") {
    done = open(file.c_str(), O_WRONLY | O_CLOEXEC) >= 0;
  } else if (what == "create") {
    done = open(other.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644) >= 0;
  } else if (what == "socket") {
    done = socket(AF_INET, SOCK_STREAM, 0) >= 0;
  } else if (what == "exec") {
    char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
    execv("/bin/true", arguments);
  } else if (what == "fork") {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    done = child > 0;
  } else {
    return 2;
  }
  return done ? 1 : 0;
}
