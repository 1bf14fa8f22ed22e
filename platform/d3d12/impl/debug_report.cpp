/*
 * Collects usage errors for tests: ReportError prints each message to standard error and appends
 * it to a shared list under a mutex, and TakeReportedErrors hands over everything gathered so far
 * and leaves the list empty.
 */
#include "platform/d3d12/impl/debug_report.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/d3d12/testing.h"

namespace d3d12_impl {
namespace {

std::mutex g_mutex;
std::vector<std::string>& Reported() {
  static std::vector<std::string> reported;
  return reported;
}

}  // namespace

void ReportError(const std::string& message) {
  std::fprintf(stderr, "D3D12 ERROR: %s\n", message.c_str());
  std::lock_guard<std::mutex> lock(g_mutex);
  Reported().push_back(message);
}

}  // namespace d3d12_impl

namespace d3d12::testing {

std::vector<std::string> TakeReportedErrors() {
  std::lock_guard<std::mutex> lock(d3d12_impl::g_mutex);
  std::vector<std::string> taken;
  // Swapping under the lock empties the shared list, so each message is taken exactly once.
  taken.swap(d3d12_impl::Reported());
  return taken;
}

}  // namespace d3d12::testing
