// Named pipes put where a file belongs, and a bound on how long an action may
// take with one there.
#pragma once

#include <functional>
#include <string>

namespace brisnel::testing {

// Makes a named pipe at the path; false when it cannot.
bool MakeNamedPipe(const std::string& path);

// Runs the action on a thread of its own and tells whether it ended within
// a generous bound. An action that still waits on the pipe by then is
// released by opening the pipe's other end, so that a hang fails the test
// instead of stopping the suite.
bool EndsWithoutWaitingOn(const std::string& pipe, const std::function<void()>& action);

}  // namespace brisnel::testing
