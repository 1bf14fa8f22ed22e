// Real input for window tests, written as xdotool's commands ("key a",
// "keydown shift click 1 keyup shift", "click --repeat 2 --delay 60 1",
// "mousemove_relative -- -7 5") and sent through the XTEST extension, so it
// arrives as the same X events a keyboard and mouse give. All of a suite's
// input and looks go through one connection of its own, held for the run.
#pragma once

#include <string>

#include "platform/win32/win_types.h"
#include "tests/support/x_session.h"

namespace shell_testing {

bool Xdo(const std::string& commands);
// Moves the pointer to a point of the window's client area.
bool MoveInto(HWND hwnd, int x, int y);
// WM_DELETE_WINDOW, as the close box of a window manager sends it.
bool RequestClose(HWND hwnd);
// Destroys the window's X window from the suite's connection, as another
// program (xkill's kin, a crashed window manager) can.
bool DestroyFromAnotherClient(HWND hwnd);
// The X screen's size as the X server reports it.
bool DisplaySize(int* width, int* height);
// The window's client area as the X server has it, in root coordinates.
bool XGeometry(HWND hwnd, int* x, int* y, int* width, int* height);
// What the whole screen shows; empty without a display.
brisnel::testing::Screenshot CaptureScreen();

}  // namespace shell_testing
