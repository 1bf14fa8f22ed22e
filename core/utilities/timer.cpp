/*
 * Measures frame times with the Windows performance counter. Reset records the tick rate and the
 * start count, and each Update turns the ticks since the previous update and since the reset into
 * seconds.
 */
#include "core/utilities/timer.h"

#include "platform/win32/windows.h"

namespace brisnel {
namespace {

// The cap GetDeltaTime applies, in seconds.
constexpr double kMaxDeltaTime = 0.05;

std::int64_t ReadCounter() {
  LARGE_INTEGER count;
  count.QuadPart = 0;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

}  // namespace

Timer::Timer() { Reset(); }

void Timer::Reset() {
  LARGE_INTEGER frequency;
  frequency.QuadPart = 1;
  QueryPerformanceFrequency(&frequency);
  frequency_ = frequency.QuadPart;
  start_count_ = ReadCounter();
  last_count_ = ReadCounter();
}

void Timer::Update() {
  const std::int64_t end = ReadCounter();
  const double frequency = static_cast<double>(static_cast<std::uint64_t>(frequency_));
  // At 10,000,000 ticks per second, 500,000 ticks since the last update give 0.05 s.
  delta_time_ = static_cast<double>(static_cast<std::uint64_t>(end - last_count_)) / frequency;
  total_time_ = static_cast<double>(static_cast<std::uint64_t>(end - start_count_)) / frequency;
  last_count_ = end;
}

double Timer::GetDeltaTime() const {
  return kMaxDeltaTime < delta_time_ ? kMaxDeltaTime : delta_time_;
}

double Timer::GetTotalTime() const { return total_time_; }

}  // namespace brisnel
