/*
 * Installs Record as the engine's assert handler for each AssertCapture's lifetime and collects
 * every failed assertion into one list that all instances share. The destructor puts the earlier
 * handler back.
 */
#include "tests/support/assert_capture.h"

namespace brisnel::testing {
namespace {

std::vector<CapturedAssertion> g_assertions;

void Record(const char* file, int line, const char* expression) {
  g_assertions.push_back({file, line, expression});
}

}  // namespace

// Taking the earlier handler in the initializer lets the destructor restore it. The list is
// emptied so that records from before this capture don't show.
AssertCapture::AssertCapture() : previous_(debug::SetAssertHandler(&Record)) {
  g_assertions.clear();
}

AssertCapture::~AssertCapture() {
  debug::SetAssertHandler(previous_);
  g_assertions.clear();
}

const std::vector<CapturedAssertion>& AssertCapture::assertions() const { return g_assertions; }

bool AssertCapture::Saw(const std::string& text) const {
  for (const auto& a : g_assertions) {
    if (a.expression.find(text) != std::string::npos) return true;
  }
  return false;
}

void AssertCapture::Clear() { g_assertions.clear(); }

}  // namespace brisnel::testing
