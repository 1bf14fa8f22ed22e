// Turns the game window's keyboard and mouse messages into per-frame state
// that components poll: held, pressed and released keys and buttons, the
// mouse position, its movement and the wheel. Can lock the cursor to the
// window's centre.
#pragma once

#include <cstdint>
#include <queue>
#include <unordered_map>

#include "platform/win32/windows.h"

namespace brisnel {

class GameManager;
class Window;

// A Windows virtual-key code.
using KEY_TYPE = std::uint32_t;

enum MOUSE_BUTTON_TYPE {
  MOUSE_BUTTON_LEFT = 0,
  MOUSE_BUTTON_RIGHT = 1,
  MOUSE_BUTTON_MIDDLE = 2,
  MOUSE_BUTTON_NONE = 3,
};

enum MOUSE_EVENT_TYPE {
  MOUSE_EVENT_DOWN = 0,
  MOUSE_EVENT_UP = 1,
  MOUSE_EVENT_DOUBLE_CLICK = 2,
  MOUSE_EVENT_MOVE = 3,
  MOUSE_EVENT_WHEEL = 4,
};

struct KeyEvent {
  std::int32_t down;
  KEY_TYPE key;
};

struct MouseEvent {
  MOUSE_BUTTON_TYPE button;
  MOUSE_EVENT_TYPE type;
  std::uint64_t wparam;
  std::int64_t lparam;
};

struct KeyState {
  bool pressed = false;
  bool down = false;
  bool repeated = false;
  bool released = false;
};

struct MouseButtonState {
  bool pressed = false;
  bool released = false;
  bool down = false;
  bool double_clicked = false;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class InputManager {
 public:
  // Installs itself as the window's message handler.
  InputManager(Window* window, GameManager* game_manager);
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  // Queues the message's event; Escape also stops the game at once.
  void OnMessage(MSG msg);
  // Once per frame: clears the per-frame flags, then applies the queue.
  void Update();
  void ProcessEvents();

  // The state as of the latest Update; keys and buttons never seen read false.
  bool IsKeyDown(KEY_TYPE key);
  bool IsKeyPressed(KEY_TYPE key);
  bool IsKeyReleased(KEY_TYPE key);
  bool IsKeyRepeated(KEY_TYPE key);
  bool IsMouseButtonDown(MOUSE_BUTTON_TYPE button);
  bool IsMouseButtonPressed(MOUSE_BUTTON_TYPE button);
  bool IsMouseButtonReleased(MOUSE_BUTTON_TYPE button);
  ScreenPoint GetMousePosition() const { return mouse_position_; }
  ScreenPoint GetMouseDelta() const { return mouse_delta_; }
  float GetMouseWheel() const { return mouse_wheel_; }

  // Confines the cursor to the client area and keeps putting it back at the
  // centre, so that movement is measured from there. Does not hide it.
  void LockCursor();
  void UnlockCursor();
  bool IsCursorLocked() const { return cursor_locked_; }
  void ShowCursor();
  void HideCursor();

 private:
  bool cursor_locked_ = false;
  POINT lock_point_{0, 0};
  ScreenPoint lock_position_;
  std::queue<KeyEvent> key_events_;
  std::queue<MouseEvent> mouse_events_;
  std::unordered_map<KEY_TYPE, KeyState> keys_;
  std::unordered_map<MOUSE_BUTTON_TYPE, MouseButtonState> mouse_buttons_;
  ScreenPoint mouse_position_;
  ScreenPoint mouse_delta_;
  float mouse_wheel_ = 0.0f;
  Window* window_;
  GameManager* game_manager_;
};

}  // namespace brisnel
