// The application's clock: QTimer and QElapsedTimer.
#include "shell/ui_clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace oskelo::app {

namespace {

// Backs UiClock with Qt: start returns an object that owns a running QTimer, and deleting it ends
// the callbacks, while nowMs counts from the clock's construction.
class QtUiTimer final : public UiTimer {
 public:
  QtUiTimer(int intervalMs, bool repeat, std::function<void()> fire) {
    timer_.setSingleShot(!repeat);
    timer_.setInterval(intervalMs);
    // timer_ is also the context object, so the callback runs in its thread and the connection
    // ends with it.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
    timer_.start();
  }

 private:
  QTimer timer_;
};

class SystemUiClock final : public UiClock {
 public:
  SystemUiClock() { elapsed_.start(); }
  qint64 nowMs() const override { return elapsed_.elapsed(); }
  std::unique_ptr<UiTimer> start(int intervalMs, bool repeat, std::function<void()> fire) override {
    return std::make_unique<QtUiTimer>(intervalMs, repeat, std::move(fire));
  }

 private:
  QElapsedTimer elapsed_;
};

}  // namespace

UiClock& UiClock::system() {
  // Built on the first call, which is where nowMs starts counting.
  static SystemUiClock clock;
  return clock;
}

}  // namespace oskelo::app
