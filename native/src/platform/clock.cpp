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

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& clock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c != nullptr ? *c : g_system_clock;
}

void set_clock_for_testing(Clock* c) { g_clock.store(c, std::memory_order_release); }

}  // namespace oskelo::platform
