// The clock seam: steady time, sleeps and deadline waits. Protocol code never reads
// std::chrono::steady_clock or sleeps directly, so tests can run every time-out on virtual time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace oskelo::platform {

class Clock {
 public:
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;

  virtual ~Clock() = default;

  virtual time_point now() const = 0;
  virtual void sleep_until(time_point deadline) = 0;
  void sleep_for(duration d) { sleep_until(now() + d); }

  // Waits on `cv` (with `lock` held on entry and on return) until `pred()` holds or `deadline`
  // has passed on this clock. Returns the last value of `pred()`. Whoever makes `pred()` true
  // must notify `cv` while holding, or after releasing, the same mutex.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          time_point deadline, const std::function<bool()>& pred) = 0;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d,
                const std::function<bool()>& pred) {
    return wait_until(lock, cv, now() + d, pred);
  }

  // The library's threads, for a test clock that moves time only while every thread that might
  // still act is blocked on it. start_thread() (thread.h) calls thread_starting() on the starting
  // thread before the new one exists, then thread_started() first and thread_ended() last on the
  // new thread; thread_start_failed() instead when no thread could be made. The system clock
  // ignores them.
  virtual void thread_starting() {}
  virtual void thread_started() {}
  virtual void thread_ended() {}
  virtual void thread_start_failed() {}
};

// The process-wide clock: the steady system clock unless a test installed another.
Clock& clock();

// Installs `c` as the process-wide clock (nullptr restores the system clock). For tests only;
// call it before any thread that uses the clock is started. `c` must outlive its use.
void set_clock_for_testing(Clock* c);

}  // namespace oskelo::platform
