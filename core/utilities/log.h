// The engine's log line: "DEBUG LOG: " and the message on standard output,
// and the same text framed by line breaks on the debugger channel.
#pragma once

#include <string>

namespace brisnel {

void Log(const std::string& message);

}  // namespace brisnel
