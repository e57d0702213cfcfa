// runBusyOperation: a page's busy state, status text and refresh around one device operation.
#pragma once

#include "shell/operation_result.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace oskelo::app {

// Everything the runner reads or changes belongs to the page and comes in here.
struct BusyOperationHooks {
  std::function<QString()> statusText;
  std::function<void(const QString&)> setStatusText;
  std::function<bool()> isMounted;
  std::function<void()> refresh;  // the page's device poll, started after a failure
  // Applies a change to the page's fields and rebuilds it, only while the page is shown.
  std::function<void(const std::function<void()>&)> applyState;
  std::function<void(bool)> setBusy;
  std::function<void(const std::optional<QString>&)> setBusyLabel;
  std::function<void(bool)> setBlocking;
};

// Marks the page busy, lets one event-loop turn draw that, awaits `operation`, records the
// outcome in the status ("Error: ...", "Exception: ..."; a success clears only a status that
// begins with "Error"), clears busy and polls after a failure. Never fails for the operation's
// failure or exception: both come back as a failed result. UI thread only.
QFuture<OperationResult> runBusyOperation(std::function<QFuture<OperationResult>()> operation, std::optional<QString> label,
                                          BusyOperationHooks hooks, bool blocking);

}  // namespace oskelo::app
