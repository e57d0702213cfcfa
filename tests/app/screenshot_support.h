// The screenshot tools' waits: they run the event loop in real time, as a user's session does.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace oskelo::app::screenshots {

// Runs the event loop until `done` holds or `ms` have passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Runs the event loop for `ms`, so animations and late repaints finish before a grab.
inline void settle(int ms) {
  waitFor([] { return false; }, ms);
}

}  // namespace oskelo::app::screenshots
