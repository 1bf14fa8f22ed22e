/*
 * Writes each message to standard output, flushed by std::endl, and to the debugger channel.
 */
#include "core/utilities/log.h"

#include <iostream>

#include "platform/win32/debugapi.h"

namespace brisnel {

void Log(const std::string& message) {
  std::cout << "DEBUG LOG: " << message << std::endl;
  OutputDebugStringA(("\nDEBUG LOG: " + message + "\n").c_str());
}

}  // namespace brisnel
