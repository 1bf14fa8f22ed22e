/*
 * Turns game window messages into per-frame input state in two steps: OnMessage, registered as the
 * window's callback, only queues key and mouse events as they arrive, and Update, called once per
 * frame, clears the one-frame flags and drains both queues into per-key and per-button state maps.
 * Pressed, released, repeated and double-clicked are edges, while down persists until an up event.
 * Mouse movement is summed into a delta against the stored position. When the cursor is locked,
 * every move away from the centre puts the cursor back there.
 */
#include "core/input/input_manager.h"

#include "core/scene_graph/game_manager.h"
#include "core/window/window.h"

namespace brisnel {

namespace {

// The GET_ macros take the signed low and high words, so a position left of or above the client
// area comes out negative; for example, lparam 0x00C80064 gives x 100 and y 200.
ScreenPoint PositionOf(std::int64_t lparam) {
  return ScreenPoint{GET_X_LPARAM(static_cast<LPARAM>(lparam)),
                     GET_Y_LPARAM(static_cast<LPARAM>(lparam))};
}

}  // namespace

// With a null window no callback is installed, so no events ever arrive, and LockCursor does
// nothing.
InputManager::InputManager(Window* window, GameManager* game_manager)
    : window_(window), game_manager_(game_manager) {
  if (window_ != nullptr) window_->SetMessageCallback([this](MSG msg) { OnMessage(msg); });
}

void InputManager::OnMessage(MSG msg) {
  const auto wparam = static_cast<std::uint64_t>(msg.wParam);
  const auto lparam = static_cast<std::int64_t>(msg.lParam);
  auto queue_mouse = [&](MOUSE_BUTTON_TYPE button, MOUSE_EVENT_TYPE type) {
    mouse_events_.push(MouseEvent{button, type, wparam, lparam});
  };
  switch (msg.message) {
    case WM_KEYDOWN:
      // Escape quits at message time, outside the frame loop, and is still queued as an ordinary
      // key below.
      if (msg.wParam == VK_ESCAPE && game_manager_ != nullptr) game_manager_->Quit();
      key_events_.push(KeyEvent{1, static_cast<KEY_TYPE>(msg.wParam)});
      break;
    case WM_KEYUP:
      key_events_.push(KeyEvent{0, static_cast<KEY_TYPE>(msg.wParam)});
      break;
    case WM_MOUSEMOVE: {
      ScreenPoint position = PositionOf(lparam);
      // Only a move away from the centre recentres the cursor. lock_point_ is copied before the
      // conversion to screen coordinates, so the member stays in client coordinates.
      if (cursor_locked_ && window_ != nullptr &&
          (position.x != lock_position_.x || position.y != lock_position_.y)) {
        POINT centre = lock_point_;
        ClientToScreen(window_->GetHandle(), &centre);
        SetCursorPos(centre.x, centre.y);
      }
      queue_mouse(MOUSE_BUTTON_NONE, MOUSE_EVENT_MOVE);
      break;
    }
    case WM_LBUTTONDOWN:
      queue_mouse(MOUSE_BUTTON_LEFT, MOUSE_EVENT_DOWN);
      break;
    case WM_LBUTTONUP:
      queue_mouse(MOUSE_BUTTON_LEFT, MOUSE_EVENT_UP);
      break;
    case WM_LBUTTONDBLCLK:
      queue_mouse(MOUSE_BUTTON_LEFT, MOUSE_EVENT_DOUBLE_CLICK);
      break;
    case WM_RBUTTONDOWN:
      queue_mouse(MOUSE_BUTTON_RIGHT, MOUSE_EVENT_DOWN);
      break;
    case WM_RBUTTONUP:
      queue_mouse(MOUSE_BUTTON_RIGHT, MOUSE_EVENT_UP);
      break;
    case WM_RBUTTONDBLCLK:
      queue_mouse(MOUSE_BUTTON_RIGHT, MOUSE_EVENT_DOUBLE_CLICK);
      break;
    case WM_MBUTTONDOWN:
      queue_mouse(MOUSE_BUTTON_MIDDLE, MOUSE_EVENT_DOWN);
      break;
    case WM_MBUTTONUP:
      queue_mouse(MOUSE_BUTTON_MIDDLE, MOUSE_EVENT_UP);
      break;
    case WM_MBUTTONDBLCLK:
      queue_mouse(MOUSE_BUTTON_MIDDLE, MOUSE_EVENT_DOUBLE_CLICK);
      break;
    case WM_MOUSEWHEEL:
      queue_mouse(MOUSE_BUTTON_NONE, MOUSE_EVENT_WHEEL);
      break;
    default:
      break;
  }
}

void InputManager::Update() {
  // Only the one-frame flags are cleared; down persists, and repeated clears only on key up.
  for (auto& [key, state] : keys_) {
    state.pressed = false;
    state.released = false;
  }
  for (auto& [button, state] : mouse_buttons_) {
    state.pressed = false;
    state.released = false;
    state.double_clicked = false;
  }
  mouse_delta_ = ScreenPoint{0, 0};
  mouse_wheel_ = 0.0f;
  ProcessEvents();
}

void InputManager::ProcessEvents() {
  for (size_t n = key_events_.size(); n > 0; --n) {
    KeyEvent event = key_events_.front();
    key_events_.pop();
    // operator[] creates a default state on a key's first event.
    KeyState& state = keys_[event.key];
    if (event.down != 0) {
      // The first down sets pressed, and auto-repeat downs that follow set only repeated; a down
      // and an up in one frame leave pressed and released both true and down false.
      if (!state.down) {
        state.pressed = true;
        state.down = true;
      } else {
        state.repeated = true;
      }
    } else {
      state.released = true;
      state.down = false;
      state.repeated = false;
    }
  }

  for (size_t n = mouse_events_.size(); n > 0; --n) {
    MouseEvent event = mouse_events_.front();
    mouse_events_.pop();
    switch (event.type) {
      case MOUSE_EVENT_DOWN: {
        MouseButtonState& state = mouse_buttons_[event.button];
        state.pressed = true;
        state.down = true;
        break;
      }
      case MOUSE_EVENT_UP: {
        MouseButtonState& state = mouse_buttons_[event.button];
        state.released = true;
        state.down = false;
        break;
      }
      case MOUSE_EVENT_DOUBLE_CLICK:
        mouse_buttons_[event.button].double_clicked = true;
        break;
      case MOUSE_EVENT_MOVE: {
        // With the lock at (400,300), a move to (410,295) adds (10,-5) to the delta. The stored
        // position then returns to the centre, so the next move is measured from there.
        ScreenPoint position = PositionOf(event.lparam);
        mouse_delta_.x += position.x - mouse_position_.x;
        mouse_delta_.y += position.y - mouse_position_.y;
        mouse_position_ = cursor_locked_ ? lock_position_ : position;
        break;
      }
      case MOUSE_EVENT_WHEEL:
        // The latest notch of the frame counts, not their sum.
        mouse_wheel_ =
            static_cast<float>(GET_WHEEL_DELTA_WPARAM(static_cast<WPARAM>(event.wparam)));
        break;
    }
  }
}

// find is used rather than operator[], so querying an unseen key adds no entry.
bool InputManager::IsKeyDown(KEY_TYPE key) {
  auto it = keys_.find(key);
  return it != keys_.end() && it->second.down;
}

bool InputManager::IsKeyPressed(KEY_TYPE key) {
  auto it = keys_.find(key);
  return it != keys_.end() && it->second.pressed;
}

bool InputManager::IsKeyReleased(KEY_TYPE key) {
  auto it = keys_.find(key);
  return it != keys_.end() && it->second.released;
}

bool InputManager::IsKeyRepeated(KEY_TYPE key) {
  auto it = keys_.find(key);
  return it != keys_.end() && it->second.repeated;
}

bool InputManager::IsMouseButtonDown(MOUSE_BUTTON_TYPE button) {
  auto it = mouse_buttons_.find(button);
  return it != mouse_buttons_.end() && it->second.down;
}

bool InputManager::IsMouseButtonPressed(MOUSE_BUTTON_TYPE button) {
  auto it = mouse_buttons_.find(button);
  return it != mouse_buttons_.end() && it->second.pressed;
}

bool InputManager::IsMouseButtonReleased(MOUSE_BUTTON_TYPE button) {
  auto it = mouse_buttons_.find(button);
  return it != mouse_buttons_.end() && it->second.released;
}

void InputManager::LockCursor() {
  if (window_ == nullptr) return;
  const std::uint32_t width = window_->GetWidth();
  const std::uint32_t height = window_->GetHeight();
  // Integer halves: a width of 1366 or 1367 both give 683.
  const auto cx = static_cast<std::int32_t>(width / 2);
  const auto cy = static_cast<std::int32_t>(height / 2);
  lock_point_ = POINT{cx, cy};
  lock_position_ = ScreenPoint{cx, cy};
  cursor_locked_ = true;

  int left = 0;
  int top = 0;
  window_->GetClientOrigin(left, top);
  // The rectangle starts at the client origin in screen coordinates and spans the window's width
  // and height.
  RECT clip{left, top, left + static_cast<LONG>(width) - 1, top + static_cast<LONG>(height) - 1};
  ClipCursor(&clip);
}

void InputManager::UnlockCursor() {
  cursor_locked_ = false;
  // A null rectangle lets the cursor move anywhere again.
  ClipCursor(nullptr);
}

// Windows keeps a display counter that this raises and HideCursor lowers, and the cursor shows
// only while the counter is zero or more, so calls must be balanced.
void InputManager::ShowCursor() { ::ShowCursor(TRUE); }

void InputManager::HideCursor() { ::ShowCursor(FALSE); }

}  // namespace brisnel
