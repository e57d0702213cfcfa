// A virtual UI clock for tests: time moves only in advance(), which fires the timers that fall
// due on the way, in time order, each at its own due time.
#pragma once

#include "shell/ui_clock.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <vector>

namespace oskelo::app::testing {

class ManualUiClock final : public UiClock {
 public:
  qint64 nowMs() const override { return now_; }

  std::unique_ptr<UiTimer> start(int intervalMs, bool repeat, std::function<void()> fire) override {
    auto entry = std::make_shared<Entry>(Entry{now_ + intervalMs, intervalMs, repeat, std::move(fire), nextOrder_++, true});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  // Moves time forward by `ms`, firing every timer due up to then (also timers that the
  // callbacks start, when they fall due within the step). Posted events and finished futures
  // are delivered before each timer fires, as the event loop would have done meanwhile.
  void advance(qint64 ms) {
    const qint64 target = now_ + ms;
    for (;;) {
      QCoreApplication::processEvents();
      prune();
      auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a->due != b->due ? a->due < b->due : a->order < b->order;
      });
      if (next == entries_.end() || (*next)->due > target) break;
      std::shared_ptr<Entry> entry = *next;
      now_ = std::max(now_, entry->due);
      if (entry->repeat) {
        entry->due += std::max(entry->interval, 1);
      } else {
        entry->alive = false;
      }
      auto fire = entry->fire;  // the callback may cancel its own timer
      fire();
    }
    now_ = target;
    QCoreApplication::processEvents();
  }

  // Timers still running (for tests that check something stopped).
  int activeTimers() {
    prune();
    return static_cast<int>(entries_.size());
  }

 private:
  struct Entry {
    qint64 due;
    int interval;
    bool repeat;
    std::function<void()> fire;
    quint64 order;
    bool alive;
  };
  class Handle final : public UiTimer {
   public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { entry_->alive = false; }

   private:
    std::shared_ptr<Entry> entry_;
  };
  void prune() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->alive; }), entries_.end());
  }

  qint64 now_ = 1'000'000;
  quint64 nextOrder_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace oskelo::app::testing
