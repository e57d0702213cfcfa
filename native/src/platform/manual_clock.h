// A virtual clock for tests: time moves only when the test calls advance(). Sleeps and deadline
// waits on it block until virtual time reaches their deadline or their predicate holds, so a
// time-out of seconds runs in microseconds and in a fixed order.
//
//   platform::ManualClock clock;
//   platform::set_clock_for_testing(&clock);     // before starting the threads under test
//   std::thread t([&] { code_that_waits_for_two_seconds(); });
//   ASSERT_TRUE(clock.wait_for_waiters(1, 5s));  // real time, bounded
//   clock.advance(2s);                           // the waiter's deadline passes now
//   t.join();
//   platform::set_clock_for_testing(nullptr);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace oskelo::platform {

class ManualClock final : public Clock {
 public:
  // Starts at `start` (an arbitrary epoch: only differences mean anything).
  explicit ManualClock(time_point start = time_point(std::chrono::hours(1)));

  time_point now() const override;
  // Blocks until virtual time reaches `deadline`.
  void sleep_until(time_point deadline) override;
  // Blocks until `pred()` holds (checked whenever `cv` is notified and whenever time advances)
  // or virtual time reaches `deadline`. `lock` is held on entry and on return. Notifications
  // are never lost: whoever makes `pred()` true notifies `cv` after changing the state under
  // the same mutex, and this waits on `cv` itself between checks.
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  time_point deadline, const std::function<bool()>& pred) override;

  // Moves virtual time forward by `d` (negative values are ignored) and wakes every waiter
  // whose deadline has come. Do not call it while holding a mutex that a waiter waits with. Waiters run on their own threads; to wait until they have reacted,
  // use wait_for_waiters() or the test's own synchronisation.
  void advance(duration d);
  // Sets virtual time to `t` when it is later than now.
  void advance_to(time_point t);

  // The number of threads now blocked in sleep_until() or wait_until().
  std::size_t waiters() const;
  // Blocks the calling thread (real time, at most `timeout`) until at least `n` threads are
  // blocked on this clock. Returns whether they are.
  bool wait_for_waiters(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  // A deadline wait in progress: its caller's condition variable and mutex, notified when time
  // advances. `active` (under `guard`) tells advance() whether they may still be touched.
  struct Entry {
    std::condition_variable* cv = nullptr;
    std::mutex* mu = nullptr;
    std::mutex guard;
    bool active = true;
  };

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;  // time or the waiter count changed
  time_point now_;
  std::size_t waiters_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace oskelo::platform
