// The virtual test clock.
#include "platform/manual_clock.h"

#include <algorithm>

namespace oskelo::platform {

ManualClock::ManualClock(time_point start) : now_(start) {}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualClock::sleep_until(time_point deadline) {
  std::unique_lock lock(mu_);
  ++waiters_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return now_ >= deadline; });
  --waiters_;
  changed_.notify_all();
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             time_point deadline, const std::function<bool()>& pred) {
  auto entry = std::make_shared<Entry>();
  entry->cv = &cv;
  entry->mu = lock.mutex();
  {
    std::lock_guard g(mu_);
    entries_.push_back(entry);
    ++waiters_;
  }
  changed_.notify_all();
  // `lock` is held between each check and cv.wait(), and advance() takes that mutex before it
  // notifies, so an advance can never fall between the check and the wait.
  while (!pred() && now() < deadline) cv.wait(lock);
  // Deregister with the caller's mutex released: advance() holds entry->guard while it takes
  // that mutex, so taking guard while holding it could deadlock.
  lock.unlock();
  {
    std::lock_guard g(entry->guard);
    entry->active = false;
  }
  {
    std::lock_guard g(mu_);
    std::erase(entries_, entry);
    --waiters_;
  }
  changed_.notify_all();
  lock.lock();
  return pred();
}

void ManualClock::advance(duration d) {
  if (d.count() <= 0) return;
  std::vector<std::shared_ptr<Entry>> entries;
  {
    std::lock_guard lock(mu_);
    now_ += d;
    entries = entries_;
  }
  changed_.notify_all();
  for (const auto& e : entries) {
    std::lock_guard g(e->guard);
    if (!e->active) continue;
    std::lock_guard m(*e->mu);
    e->cv->notify_all();
  }
}

void ManualClock::advance_to(time_point t) {
  const time_point current = now();
  if (t > current) advance(t - current);
}

std::size_t ManualClock::waiters() const {
  std::lock_guard lock(mu_);
  return waiters_;
}

bool ManualClock::wait_for_waiters(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return waiters_ >= n; });
}

}  // namespace oskelo::platform
