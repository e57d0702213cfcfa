// The virtual test clock: manual moves, and automatic moves at quiescent moments.
#include "virtual_clock.h"

#include <algorithm>
#include <atomic>

namespace oskelo::testing {
namespace {

// The clock the calling thread takes part in, by serial number (0: none). Not by address: a
// clock made where an earlier one stood must not inherit its participants.
std::atomic<std::uint64_t> g_next_serial{1};
thread_local std::uint64_t t_enrolled = 0;

const std::function<bool()>& never() {
  static const std::function<bool()> pred = [] { return false; };
  return pred;
}

}  // namespace

VirtualClock::VirtualClock(time_point start) : serial_(g_next_serial.fetch_add(1)), now_(start) {}

VirtualClock::~VirtualClock() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (advancer_.joinable()) advancer_.join();
}

VirtualClock::time_point VirtualClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

bool VirtualClock::is_participant() const { return t_enrolled == serial_; }

void VirtualClock::changed_locked() {
  ++epoch_;
  changed_.notify_all();
}

void VirtualClock::sleep_until(time_point deadline) {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  wait_until(lock, cv, deadline, never());
}

bool VirtualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                              time_point deadline, const std::function<bool()>& pred) {
  auto w = std::make_shared<Waiter>();
  w->cv = &cv;
  w->mu = lock.mutex();
  w->pred = &pred;
  w->deadline = deadline;
  const bool participant = is_participant();
  {
    std::lock_guard g(mu_);
    waiters_.push_back(w);
    if (participant) --running_;
    changed_locked();
  }
  // `lock` is held between each check and cv.wait(), and whoever wakes this waiter (a move of
  // time, the automatic advance) takes that mutex before it notifies, so no wake-up falls
  // between the check and the wait.
  while (!pred() && now() < deadline) cv.wait(lock);
  // Deregister with the caller's mutex released: the advance holds `guard` while it takes that
  // mutex, so taking `guard` while holding it could deadlock.
  lock.unlock();
  {
    std::lock_guard g(w->guard);
    w->active = false;
  }
  {
    std::lock_guard g(mu_);
    std::erase(waiters_, w);
    if (participant) ++running_;
    changed_locked();
  }
  lock.lock();
  return pred();
}

void VirtualClock::thread_starting() {
  std::lock_guard lock(mu_);
  ++running_;
  changed_locked();
}

void VirtualClock::thread_started() { t_enrolled = serial_; }

void VirtualClock::thread_ended() {
  t_enrolled = 0;
  std::lock_guard lock(mu_);
  --running_;
  changed_locked();
}

void VirtualClock::thread_start_failed() {
  std::lock_guard lock(mu_);
  --running_;
  changed_locked();
}

void VirtualClock::notify_all_waiters(const std::vector<std::shared_ptr<Waiter>>& waiters) const {
  for (const auto& w : waiters) {
    std::lock_guard g(w->guard);
    if (!w->active) continue;
    std::lock_guard m(*w->mu);
    w->cv->notify_all();
  }
}

void VirtualClock::advance(duration d) {
  if (d.count() <= 0) return;
  std::vector<std::shared_ptr<Waiter>> waiters;
  {
    std::lock_guard lock(mu_);
    now_ += d;
    waiters = waiters_;
    changed_locked();
  }
  notify_all_waiters(waiters);
}

void VirtualClock::advance_to(time_point t) {
  const time_point current = now();
  if (t > current) advance(t - current);
}

std::size_t VirtualClock::waiters() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

bool VirtualClock::wait_for_waiters(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return waiters_.size() >= n; });
}

void VirtualClock::enroll_current_thread() {
  if (is_participant()) return;
  t_enrolled = serial_;
  std::lock_guard lock(mu_);
  ++running_;
  changed_locked();
}

void VirtualClock::set_transport_barrier(std::function<void()> barrier) {
  std::lock_guard lock(mu_);
  barrier_ = std::move(barrier);
}

void VirtualClock::run_automatically() {
  std::lock_guard lock(mu_);
  automatic_ = true;
  if (!advancer_.joinable()) advancer_ = std::thread([this] { advancer_loop(); });
}

bool VirtualClock::settle(std::chrono::milliseconds limit) {
  const bool participant = is_participant();
  std::unique_lock lock(mu_);
  if (!automatic_) return false;
  const std::uint64_t ticket = ++settle_asked_;
  if (participant) --running_;
  changed_locked();
  const bool settled =
      changed_.wait_for(lock, limit, [&] { return stopping_ || settle_given_ >= ticket; });
  if (participant) ++running_;
  changed_locked();
  return settled && settle_given_ >= ticket;
}

bool VirtualClock::waiters_at_rest(std::uint64_t& epoch) const {
  std::vector<std::shared_ptr<Waiter>> waiters;
  {
    std::lock_guard lock(mu_);
    if (running_ != 0) return false;
    epoch = epoch_;
    waiters = waiters_;
  }
  for (const auto& w : waiters) {
    std::lock_guard g(w->guard);
    if (!w->active) return false;  // on its way out: it runs
    std::lock_guard m(*w->mu);
    if ((*w->pred)() || now() >= w->deadline) {
      // Ready, perhaps not woken yet (a notification it has not seen): it is about to run.
      w->cv->notify_all();
      return false;
    }
  }
  std::lock_guard lock(mu_);
  return running_ == 0 && epoch_ == epoch;
}

void VirtualClock::advancer_loop() {
  std::uint64_t seen = 0;
  bool poll = false;
  std::unique_lock lock(mu_);
  for (;;) {
    if (poll) {
      // A waiter was found ready: it runs on its own; look again soon in case it went back to
      // waiting without any change the clock sees.
      changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return stopping_ || epoch_ != seen; });
    } else {
      changed_.wait(lock, [&] { return stopping_ || epoch_ != seen; });
    }
    if (stopping_) return;
    seen = epoch_;
    poll = false;
    if (running_ != 0) continue;
    const auto barrier = barrier_;
    lock.unlock();
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    bool rest = waiters_at_rest(first);
    if (rest && barrier) {
      barrier();  // anything in flight arrives; its handlers may make a waiter ready
      rest = waiters_at_rest(second) && second == first;
    }
    lock.lock();
    if (!rest) {
      poll = epoch_ == seen;
      continue;
    }
    if (epoch_ != first || running_ != 0) continue;
    if (settle_asked_ > settle_given_) {
      settle_given_ = settle_asked_;  // the settler runs now; time stays where it is
      changed_.notify_all();
      continue;
    }
    if (!automatic_) continue;
    time_point next = time_point::max();
    for (const auto& w : waiters_) next = std::min(next, w->deadline);
    if (next == time_point::max() || next <= now_) continue;
    now_ = next;
    const auto waiters = waiters_;
    changed_locked();
    seen = epoch_;
    lock.unlock();
    notify_all_waiters(waiters);
    lock.lock();
  }
}

}  // namespace oskelo::testing
