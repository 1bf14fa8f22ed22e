/*
 * Turns a failing HRESULT into text through _com_error, logs it twice, breaks into the debugger
 * and returns true.
 */
#include "core/rendering/failed_result.h"

#include <iostream>

#include "platform/d3d12/comdef.h"
#include "platform/win32/debugapi.h"

namespace brisnel {

bool ReportIfFailed(HRESULT hr) {
  if (SUCCEEDED(hr)) return false;
  _com_error error(hr);
  std::clog << error.ErrorMessage() << std::endl;
  OutputDebugStringA(error.ErrorMessage());
  DebugBreak();
  return true;
}

}  // namespace brisnel
