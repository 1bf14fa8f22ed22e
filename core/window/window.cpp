#include "core/window/window.h"

#include <cstdlib>

#include "core/config/runtime_settings.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/game_manager.h"
#include "core/utilities/log.h"

namespace brisnel {

namespace {

// A window with a caption and a system menu but no sizing border.
constexpr DWORD WINDOWED_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

}  // namespace

Window::Window(const std::string& title, int width, int height, GameManager* owner)
    : owner_(owner),
      width_(static_cast<std::uint32_t>(width)),
      height_(static_cast<std::uint32_t>(height)) {
  const bool fullscreen = GetRuntimeSettings().fullscreen;
  if (fullscreen) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
    width_ = static_cast<std::uint32_t>(width);
    height_ = static_cast<std::uint32_t>(height);
  }

  instance_ = GetModuleHandleA(nullptr);

  // CS_DBLCLKS makes double clicks arrive as double-click messages.
  WNDCLASSA window_class{};
  window_class.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &Window::WndProc;
  window_class.hInstance = instance_;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW));
  window_class.lpszClassName = title.c_str();
  RegisterClassA(&window_class);

  style_ = fullscreen ? 0 : WINDOWED_STYLE;

  RECT outer{0, 0, width, height};
  AdjustWindowRect(&outer, style_, FALSE);
  const int outer_width = outer.right - outer.left;
  const int outer_height = outer.bottom - outer.top;
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - outer_width / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - outer_height / 2;

  hwnd_ = CreateWindowExA(WS_EX_LEFT, title.c_str(), title.c_str(), style_, x, y, outer_width,
                          outer_height, GetDesktopWindow(), nullptr, instance_, this);
  if (hwnd_ == nullptr) {
    // Nothing of the game could be seen: it ends rather than run unseen. The
    // window system's reason is on standard error already.
    Log("Couldn't create the game window \"" + title + "\"; the game cannot run");
    std::exit(EXIT_FAILURE);
  }

  close_callback_ = [this]() {
    if (owner_ != nullptr) owner_->Quit();
  };

  // Windows gives every new top-level window a caption and frame; a style of
  // 0 takes them away again.
  if (fullscreen) SetWindowLongA(hwnd_, GWL_STYLE, 0);

  ShowWindow(hwnd_, SW_SHOW);
}

Window::~Window() {
  // A window closed by the player is only hidden, so it is destroyed here;
  // without its object in the user data, the procedure takes this for no
  // loss of the window.
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
}

void Window::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, hwnd_, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    if (message_callback_) message_callback_(msg);
  }
}

void Window::SetMessageCallback(std::function<void(MSG)> callback) {
  message_callback_ = std::move(callback);
}

void Window::GetClientOrigin(int& x, int& y) const {
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  x = origin.x;
  y = origin.y;
}

LRESULT Window::WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_CLOSE:
      if (window != nullptr && window->close_callback_) window->close_callback_();
      // The frame in progress still presents to this window, so it is hidden
      // now and destroyed with its owner rather than at once.
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_DESTROY:
      // Destroyed while its object lives: by the window system or another
      // program, not by this object. The game cannot go on without it.
      if (window != nullptr) {
        Log("The game window was destroyed; the game ends");
        if (window->close_callback_) window->close_callback_();
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace brisnel
