#include "core/config/qt_display.h"

#include <QtCore/QString>
// After Qt: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/win32_sdl.h"

namespace brisnel {

namespace {

bool QtUsesX11() {
  const char* platform = win32::Named("QT_QPA_PLATFORM");
  return platform == nullptr || std::strncmp(platform, "xcb", 3) == 0;
}

// On X11 only DISPLAY names a display; a Wayland compositor serves Qt's X11
// window through XWayland alone, which would have set DISPLAY.
std::string X11DisplayName() {
  if (win32::Named("DISPLAY") != nullptr) return win32::DisplayName();
  const char* wayland = win32::Named("WAYLAND_DISPLAY");
  if (wayland == nullptr) return "(none: DISPLAY is not set)";
  return std::string("(none: DISPLAY is not set; Qt shows its window on X11, and Wayland \"") +
         wayland + "\" offers it no XWayland)";
}

[[noreturn]] void EndWithoutDisplay() {
  std::fprintf(stderr, "Settings window: Qt cannot reach display %s; the game cannot run\n",
               X11DisplayName().c_str());
  std::fflush(nullptr);
  // Qt may be half made: nothing of it is run down.
  std::_Exit(EXIT_FAILURE);
}

// Qt's own reason goes before its fatal message as a warning; the fatal
// message, which would abort, ends the program with the line instead.
void EndOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) EndWithoutDisplay();
  const bool named = context.category != nullptr && std::strcmp(context.category, "default") != 0;
  std::fprintf(stderr, "%s%s%s\n", named ? context.category : "", named ? ": " : "",
               qPrintable(message));
}

}  // namespace

QtDisplayGuard::QtDisplayGuard() {
  if (!QtUsesX11()) return;
  // Nothing can bring a display that is not named: said at once.
  if (win32::Named("DISPLAY") == nullptr) EndWithoutDisplay();
  const bool reached = win32::TryForDisplay([this] {
    display_ = XOpenDisplay(nullptr);
    return display_ != nullptr;
  });
  if (!reached) EndWithoutDisplay();
  previous_handler_ = qInstallMessageHandler(&EndOnFatal);
}

QtDisplayGuard::~QtDisplayGuard() {
  if (display_ == nullptr) return;
  qInstallMessageHandler(previous_handler_);
  XCloseDisplay(display_);
}

}  // namespace brisnel
