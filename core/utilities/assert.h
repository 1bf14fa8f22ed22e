// Assertions for programming errors. A failure reports the source file, the
// line and the expression (which may carry a message as `expr && "text"`)
// and aborts, unless a test has installed a handler of its own; execution
// then goes on after the assertion, so code guards what must not run.
#pragma once

namespace brisnel::debug {

using AssertHandler = void (*)(const char* file, int line, const char* expression);

// Installs a handler and returns the previous one; null restores the default.
AssertHandler SetAssertHandler(AssertHandler handler);

void AssertFailed(const char* file, int line, const char* expression);

}  // namespace brisnel::debug

#define BRISNEL_ASSERT(expression) \
  ((expression) ? (void)0 : ::brisnel::debug::AssertFailed(__FILE__, __LINE__, #expression))
