// Starting the library's own threads (the hub thread, the state-reading thread, job threads).
// Each goes through here, so the clock seam hears of a thread before it exists and when it
// ends: a test clock then never moves virtual time while one of them may still act.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace oskelo::platform {

// Starts `body` on a new thread named `name` (at most 15 bytes are shown by the system; empty:
// no name). Throws std::system_error as std::thread does when no thread can be made. A thread
// that blocks outside the clock (a pipe, a socket) counts as running for a test clock. An
// exception that leaves `body` ends the thread quietly, never the process.
std::thread start_thread(std::string name, std::function<void()> body);

}  // namespace oskelo::platform
