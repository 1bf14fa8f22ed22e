// What the stand-in shares with the other stand-ins and with tests beyond the
// Win32 surface: the SDL window behind a window handle (for a Vulkan surface,
// made again when it gets none), the patience with a display that refuses a
// connection (the settings window's too) and a fixed screen size for tests
// that must not depend on the display.
#pragma once

#include <functional>
#include <string>

#include "platform/win32/win_types.h"

struct SDL_Window;

namespace win32 {

// Null for a handle that names no live window.
SDL_Window* GetSdlWindow(HWND hwnd);
// Whether the window was asked to be shown nowhere: SDL_VIDEODRIVER named a
// driver that shows no window (dummy, offscreen), as tests do. Any other
// window is meant to be seen.
bool ShownNowhere(HWND hwnd);
// Takes in what the window system has told so far, so that a window another
// client destroyed is destroyed here too (WM_DESTROY and all); then whether
// the handle still names a window.
bool CatchUpWithWindowSystem(HWND hwnd);
// Makes the SDL window behind the handle again, as a Vulkan window, with the
// old one's title, place, size and visibility. False, with SDL's reason in
// SDL_GetError, when SDL cannot; the old window then stays.
bool RemakeSdlWindow(HWND hwnd);

// The variable's value; null where it is unset or empty, which names nothing.
const char* Named(const char* variable);
// The display that windows go to, quoted, for messages.
std::string DisplayName();
// Calls `connect` until it succeeds, again and again with a backoff of at
// most a second, for eight seconds; once only where no display is named.
// Whether it did.
bool TryForDisplay(const std::function<bool()>& connect);

}  // namespace win32

namespace win32::testing {

// Makes GetSystemMetrics report this screen size; (0, 0) restores the display's.
void SetScreenSize(int width, int height);

}  // namespace win32::testing
