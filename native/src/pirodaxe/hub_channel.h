// The hub's queues: a many-sender, one-receiver FIFO whose waits run on the clock seam, and the
// one-shot reply path on which a requester waits for its outcome.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace oskelo::pirodaxe {

template <class T>
class Channel {
 public:
  // False (and the item dropped) once the receiver is gone.
  bool send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(item));
    }
    cv_.notify_one();
    return true;
  }

  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  // The next item, or nothing once `deadline` has passed on the clock seam.
  std::optional<T> receive_until(platform::Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    platform::clock().wait_until(lock, cv_, deadline, [&] { return !queue_.empty(); });
    return pop_locked();
  }

  // The receiver is gone: what is queued is dropped and later sends fail.
  void close() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
    // `dropped` is destroyed outside the lock: items may close reply paths of their own.
  }

 private:
  std::optional<T> pop_locked() {
    if (queue_.empty()) return std::nullopt;
    T item = std::move(queue_.front());
    queue_.pop_front();
    return item;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// One outcome from the hub thread to one waiting requester.
template <class T>
struct OneShot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> outcome;
  bool closed = false;  // the sender was dropped without an outcome
};

// The hub thread's end of a OneShot. Completing twice is a no-op; dropping it without an outcome
// closes the path, so the waiter learns at once instead of waiting out its deadline.
template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShot<T>> path) : path_(std::move(path)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      finish(std::nullopt);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { finish(std::nullopt); }

  void complete(T value) { finish(std::move(value)); }

 private:
  void finish(std::optional<T> value) {
    if (!path_) return;
    {
      std::lock_guard lock(path_->mutex);
      if (value) {
        path_->outcome = std::move(value);
      } else {
        path_->closed = true;
      }
    }
    path_->cv.notify_all();
    path_.reset();
  }

  std::shared_ptr<OneShot<T>> path_;
};

}  // namespace oskelo::pirodaxe
