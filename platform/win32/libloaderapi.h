// The module handle of the running program.
#pragma once

#include "platform/win32/win_types.h"

// With no name, the handle of the program itself; the stand-in knows no other
// module and answers null for any name.
HMODULE GetModuleHandleA(LPCSTR module_name);
