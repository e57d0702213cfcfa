// The virtual test clock: sleeps and deadline waits that move only when the test advances time.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/manual_clock.h"

namespace oskelo::platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleepEndsOnlyWhenVirtualTimeReachesItsDeadline) {
  ManualClock clock;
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

TEST(ManualClock, DeadlineWaitReturnsOnItsPredicateOrOnItsDeadline) {
  ManualClock clock;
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
TEST(ManualClock, AdvanceRacingAWaitIsNeverLost) {
  ManualClock clock;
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

TEST(ManualClock, InstalledAsTheProcessClock) {
  ManualClock clock;
  set_clock_for_testing(&clock);
  const auto t0 = platform::clock().now();
  clock.advance(5s);
  EXPECT_EQ(platform::clock().now() - t0, 5s);
  set_clock_for_testing(nullptr);
  EXPECT_NE(&platform::clock(), static_cast<Clock*>(&clock));
}

}  // namespace
}  // namespace oskelo::platform
