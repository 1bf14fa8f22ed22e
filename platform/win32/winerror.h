// Win32 error codes that the stand-ins report, and their HRESULT form. The
// COM result codes (S_OK, E_FAIL, ...) live with IUnknown.
#pragma once

#include "platform/d3d12/unknwn.h"
#include "platform/win32/win_types.h"

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;

constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return code == 0 ? S_OK : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}
