// Win32 events and waiting on them.
#pragma once

#include <functional>

#include "platform/win32/win_types.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Null on failure.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle that is no event.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

namespace win32::detail {

// Lets another stand-in signal an event when work of its own completes (a
// GPU fence reaching a value): `ready` tells without blocking whether the
// work is done, `wait` blocks up to the given milliseconds (INFINITE for no
// limit) and tells the same. The event is signalled when the work is seen
// done.
struct EventSource {
  std::function<bool()> ready;
  std::function<bool(DWORD milliseconds)> wait;
};
BOOL ArmEvent(HANDLE event, EventSource source);

}  // namespace win32::detail
