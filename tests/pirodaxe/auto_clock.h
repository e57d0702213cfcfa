// A virtual clock that moves by itself: whenever every thread that uses it has been blocked on
// it for a short real-time grace period with nothing happening, it jumps to the earliest pending
// deadline. Time-outs of seconds then pass in milliseconds, in the order they would really
// expire, without the test scripting each step.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace oskelo::pirodaxe::testing {

class AutoClock final : public platform::Clock {
 public:
  // `grace`: how long (real time) all waiters must stay idle before time jumps. It must be long
  // enough for a message to cross the transport, short enough to keep the suite fast.
  explicit AutoClock(std::chrono::milliseconds grace = std::chrono::milliseconds(25))
      : grace_(grace), now_(time_point(std::chrono::hours(1))), advancer_([this] { advance_loop(); }) {}

  ~AutoClock() override {
    stop_.store(true);
    advancer_.join();
  }

  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void sleep_until(time_point deadline) override {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    wait_until(lock, cv, deadline, [] { return false; });
  }

  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline,
                  const std::function<bool()>& pred) override {
    if (pred()) return true;
    auto it = register_deadline(deadline);
    bool result = false;
    for (;;) {
      if (pred()) {
        result = true;
        break;
      }
      if (now() >= deadline) {
        result = pred();
        break;
      }
      // Short real-time slices: a notification wakes at once, a jump of virtual time is seen
      // within one slice.
      cv.wait_for(lock, std::chrono::microseconds(500));
    }
    unregister_deadline(it);
    return result;
  }

  // Something besides the clock's own waiters whose progress counts as activity (for example the
  // simulator's traffic counter): while it changes, time does not jump. Set before use.
  void watch(std::function<std::uint64_t()> progress) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(progress);
  }

  // Stops or resumes the automatic jumps (a test that must hold time still).
  void hold(bool on) { held_.store(on); }

  void advance(duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
    ++activity_;
  }

 private:
  std::multimap<time_point, int>::iterator register_deadline(time_point deadline) {
    std::lock_guard lock(mutex_);
    ++activity_;
    return deadlines_.emplace(deadline, 0);
  }

  void unregister_deadline(std::multimap<time_point, int>::iterator it) {
    std::lock_guard lock(mutex_);
    ++activity_;
    deadlines_.erase(it);
  }

  void advance_loop() {
    std::uint64_t seen = 0;
    auto idle_since = std::chrono::steady_clock::now();
    while (!stop_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard lock(mutex_);
      const auto real = std::chrono::steady_clock::now();
      const std::uint64_t activity = activity_ + (progress_ ? progress_() : 0);
      if (activity != seen) {
        seen = activity;
        idle_since = real;
        continue;
      }
      if (held_.load() || deadlines_.empty() || real - idle_since < grace_) continue;
      now_ = std::max(now_, deadlines_.begin()->first);
      ++activity_;
    }
  }

  const std::chrono::milliseconds grace_;
  mutable std::mutex mutex_;
  time_point now_;
  std::multimap<time_point, int> deadlines_;
  std::uint64_t activity_ = 0;
  std::function<std::uint64_t()> progress_;
  std::atomic<bool> held_{false};
  std::atomic<bool> stop_{false};
  std::thread advancer_;
};

}  // namespace oskelo::pirodaxe::testing
