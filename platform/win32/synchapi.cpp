/*
 * Implements Windows events as heap objects behind HANDLE, recognised by a magic field. SetEvent
 * signals an event directly, and armed sources, each with a ready test and a blocking wait, signal
 * it indirectly. WaitForSingleObject polls the sources and consumes one finished source per
 * successful wait. A successful wait clears the signal of an auto-reset event; a manual-reset
 * event keeps it until ResetEvent.
 */
#include "platform/win32/synchapi.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr std::uint32_t EVENT_MAGIC = 0x45564e54;  // "EVNT"
constexpr long WAIT_SLICE_MS = 100;

struct Event {
  std::uint32_t magic = EVENT_MAGIC;
  std::mutex mutex;
  std::condition_variable changed;
  bool manual_reset = false;
  bool signaled = false;
  std::vector<win32::detail::EventSource> sources;
};

// Null, INVALID_HANDLE_VALUE and handles whose magic does not match are rejected.
Event* AsEvent(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* event = static_cast<Event*>(handle);
  return event->magic == EVENT_MAGIC ? event : nullptr;
}

// Moves the first finished source into the signalled state; the lock is held.
bool PollSources(Event& event) {
  for (size_t i = 0; i < event.sources.size(); ++i) {
    if (event.sources[i].ready()) {
      // The finished source is dropped so that it signals the event only once.
      event.sources.erase(event.sources.begin() + static_cast<std::ptrdiff_t>(i));
      event.signaled = true;
      return true;
    }
  }
  return false;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR) {
  auto* event = new Event();
  event->manual_reset = manual_reset != FALSE;
  event->signaled = initial_state != FALSE;
  return event;
}

BOOL SetEvent(HANDLE handle) {
  Event* event = AsEvent(handle);
  if (event == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(event->mutex);
  event->signaled = true;
  event->changed.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  Event* event = AsEvent(handle);
  if (event == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(event->mutex);
  event->signaled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  Event* event = AsEvent(handle);
  if (event == nullptr) return WAIT_FAILED;
  // INFINITE maps to the latest time point; otherwise the deadline is fixed once, before any
  // waiting.
  const Clock::time_point end = milliseconds == INFINITE
                                    ? Clock::time_point::max()
                                    : Clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> lock(event->mutex);
  // Waited for in slices: a SetEvent, or a source other than the one waited
  // on, may signal the event meanwhile, and the source waited on may never
  // finish.
  while (true) {
    if (event->signaled || PollSources(*event)) {
      // An auto-reset event hands the signal to this waiter alone.
      if (!event->manual_reset) event->signaled = false;
      return WAIT_OBJECT_0;
    }
    auto slice = std::chrono::milliseconds(WAIT_SLICE_MS);
    if (milliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return WAIT_TIMEOUT;
      // Each slice is at most 100 ms and never passes the deadline; with 250 ms left, the slices
      // run about 100, 100 and 50.
      slice = std::min(slice, left);
    }
    if (event->sources.empty()) {
      event->changed.wait_for(lock, slice);
    } else {
      // Outside the lock, so that SetEvent stays possible.
      win32::detail::EventSource source = event->sources.front();
      lock.unlock();
      source.wait(static_cast<DWORD>(slice.count()));
      lock.lock();
    }
  }
}

BOOL CloseHandle(HANDLE handle) {
  Event* event = AsEvent(handle);
  if (event == nullptr) return FALSE;
  event->magic = 0;
  delete event;
  return TRUE;
}

namespace win32::detail {

BOOL ArmEvent(HANDLE handle, EventSource source) {
  Event* event = AsEvent(handle);
  // A source lacking either function is refused. A source already ready signals the event at once
  // and is not kept.
  if (event == nullptr || !source.ready || !source.wait) return FALSE;
  std::lock_guard<std::mutex> lock(event->mutex);
  if (source.ready()) {
    event->signaled = true;
  } else {
    event->sources.push_back(std::move(source));
  }
  // A waiter takes the new source into account.
  event->changed.notify_all();
  return TRUE;
}

}  // namespace win32::detail
