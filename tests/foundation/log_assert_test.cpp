/*
 * Checks the logging and assertion utilities and the debugger calls they use. It covers the log
 * line on stdout and on the debugger channel, the assertion handler's report, the default
 * handler's abort, and a debug break with no debugger attached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utilities/assert.h"
#include "core/utilities/log.h"
#include "platform/win32/debugapi.h"
#include "tests/support/assert_capture.h"

namespace {

TEST(Log, WritesPrefixedLineToStdoutAndFramedTextToDebugger) {
  std::vector<std::string> channel;
  win32::testing::SetDebugOutputSink([&](const std::string& s) { channel.push_back(s); });
  ::testing::internal::CaptureStdout();
  brisnel::Log("hello");
  std::string out = ::testing::internal::GetCapturedStdout();
  // Cleared before channel goes out of scope, because the lambda holds a reference to it.
  win32::testing::SetDebugOutputSink({});
  EXPECT_EQ(out, "DEBUG LOG: hello\n");
  ASSERT_EQ(channel.size(), 1u);
  EXPECT_EQ(channel[0], "\nDEBUG LOG: hello\n");
}

TEST(Assert, HandlerSeesFileLineAndExpressionWithMessage) {
  brisnel::testing::AssertCapture capture;
  int x = 1;
  BRISNEL_ASSERT(x == 2 && "x must be two");
  // A passing assertion records nothing, so only one entry is expected.
  BRISNEL_ASSERT(x == 1);
  ASSERT_EQ(capture.assertions().size(), 1u);
  EXPECT_EQ(capture.assertions()[0].expression, "x == 2 && \"x must be two\"");
  EXPECT_EQ(capture.assertions()[0].file, "tests/foundation/log_assert_test.cpp");
  EXPECT_GT(capture.assertions()[0].line, 0);
}

TEST(AssertDeathTest, DefaultHandlerReportsAndAborts) {
  // The pattern is a regular expression, so the plus signs are escaped.
  EXPECT_DEATH(BRISNEL_ASSERT(1 + 1 == 3),
               "Assertion failed: 1 \\+ 1 == 3, file tests/foundation/log_assert_test.cpp, line");
}

TEST(Debugger, BreakWithoutDebuggerIsCountedAndDoesNotStop) {
  win32::testing::ResetDebugBreakCount();
  DebugBreak();
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
  EXPECT_EQ(IsDebuggerPresent(), FALSE);
}

}  // namespace
