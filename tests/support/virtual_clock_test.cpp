// The virtual test clock: sleeps and deadline waits that move when the test advances time, and
// the automatic moves at quiescent moments.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/thread.h"
#include "virtual_clock.h"

namespace oskelo::testing {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, SleepEndsOnlyWhenVirtualTimeReachesItsDeadline) {
  VirtualClock clock;
  const auto start = clock.now();
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.sleep_for(2s);
    woke = true;
  });
  ASSERT_TRUE(clock.wait_for_waiters(1, 5s));
  clock.advance(1999ms);
  EXPECT_EQ(clock.waiters(), 1u);  // still asleep: one nanosecond short... and more
  EXPECT_FALSE(woke.load());
  clock.advance(1ms);
  t.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(clock.now() - start, 2s);
}

TEST(VirtualClock, DeadlineWaitReturnsOnItsPredicateOrOnItsDeadline) {
  VirtualClock clock;
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;

  // Predicate first: a notification under the mutex ends the wait before its deadline.
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    std::unique_lock lock(mu);
    result = clock.wait_for(lock, cv, 10s, [&] { return ready; }) ? 1 : 0;
  });
  ASSERT_TRUE(clock.wait_for_waiters(1, 5s));
  {
    std::lock_guard lock(mu);
    ready = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_EQ(result.load(), 1);

  // Deadline: virtual time passing it ends the wait with the predicate false.
  ready = false;
  std::thread timed_out([&] {
    std::unique_lock lock(mu);
    result = clock.wait_for(lock, cv, 3s, [&] { return ready; }) ? 1 : 0;
  });
  ASSERT_TRUE(clock.wait_for_waiters(1, 5s));
  clock.advance(3s);
  timed_out.join();
  EXPECT_EQ(result.load(), 0);
}

// An advance racing the start of a wait is never lost: every round ends.
TEST(VirtualClock, AdvanceRacingAWaitIsNeverLost) {
  VirtualClock clock;
  std::mutex mu;
  std::condition_variable cv;
  for (int round = 0; round < 300; ++round) {
    const auto deadline = clock.now() + 1ms;
    std::thread waiter([&] {
      std::unique_lock lock(mu);
      clock.wait_until(lock, cv, deadline, [] { return false; });
    });
    clock.advance(1ms);  // may land before, during or after the waiter's first check
    waiter.join();
  }
  EXPECT_EQ(clock.waiters(), 0u);
}

TEST(VirtualClock, InstalledAsTheProcessClock) {
  VirtualClock clock;
  platform::set_clock_for_testing(&clock);
  const auto t0 = platform::clock().now();
  clock.advance(5s);
  EXPECT_EQ(platform::clock().now() - t0, 5s);
  platform::set_clock_for_testing(nullptr);
  EXPECT_NE(&platform::clock(), static_cast<platform::Clock*>(&clock));
}

// Automatic moves: time jumps to the earliest deadline once every participant waits, and stands
// still while one runs, be it a thread the library started or the enrolled test thread.
TEST(VirtualClock, MovesByItselfOnlyWhileEveryParticipantWaits) {
  VirtualClock clock;
  platform::set_clock_for_testing(&clock);
  clock.enroll_current_thread();
  clock.run_automatically();
  const auto start = clock.now();

  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  std::atomic<bool> slept{false};
  // The started thread runs (blocked outside the clock) until `go`, then sleeps for 5 s.
  std::thread worker = platform::start_thread("", [&] {
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return go; });
    }
    clock.sleep_for(5s);
    slept = true;
  });
  // The test thread sleeps 1 s: while the worker runs outside the clock, that cannot pass.
  std::thread releaser([&] {
    // Not a participant: it only lets the worker go once the test thread is asleep.
    ASSERT_TRUE(clock.wait_for_waiters(1, 10s));
    EXPECT_EQ(clock.now(), start);
    {
      std::lock_guard lock(mu);
      go = true;
    }
    cv.notify_all();
  });
  clock.sleep_for(1s);
  EXPECT_EQ(clock.now() - start, 1s);
  EXPECT_FALSE(slept.load());
  // Waiting for the worker through the clock lets its 5 s pass.
  std::mutex m;
  std::condition_variable done_cv;
  std::unique_lock lock(m);
  EXPECT_TRUE(clock.wait_for(lock, done_cv, 1h, [&] { return slept.load(); }));
  EXPECT_EQ(clock.now() - start, 5s);  // the worker's sleep began at the start
  lock.unlock();
  releaser.join();
  worker.join();
  platform::set_clock_for_testing(nullptr);
}

// settle() returns once everything is blocked, without moving time; a waiter whose condition
// another thread made true (without the clock seeing it) is found by the quiescence check.
TEST(VirtualClock, SettleHoldsTimeAndReadyWaitersAreFound) {
  VirtualClock clock;
  platform::set_clock_for_testing(&clock);
  clock.enroll_current_thread();
  bool barrier_ran = false;
  clock.set_transport_barrier([&] { barrier_ran = true; });
  clock.run_automatically();
  const auto start = clock.now();
  std::atomic<bool> flag{false};
  std::thread sleeper = platform::start_thread("", [&] { clock.sleep_for(3s); });
  ASSERT_TRUE(clock.settle());
  EXPECT_EQ(clock.now(), start);
  EXPECT_TRUE(barrier_ran);
  EXPECT_EQ(clock.waiters(), 1u);
  // A started thread sets the flag without notifying anyone; the test thread waits for it on
  // the clock. Time stands still while the setter runs, and its change is seen before any move.
  std::thread setter = platform::start_thread("", [&] { flag = true; });
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  EXPECT_TRUE(clock.wait_for(lock, cv, 10s, [&] { return flag.load(); }));
  EXPECT_EQ(clock.now(), start);
  lock.unlock();
  setter.join();
  clock.sleep_for(3s);  // joining a sleeper blocks outside the clock: let its time pass first
  sleeper.join();
  platform::set_clock_for_testing(nullptr);
}

}  // namespace
}  // namespace oskelo::testing
