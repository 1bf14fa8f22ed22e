// Fails the test during which the Direct3D 12 stand-in reported an error on
// its debug channel (its own checks of how the interfaces are used, or the
// Vulkan validation layer's), showing the messages. A test that provokes an
// error on purpose takes it with d3d12::testing::TakeReportedErrors before it
// ends. Linked into every suite, it registers itself before main runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d12/testing.h"

namespace {

void FailOnReportedErrors(const char* when) {
  const std::vector<std::string> errors = d3d12::testing::TakeReportedErrors();
  if (errors.empty()) return;
  std::string text;
  for (const std::string& error : errors) text += "\n  " + error;
  ADD_FAILURE() << "The graphics stand-in reported " << errors.size() << " error(s) " << when
                << ":" << text;
}

class DebugChannelCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    FailOnReportedErrors("before this test began (in an earlier suite's set-up or tear-down)");
  }
  void OnTestEnd(const ::testing::TestInfo&) override { FailOnReportedErrors("during this test"); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override {
    FailOnReportedErrors("while this suite was torn down");
  }
};

const bool g_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DebugChannelCheck);
  return true;
}();

}  // namespace
