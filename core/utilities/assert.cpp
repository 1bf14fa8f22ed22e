#include "core/utilities/assert.h"

#include <cstdio>
#include <cstdlib>

namespace brisnel::debug {
namespace {

AssertHandler g_handler = nullptr;

}  // namespace

AssertHandler SetAssertHandler(AssertHandler handler) {
  AssertHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

void AssertFailed(const char* file, int line, const char* expression) {
  if (g_handler != nullptr) {
    g_handler(file, line, expression);
    return;
  }
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace brisnel::debug
