/*
 * Tests Timer against a performance counter that the fixture swaps for a manually advanced one, so
 * each frame length is exact. Delta time is capped at 0.05 s while total time keeps the full sum,
 * and Reset restarts both. The last two tests use the real counter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/utilities/timer.h"
#include "platform/win32/windows.h"

namespace {

using brisnel::Timer;

// One second in counter ticks; the real counter's frequency is checked to be this value.
constexpr LONGLONG kSecond = 1'000'000'000;

class TimerTest : public testing::Test {
 protected:
  // The counter starts at 5 s, so a total of 3.0 rather than 8.0 shows that times are measured
  // from the timer's own start.
  void SetUp() override { win32::testing::UseManualPerformanceCounter(5 * kSecond); }
  // Restores the real counter for the tests that use it.
  void TearDown() override { win32::testing::UseRealPerformanceCounter(); }
};

TEST_F(TimerTest, TimesAreZeroBeforeTheFirstUpdate) {
  Timer timer;
  win32::testing::AdvancePerformanceCounter(kSecond);
  EXPECT_EQ(timer.GetDeltaTime(), 0.0);
  EXPECT_EQ(timer.GetTotalTime(), 0.0);
}

TEST_F(TimerTest, DeltaIsClampedToAFiftiethButTotalIsNot) {
  struct Frame {
    LONGLONG length;
    double delta;
    double total;
  };
  // Totals accumulate: 0.2, then 0.25, 0.26 and 0.26. A 0.2 s frame still yields a delta of only
  // 0.05.
  const Frame frames[] = {
      {kSecond / 5, 0.05, 0.2},     // a long frame
      {kSecond / 20, 0.05, 0.25},   // exactly the limit
      {kSecond / 100, 0.01, 0.26},  // a short one
      {0, 0.0, 0.26},               // no time at all
  };
  Timer timer;
  for (const Frame& f : frames) {
    win32::testing::AdvancePerformanceCounter(f.length);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetDeltaTime(), f.delta);
    EXPECT_DOUBLE_EQ(timer.GetTotalTime(), f.total);
  }
}

// The 7 s elapsed before Reset is dropped, so a 20,000,000-tick frame afterwards gives 0.02 for
// both delta and total.
TEST_F(TimerTest, ResetRestartsBothTimes) {
  Timer timer;
  win32::testing::AdvancePerformanceCounter(3 * kSecond);
  timer.Update();
  EXPECT_DOUBLE_EQ(timer.GetTotalTime(), 3.0);
  win32::testing::AdvancePerformanceCounter(7 * kSecond);
  timer.Reset();
  win32::testing::AdvancePerformanceCounter(kSecond / 50);
  timer.Update();
  EXPECT_DOUBLE_EQ(timer.GetDeltaTime(), 0.02);
  EXPECT_DOUBLE_EQ(timer.GetTotalTime(), 0.02);
}

// A 5 ms sleep must advance the counter by at least 5,000,000 ticks, and a null output pointer
// makes the query fail.
TEST(PerformanceCounter, RealClockCountsNanosecondsForward) {
  LARGE_INTEGER frequency, a, b;
  EXPECT_EQ(QueryPerformanceFrequency(&frequency), TRUE);
  EXPECT_EQ(frequency.QuadPart, kSecond);
  EXPECT_EQ(QueryPerformanceCounter(&a), TRUE);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(QueryPerformanceCounter(&b), TRUE);
  EXPECT_GE(b.QuadPart - a.QuadPart, 5'000'000);
  EXPECT_EQ(QueryPerformanceCounter(nullptr), FALSE);
}

TEST(PerformanceCounter, TimerOnTheRealClockSeesElapsedTime) {
  Timer timer;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  timer.Update();
  // The second Update measures almost no time, which gives a delta above zero and below the 0.05
  // cap, while the total still covers the 2 ms sleep.
  timer.Update();
  EXPECT_GT(timer.GetDeltaTime(), 0.0);
  EXPECT_LT(timer.GetDeltaTime(), 0.05);
  EXPECT_GE(timer.GetTotalTime(), 0.002);
}

}  // namespace
