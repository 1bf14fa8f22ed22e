// The COM error object, used for the text of a result code.
#pragma once

#include <string>

#include "platform/d3d12/unknwn.h"

class _com_error {
 public:
  explicit _com_error(HRESULT hr);
  HRESULT Error() const { return hr_; }
  // The system's description of the result code.
  const char* ErrorMessage() const { return message_.c_str(); }

 private:
  HRESULT hr_;
  std::string message_;
};
