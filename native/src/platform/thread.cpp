// Library threads that the clock seam knows of.
#include "platform/thread.h"

#include <system_error>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "platform/clock.h"

namespace oskelo::platform {

std::thread start_thread(std::string name, std::function<void()> body) {
  // The clock is chosen before any library thread starts, so the new thread reports to the
  // same one it was announced to.
  Clock& c = clock();
  c.thread_starting();
  try {
    return std::thread([&c, name = std::move(name), body = std::move(body)] {
#if defined(__linux__)
      if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
      c.thread_started();
      try {
        body();
      } catch (...) {
        // A library thread never takes the process down: what it was doing is lost, and those
        // waiting on it see their own time-outs or closed channels.
      }
      c.thread_ended();
    });
  } catch (const std::system_error&) {
    c.thread_start_failed();
    throw;
  }
}

}  // namespace oskelo::platform
