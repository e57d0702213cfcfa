// The busy runner's steps, chained on the UI thread's event loop.
#include "shell/busy_operation.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>

#include <exception>
#include <memory>

namespace oskelo::app {

namespace {

// Runs one device operation while its page shows a busy state, and reports the outcome through a
// future. runBusyOperation puts all state in a shared BusyRun, sets the busy fields, and starts
// the operation from a zero timer. The finished operation leads to settle, which sets the status
// text, and then to finish, which clears the busy fields, refreshes after a failure and completes
// the promise. Exceptions are turned into failed results on the way.
QString exceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

struct BusyRun {
  std::function<QFuture<OperationResult>()> operation;
  std::optional<QString> label;
  BusyOperationHooks hooks;
  bool blocking = true;
  QPromise<OperationResult> promise;

  // The promise completes last, so whoever waits on the future finds the busy fields already
  // cleared and the refresh already called.
  void finish(const OperationResult& result, bool failed, std::exception_ptr pending) {
    hooks.applyState([this] {
      hooks.setBusy(false);
      hooks.setBusyLabel(std::nullopt);
      hooks.setBlocking(false);
    });
    if (failed && hooks.isMounted()) hooks.refresh();
    // Set only when writing the exception's status text threw as well; the operation's own
    // exception travels in the result.
    if (pending) {
      promise.setException(pending);
    } else {
      promise.addResult(result);
    }
    promise.finish();
  }

  void settle(QFuture<OperationResult> done) {
    OperationResult result;
    bool failed = false;
    std::exception_ptr pending;
    try {
      // Rethrows an exception stored in the future, which leads to the catch below.
      result = done.result();
      if (!result.success) {
        failed = true;
        const QString text = QStringLiteral("Error: ") + result.errorOr(QStringLiteral("unknown"));
        hooks.applyState([this, text] { hooks.setStatusText(text); });
      } else if (hooks.statusText().startsWith(QLatin1String("Error"))) {
        hooks.applyState([this] { hooks.setStatusText(QString()); });
      }
    } catch (...) {
      failed = true;
      const QString text = QStringLiteral("Exception: ") + exceptionText(std::current_exception());
      result = OperationResult::failure(text);
      try {
        hooks.applyState([this, text] { hooks.setStatusText(text); });
      } catch (...) {
        pending = std::current_exception();
      }
    }
    finish(result, failed, pending);
  }
};

}  // namespace

QFuture<OperationResult> runBusyOperation(std::function<QFuture<OperationResult>()> operation, std::optional<QString> label,
                                          BusyOperationHooks hooks, bool blocking) {
  auto run = std::make_shared<BusyRun>();
  run->operation = std::move(operation);
  run->label = std::move(label);
  run->hooks = std::move(hooks);
  run->blocking = blocking;
  run->promise.start();
  QFuture<OperationResult> future = run->promise.future();

  run->hooks.applyState([r = run.get()] {
    r->hooks.setBusy(true);
    r->hooks.setBusyLabel(r->label);
    r->hooks.setBlocking(r->blocking);
  });
  // One turn of the event loop, so the busy state is drawn before the operation starts.
  QTimer::singleShot(0, QCoreApplication::instance(), [run] {
    QFuture<OperationResult> started;
    try {
      started = run->operation();
    } catch (...) {
      // A throw before any future exists becomes a failed future, so settle handles both cases.
      QPromise<OperationResult> failed;
      failed.start();
      failed.setException(std::current_exception());
      failed.finish();
      started = failed.future();
    }
    // The continuation takes the future, not its value, so it also runs after an exception.
    // Capturing run keeps the hooks and promise alive until then.
    started.then(QCoreApplication::instance(), [run](QFuture<OperationResult> done) { run->settle(done); });
  });
  return future;
}

}  // namespace oskelo::app
