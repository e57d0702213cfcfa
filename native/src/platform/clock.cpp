// The system clock behind the clock seam, and the test hook that replaces it.
#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace oskelo::platform {
namespace {

class SystemClock final : public Clock {
 public:
  time_point now() const override {
    return std::chrono::time_point_cast<duration>(std::chrono::steady_clock::now());
  }
  void sleep_until(time_point deadline) override { std::this_thread::sleep_until(deadline); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  time_point deadline, const std::function<bool()>& pred) override {
    return cv.wait_until(lock, deadline, pred);
  }
};

// Never destroyed: detached library threads (the hub thread) may still read the clock while the
// process runs its static destructors at exit.
SystemClock& system_clock() {
  static SystemClock* c = new SystemClock;
  return *c;
}
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& clock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c != nullptr ? *c : system_clock();
}

void set_clock_for_testing(Clock* c) { g_clock.store(c, std::memory_order_release); }

}  // namespace oskelo::platform
