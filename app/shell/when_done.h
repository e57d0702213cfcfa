// Continuations on the UI thread that a page may outlive: they run only while their context
// object still exists, and a thrown error arrives as a failed result.
#pragma once

#include "shell/operation_result.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include <exception>

namespace oskelo::app {

// Calls `fn(result)` once `call` settles, unless `context` is gone by then. A call that threw
// (the library missing, a reply that cannot be read) gives a failed result with the error's text.
template <class T, class Fn>
void whenGuarded(QObject* context, QFuture<OperationResultOf<T>> call, Fn fn) {
  // The application object outlives every page, so the continuation always has a live context
  // and can check its page itself.
  call.then(QCoreApplication::instance(), [alive = QPointer<QObject>(context), fn = std::move(fn)](QFuture<OperationResultOf<T>> done) mutable {
    OperationResultOf<T> result;
    try {
      result = done.result();
    } catch (const std::exception& e) {
      result = OperationResultOf<T>::failure(QString::fromUtf8(e.what()));
    } catch (...) {
      result = OperationResultOf<T>::failure(QStringLiteral("unknown error"));
    }
    if (alive) fn(result);
  });
}

// Calls `fn()` once `future` has finished, unless `context` is gone by then; errors are dropped.
template <class Fn>
void whenFinished(QObject* context, QFuture<void> future, Fn fn) {
  future.then(QCoreApplication::instance(), [alive = QPointer<QObject>(context), fn = std::move(fn)](QFuture<void> done) mutable {
    try {
      done.waitForFinished();
    } catch (...) {
      // The step that failed has already said so; what follows still runs.
    }
    if (alive) fn();
  });
}

}  // namespace oskelo::app
