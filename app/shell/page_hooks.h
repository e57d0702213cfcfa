// Binds the busy runner's and the progress models' hooks to a page through a QPointer, so an
// operation that outlives its page finds the page gone instead of writing into freed memory.
#pragma once

#include "shell/busy_operation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace oskelo::app {

// The page fields the busy runner drives. The pointers are read and written only while the page
// that owns them is alive.
struct BusyPageFields {
  QString* statusText = nullptr;
  bool* busy = nullptr;
  std::optional<QString>* busyLabel = nullptr;
  bool* blocking = nullptr;
  std::function<void()> refresh;  // the page's device poll
  std::function<void()> rebuild;  // redraws the page after a change of its fields
};

// Hooks for runBusyOperation on `page`: every hook checks first that the page still lives. Once
// it is gone, isMounted answers false, applyState drops the change, the getter answers the
// empty text, and nothing of the page is touched.
BusyOperationHooks bindBusyOperationHooks(QObject* page, BusyPageFields fields);

// The callbacks of FirmwareProgress and ImportProgress, bound the same way.
struct ProgressHooks {
  std::function<void()> changed;  // rebuild, while the page lives
  std::function<bool()> mounted;
  std::function<bool()> running;  // the given test while the page lives; false once it is gone
};
ProgressHooks bindProgressHooks(QObject* page, std::function<void()> rebuild, std::function<bool()> running = {});

}  // namespace oskelo::app
