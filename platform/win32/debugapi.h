// The debugger channel and the debugger break. As on Windows, output sent to
// the channel and a break requested without a debugger attached go nowhere;
// with a debugger attached the text goes to standard error and the break
// raises SIGTRAP.
#pragma once

#include <functional>
#include <string>

#include "platform/win32/win_types.h"

BOOL IsDebuggerPresent();
void OutputDebugStringA(LPCSTR text);
void DebugBreak();

namespace win32::testing {

// Lets tests observe the debugger channel and count breaks without a debugger.
// Passing an empty function removes the sink.
void SetDebugOutputSink(std::function<void(const std::string&)> sink);
int DebugBreakCount();
void ResetDebugBreakCount();

}  // namespace win32::testing
