/*
 * Turns a result code into the text a _com_error carries: codes KnownMessage lists get a fixed
 * sentence, and any other code gets a line giving its value in hexadecimal. The constructor
 * chooses the text once, so ErrorMessage only returns what was stored.
 */
#include "platform/d3d12/comdef.h"

#include <cstdio>

#include "platform/d3d12/d3d12.h"

namespace {

// Returns a sentence for each listed code and null for any other, which sends the constructor to
// the hexadecimal line.
const char* KnownMessage(HRESULT hr) {
  switch (hr) {
    case S_OK:
      return "The operation completed successfully.";
    case S_FALSE:
      return "The operation completed, but only a test was made.";
    case E_NOTIMPL:
      return "Not implemented";
    case E_NOINTERFACE:
      return "No such interface supported";
    case E_POINTER:
      return "Invalid pointer";
    case E_FAIL:
      return "Unspecified error";
    case E_OUTOFMEMORY:
      return "Not enough memory resources are available to complete this operation.";
    case E_INVALIDARG:
      return "The parameter is incorrect.";
    case DXGI_ERROR_INVALID_CALL:
      return "The application made a call that is invalid. Either the parameters of the call or "
             "the state of some object was incorrect.";
    case DXGI_ERROR_NOT_FOUND:
      return "The object was not found.";
    case DXGI_ERROR_MORE_DATA:
      return "The caller did not supply a sufficiently large buffer.";
    case DXGI_ERROR_UNSUPPORTED:
      return "The specified device interface or feature level is not supported on this system.";
    case DXGI_ERROR_DEVICE_REMOVED:
      return "The GPU device instance has been suspended.";
    case DXGI_ERROR_DEVICE_HUNG:
      return "The GPU will not respond to more commands.";
    case DXGI_ERROR_DEVICE_RESET:
      return "The GPU will not respond to more commands, because of an invalid command.";
    case DXGI_ERROR_DRIVER_INTERNAL_ERROR:
      return "An internal issue prevented the driver from carrying out the specified operation.";
    case D3D12_ERROR_ADAPTER_NOT_FOUND:
      return "The specified adapter was not found.";
    case D3D12_ERROR_DRIVER_VERSION_MISMATCH:
      return "The driver version does not match the version the operation needs.";
    default:
      return nullptr;
  }
}

}  // namespace

_com_error::_com_error(HRESULT hr) : hr_(hr) {
  if (const char* known = KnownMessage(hr)) {
    // Assigning to the std::string copies the sentence, so ErrorMessage's pointer stays valid for
    // as long as the object lives.
    message_ = known;
  } else {
    char text[48];
    // The code is cast to unsigned so that negative failure codes print as eight hex digits. For
    // example, -1 gives "Unknown error 0xFFFFFFFF", which is 24 characters and fits well inside
    // the 48-byte buffer.
    std::snprintf(text, sizeof(text), "Unknown error 0x%08X", static_cast<unsigned>(hr));
    message_ = text;
  }
}
