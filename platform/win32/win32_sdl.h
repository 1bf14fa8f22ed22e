// What the stand-in shares with the other stand-ins and with tests beyond the
// Win32 surface: the SDL window behind a window handle (for a Vulkan surface,
// made again when it gets none) and a fixed screen size for tests that must
// not depend on the display.
#pragma once

#include "platform/win32/win_types.h"

struct SDL_Window;

namespace win32 {

// Null for a handle that names no live window.
SDL_Window* GetSdlWindow(HWND hwnd);
// Whether a window system shows the window; windows of SDL's dummy video
// driver are shown nowhere.
bool IsOnDisplay(HWND hwnd);
// Takes in what the window system has told so far, so that a window another
// client destroyed is destroyed here too (WM_DESTROY and all); then whether
// the handle still names a window.
bool CatchUpWithWindowSystem(HWND hwnd);
// Makes the SDL window behind the handle again, as a Vulkan window, with the
// old one's title, place, size and visibility. False, with SDL's reason in
// SDL_GetError, when SDL cannot; the old window then stays.
bool RemakeSdlWindow(HWND hwnd);

}  // namespace win32

namespace win32::testing {

// Makes GetSystemMetrics report this screen size; (0, 0) restores the display's.
void SetScreenSize(int width, int height);

}  // namespace win32::testing
