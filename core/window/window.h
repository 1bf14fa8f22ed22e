// The game window: one plain Win32 window, sized from the settings or covering
// the screen, whose messages go to a single handler once per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/windows.h"

namespace brisnel {

class GameManager;

class Window {
 public:
  // Creates and shows the window with a client area of width by height
  // pixels (the screen's size with the full-screen setting).
  Window(const std::string& title, int width, int height, GameManager* owner);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Takes every waiting message of this window, without waiting: translates
  // and dispatches it, then hands a copy to the message handler.
  void ProcessMessages();
  // There is one handler; a second call replaces the first.
  void SetMessageCallback(std::function<void(MSG)> callback);

  const HWND& GetHandle() const { return hwnd_; }
  const std::uint32_t& GetWidth() const { return width_; }
  const std::uint32_t& GetHeight() const { return height_; }
  // The screen position of the client area's top-left corner.
  void GetClientOrigin(int& x, int& y) const;

  static LRESULT WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  GameManager* owner_;
  HWND hwnd_ = nullptr;
  HINSTANCE instance_ = nullptr;
  std::uint32_t width_;
  std::uint32_t height_;
  DWORD style_ = 0;
  std::function<void(MSG)> message_callback_;
  std::function<void()> close_callback_;
};

}  // namespace brisnel
