// The tests' own connection to the display: input the server refuses is
// reported, and the X error handler it replaced is put back. Each case runs
// in a process of its own, so that the connection is its only one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/x_session.h"
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

namespace {

using brisnel::testing::XSession;

class XSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
  }
};

TEST_F(XSessionTest, InputTheServerRefusesIsReported) {
  const struct {
    const char* input;
    std::function<bool(XSession&)> give;
    bool taken;
  } cases[] = {
      {"button 1", [](XSession& x) { return x.Click(1); }, true},
      // X numbers buttons from 1; the server has no button 0 nor 255.
      {"button 0", [](XSession& x) { return x.Button(0, true); }, false},
      {"button 255", [](XSession& x) { return x.Click(255); }, false},
      {"key a", [](XSession& x) { return x.PressKey("a"); }, true},
      {"no such key", [](XSession& x) { return x.PressKey("NoSuchKeySymbol"); }, false},
      {"motion", [](XSession& x) { return x.MoveTo(10, 10) && x.MoveBy(5, -5); }, true},
  };
  for (const auto& c : cases) {
    const auto run = [&] {
      XSession x;
      if (!x.Ready()) std::_Exit(2);
      const bool taken = c.give(x);
      // A refusal is read for its own request only.
      const bool after = x.MoveTo(20, 20);
      std::_Exit(taken == c.taken && after ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "") << c.input;
  }
}

int OwnHandler(Display*, XErrorEvent*) { return 0; }

TEST_F(XSessionTest, TheErrorHandlerItReplacedIsPutBack) {
  const auto run = [] {
    XSetErrorHandler(&OwnHandler);
    {
      XSession x;
      if (!x.Ready()) std::_Exit(2);
      // Its refused input reaches its own handler, not this one.
      if (x.Button(0, true)) std::_Exit(3);
    }
    std::_Exit(XSetErrorHandler(nullptr) == &OwnHandler ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

}  // namespace
