#include "core/utilities/assert.h"

#include <cstdio>
#include <cstdlib>

namespace brisnel::debug {
namespace {

AssertHandler g_handler = nullptr;

// Files are named from the repository root. The shared compiler cache builds
// with paths relative to the build tree and does not key its objects on the
// prefix map, so a name may still arrive as "../core/...".
const char* FromRepositoryRoot(const char* file) {
  while (file[0] == '.' && file[1] == '.' && file[2] == '/') file += 3;
  return file;
}

}  // namespace

AssertHandler SetAssertHandler(AssertHandler handler) {
  AssertHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

void AssertFailed(const char* file, int line, const char* expression) {
  file = FromRepositoryRoot(file);
  if (g_handler != nullptr) {
    g_handler(file, line, expression);
    return;
  }
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace brisnel::debug
