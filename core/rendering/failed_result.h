// The engine's report of a failed Direct3D or DXGI call: the result's text on
// the console and the debugger channel, then a break into the debugger.
#pragma once

#include "platform/d3d12/unknwn.h"

namespace brisnel {

// Reports `hr` when it is a failure and returns whether it was one.
bool ReportIfFailed(HRESULT hr);

}  // namespace brisnel
