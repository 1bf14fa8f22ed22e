// Qt's X11 platform tries its display once and aborts the process when it
// cannot reach it. Held around the making of the Qt application, this gives
// the settings window the game window's patience with the display: tried
// again for a few seconds, else named in a line before the program ends.
#pragma once

#include <QtCore/QtGlobal>

struct _XDisplay;

namespace brisnel {

class QtDisplayGuard {
 public:
  // Returns once the display answers (at once on Qt platforms other than
  // X11); ends the program with status 1 when it never does, at once where
  // DISPLAY names none.
  QtDisplayGuard();
  ~QtDisplayGuard();
  QtDisplayGuard(const QtDisplayGuard&) = delete;
  QtDisplayGuard& operator=(const QtDisplayGuard&) = delete;

 private:
  // Held while Qt connects: were it closed first, it could be the display's
  // last client, whose leaving resets the server, dropping Qt's connection.
  _XDisplay* display_ = nullptr;
  QtMessageHandler previous_handler_ = nullptr;
};

}  // namespace brisnel
