// Real input for window tests: xdotool sends it through the X server's test
// extension, so it arrives as the same X events a keyboard and mouse give.
// A close request is sent as a window manager sends it.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

namespace shell_testing {

bool Xdo(const std::string& args);
// Moves the pointer to a point of the window's client area.
bool MoveInto(HWND hwnd, int x, int y);
// WM_DELETE_WINDOW, as the close box of a window manager sends it.
bool RequestClose(HWND hwnd);
// Destroys the window's X window from a connection of its own, as another
// program (xkill's kin, a crashed window manager) can.
bool DestroyFromAnotherClient(HWND hwnd);
// The X screen's size as the X server reports it.
bool DisplaySize(int* width, int* height);

}  // namespace shell_testing

namespace shell_testing {

// The window's client area as the X server has it, in root coordinates.
bool XGeometry(HWND hwnd, int* x, int* y, int* width, int* height);

}  // namespace shell_testing
