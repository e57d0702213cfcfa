// Time and timers of the UI thread behind one seam, so pages with polls, holds and debounces
// can run on a virtual clock in tests.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace oskelo::app {

// A running timer; destroying it cancels it (a callback already running finishes).
class UiTimer {
 public:
  virtual ~UiTimer() = default;
};

class UiClock {
 public:
  virtual ~UiClock() = default;
  // Monotonic milliseconds.
  virtual qint64 nowMs() const = 0;
  // Calls `fire` after `intervalMs` (0: on the next turn of the event loop), and again every
  // `intervalMs` when `repeat`. Callbacks run on the UI thread.
  virtual std::unique_ptr<UiTimer> start(int intervalMs, bool repeat, std::function<void()> fire) = 0;

  std::unique_ptr<UiTimer> singleShot(int ms, std::function<void()> fire) { return start(ms, false, std::move(fire)); }
  std::unique_ptr<UiTimer> periodic(int ms, std::function<void()> fire) { return start(ms, true, std::move(fire)); }

  // The clock of the running application (Qt timers, a monotonic elapsed timer).
  static UiClock& system();
};

}  // namespace oskelo::app
