// The high-resolution performance counter, over CLOCK_MONOTONIC in
// nanoseconds. Tests can replace the clock with one that moves only when told.
#pragma once

#include "platform/win32/win_types.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace win32::testing {

// From now on the counter reads `start` and moves only by
// AdvancePerformanceCounter; the frequency stays 1,000,000,000 per second.
void UseManualPerformanceCounter(LONGLONG start = 0);
void AdvancePerformanceCounter(LONGLONG counts);
// Back to the monotonic clock.
void UseRealPerformanceCounter();

}  // namespace win32::testing
