// Records engine assertions instead of aborting, for tests that check them.
#pragma once

#include <string>
#include <vector>

#include "core/utilities/assert.h"

namespace brisnel::testing {

struct CapturedAssertion {
  std::string file;
  int line;
  std::string expression;
};

class AssertCapture {
 public:
  AssertCapture();
  ~AssertCapture();
  AssertCapture(const AssertCapture&) = delete;
  AssertCapture& operator=(const AssertCapture&) = delete;

  const std::vector<CapturedAssertion>& assertions() const;
  // True when some recorded expression contains the text.
  bool Saw(const std::string& text) const;
  void Clear();

 private:
  debug::AssertHandler previous_;
};

}  // namespace brisnel::testing
