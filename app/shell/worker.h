// Runs a function on a background worker and hands its value (or its exception) back as a future.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <utility>

namespace oskelo::app {

// `fn` runs on a pool thread; the future settles with its value, or with its exception. Values
// cross threads by copy (QPromise stores them under its own lock).
template <class Fn>
auto runOnWorker(Fn fn) -> QFuture<decltype(fn())> {
  using T = decltype(fn());
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> future = promise->future();
  QThreadPool::globalInstance()->start([promise, fn = std::move(fn)]() mutable {
    try {
      promise->addResult(fn());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

}  // namespace oskelo::app
