/*
 * Provides the Windows debugger calls on Linux. A debugger counts as present when TracerPid in
 * /proc/self/status is non-zero. Output goes to an optional test sink and, with a tracer, to
 * standard error. Breaks are always counted, and raise SIGTRAP only under a tracer.
 */
#include "platform/win32/debugapi.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

std::mutex g_sink_mutex;
std::function<void(const std::string&)> g_sink;
int g_break_count = 0;

}  // namespace

BOOL IsDebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      // The text after the 10-character prefix is parsed; any non-zero pid means a tracer is
      // attached.
      return std::stol(line.substr(10)) != 0 ? TRUE : FALSE;
    }
  }
  return FALSE;
}

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    // The sink runs under the mutex, so SetDebugOutputSink cannot swap it mid-call.
    if (g_sink) g_sink(text);
  }
  if (IsDebuggerPresent()) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

void DebugBreak() {
  ++g_break_count;
  if (IsDebuggerPresent()) std::raise(SIGTRAP);
}

namespace win32::testing {

void SetDebugOutputSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  g_sink = std::move(sink);
}

int DebugBreakCount() { return g_break_count; }
void ResetDebugBreakCount() { g_break_count = 0; }

}  // namespace win32::testing
