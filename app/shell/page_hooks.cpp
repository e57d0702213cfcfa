// Every hook shares one record holding a QPointer to the page and nothing else of its lifetime.
#include "shell/page_hooks.h"

#include <memory>

namespace oskelo::app {

namespace {
// Binds page callbacks and field pointers to hooks that may outlive the page. Each binder moves
// them into a record held by shared_ptr, and every lambda it returns captures that record, so
// copied hooks keep the record alive but not the page. The QPointer turns null once the page
// QObject is destroyed, and the lambdas test it before they touch the page.
struct BoundBusyPage {
  QPointer<QObject> page;
  BusyPageFields fields;
  bool alive() const { return !page.isNull(); }
};
struct BoundProgressPage {
  QPointer<QObject> page;
  std::function<void()> rebuild;
  std::function<bool()> running;
  bool alive() const { return !page.isNull(); }
};
}  // namespace

// The setters test only that the page lives, so statusText, busy, busyLabel and blocking must
// point to fields; refresh and rebuild may be empty.
BusyOperationHooks bindBusyOperationHooks(QObject* page, BusyPageFields fields) {
  const auto bound = std::make_shared<BoundBusyPage>(BoundBusyPage{page, std::move(fields)});
  BusyOperationHooks hooks;
  hooks.statusText = [bound] { return bound->alive() ? *bound->fields.statusText : QString(); };
  hooks.setStatusText = [bound](const QString& text) {
    if (bound->alive()) *bound->fields.statusText = text;
  };
  hooks.isMounted = [bound] { return bound->alive(); };
  hooks.refresh = [bound] {
    if (bound->alive() && bound->fields.refresh) bound->fields.refresh();
  };
  hooks.applyState = [bound](const std::function<void()>& change) {
    if (!bound->alive()) return;
    change();
    // The change may have ended the page (a rebuild that closes it): check again.
    if (bound->alive() && bound->fields.rebuild) bound->fields.rebuild();
  };
  hooks.setBusy = [bound](bool busy) {
    if (bound->alive()) *bound->fields.busy = busy;
  };
  hooks.setBusyLabel = [bound](const std::optional<QString>& label) {
    if (bound->alive()) *bound->fields.busyLabel = label;
  };
  hooks.setBlocking = [bound](bool blocking) {
    if (bound->alive()) *bound->fields.blocking = blocking;
  };
  return hooks;
}

ProgressHooks bindProgressHooks(QObject* page, std::function<void()> rebuild, std::function<bool()> running) {
  const auto bound = std::make_shared<BoundProgressPage>(BoundProgressPage{page, std::move(rebuild), std::move(running)});
  ProgressHooks hooks;
  hooks.changed = [bound] {
    if (bound->alive() && bound->rebuild) bound->rebuild();
  };
  hooks.mounted = [bound] { return bound->alive(); };
  // An empty running test also answers false, so a live page bound without one never counts as
  // running.
  hooks.running = [bound] { return bound->alive() && bound->running && bound->running(); };
  return hooks;
}

}  // namespace oskelo::app
