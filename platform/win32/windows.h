// The subset of the Win32 API that the engine calls, implemented over SDL2 and
// POSIX. Each area has a header of its own; this one gathers them as
// <windows.h> does.
#pragma once

#include "platform/win32/debugapi.h"
#include "platform/win32/synchapi.h"
#include "platform/win32/libloaderapi.h"
#include "platform/win32/profileapi.h"
#include "platform/win32/win_types.h"
#include "platform/win32/winuser.h"
