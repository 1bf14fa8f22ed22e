// The stand-in's debug channel: errors found in how the interfaces are used
// (its own checks, and the Vulkan validation layer's when that is on), kept
// for tests to read and written to standard error, as a debug layer does.
#pragma once

#include <string>

namespace d3d12_impl {

void ReportError(const std::string& message);

}  // namespace d3d12_impl
