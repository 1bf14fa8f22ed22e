// Frame timer over the performance counter: the time of the latest frame
// (clamped for consumers) and the time since the latest reset.
#pragma once

#include <cstdint>

namespace brisnel {

class Timer {
 public:
  Timer();

  void Reset();
  void Update();

  // Seconds between the two latest updates, at most 0.05 so that one long
  // frame does not make the simulation jump.
  double GetDeltaTime() const;
  // Seconds from the latest reset to the latest update.
  double GetTotalTime() const;

 private:
  // Zero until the first update.
  double delta_time_ = 0.0;
  double total_time_ = 0.0;
  std::int64_t last_count_;
  std::int64_t start_count_;
  std::int64_t frequency_;
};

}  // namespace brisnel
