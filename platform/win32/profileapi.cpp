/*
 * Implements the performance counter at one tick per nanosecond. It reads CLOCK_MONOTONIC unless
 * tests switch to a manual count kept in atomics.
 */
#include "platform/win32/profileapi.h"

#include <atomic>
#include <ctime>

namespace {

constexpr LONGLONG kFrequency = 1'000'000'000;

std::atomic<bool> g_manual{false};
std::atomic<LONGLONG> g_manual_count{0};

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  if (g_manual.load()) {
    count->QuadPart = g_manual_count.load();
    return TRUE;
  }
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return FALSE;
  // Seconds are scaled to nanoseconds before tv_nsec is added; 2 s and 500 ns give 2000000500.
  count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kFrequency + now.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = kFrequency;
  return TRUE;
}

namespace win32::testing {

void UseManualPerformanceCounter(LONGLONG start) {
  g_manual_count.store(start);
  // The count is stored before the flag is set, so a reader that sees manual mode also sees the
  // start value.
  g_manual.store(true);
}

void AdvancePerformanceCounter(LONGLONG counts) { g_manual_count.fetch_add(counts); }

void UseRealPerformanceCounter() { g_manual.store(false); }

}  // namespace win32::testing
