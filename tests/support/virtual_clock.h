// The tests' one virtual clock. Time moves only when a test moves it (advance()), or, once
// run_automatically() is called, whenever the system under test is quiescent: every thread that
// takes part is blocked on this clock with its wake-up condition false, and the transport
// barrier (the devsim seam's, for the device bench) reports nothing in flight. Then time jumps to
// the earliest pending deadline. A time-out of seconds passes in microseconds, in the order it
// would really expire, and never while a reply is on its way: no real sleeps, no idleness guess.
//
// Taking part: the library's threads announce themselves through platform::start_thread() (the
// clock seam's thread hooks), and a test thread enrolls itself (enroll_current_thread()). While a
// participant runs, or blocks anywhere but on this clock, time stands still; so a test that
// enrolled its thread waits only through the clock (the device bench's waits do). Other threads
// count only while they wait on the clock.
//
//   VirtualClock clock;                          // manual use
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
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace oskelo::testing {

class VirtualClock final : public platform::Clock {
 public:
  // Starts at `start` (an arbitrary epoch: only differences mean anything).
  explicit VirtualClock(time_point start = time_point(std::chrono::hours(1)));
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  time_point now() const override;
  // Blocks until virtual time reaches `deadline`.
  void sleep_until(time_point deadline) override;
  // Blocks until `pred()` holds (checked whenever `cv` is notified, whenever time moves, and by
  // the automatic advance before it moves time) or virtual time reaches `deadline`. `lock` is
  // held on entry and on return. Whoever makes `pred()` true changes the state under the same
  // mutex; `pred()` reads only state guarded by it.
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  time_point deadline, const std::function<bool()>& pred) override;

  void thread_starting() override;
  void thread_started() override;
  void thread_ended() override;
  void thread_start_failed() override;

  // ---- Moving time by hand ----

  // Moves virtual time forward by `d` (negative values are ignored) and wakes every waiter
  // whose deadline has come. Do not call it while holding a mutex that a waiter waits with.
  void advance(duration d);
  // Sets virtual time to `t` when it is later than now.
  void advance_to(time_point t);

  // The number of threads now blocked in sleep_until() or wait_until().
  std::size_t waiters() const;
  // Blocks the calling thread (real time, at most `timeout`) until at least `n` threads are
  // blocked on this clock. Returns whether they are.
  bool wait_for_waiters(std::size_t n, std::chrono::milliseconds timeout) const;

  // ---- Moving time by itself ----

  // The calling thread takes part from now to its end: while it runs, time stands still.
  void enroll_current_thread();
  // What must be quiet besides the participants (called without any lock held, before every
  // automatic move): returns once nothing is in flight. Set before run_automatically().
  void set_transport_barrier(std::function<void()> barrier);
  // Starts moving time at every quiescent moment.
  void run_automatically();
  // Blocks the calling thread until the system is quiescent, without moving time; then the
  // caller goes on with everything else blocked. False after `limit` of real time (a system
  // that never comes to rest). Needs run_automatically().
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  struct Waiter {
    std::condition_variable* cv = nullptr;
    std::mutex* mu = nullptr;
    const std::function<bool()>* pred = nullptr;  // null: a sleep
    time_point deadline;
    std::mutex guard;  // `active` and the pointers above may be used only under it
    bool active = true;
  };

  bool is_participant() const;
  void changed_locked();
  // Every waiter blocked with its condition false and its deadline ahead; a waiter found ready
  // is woken. Called without mu_ held.
  bool waiters_at_rest(std::uint64_t& epoch) const;
  void advancer_loop();
  void notify_all_waiters(const std::vector<std::shared_ptr<Waiter>>& waiters) const;

  const std::uint64_t serial_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;  // epoch_ moved
  time_point now_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
  std::size_t running_ = 0;     // participants not blocked on the clock
  std::uint64_t epoch_ = 0;     // bumps at every entry to and exit from a wait, every thread change
  std::uint64_t settle_asked_ = 0;
  std::uint64_t settle_given_ = 0;
  bool automatic_ = false;
  bool stopping_ = false;
  std::function<void()> barrier_;
  std::thread advancer_;
};

}  // namespace oskelo::testing
