// Taking and releasing the runtime-event port.
#include "pirodaxe/runtime_event_port.h"

#include <QJsonDocument>

namespace oskelo::app::pirodaxe {

// Opens a receive port that passes JSON objects to the handler, then registers it over a bridge
// that is kept so that release can unregister through it. A second take while a port is held
// ignores the new handler and returns whether a bridge is kept.
bool RuntimeEventPort::take(Handler onEvent, bool keepPortOnFailure) {
  if (port_) return bridge_.has_value();
  port_ = std::make_unique<ReceivePort>();
  QObject::connect(port_.get(), &ReceivePort::textReceived, port_.get(), [onEvent = std::move(onEvent)](const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject()) onEvent(doc.object());
  });
  try {
    NativeBridge bridge = NativeBridge::create();
    setRuntimeEventPort(bridge, port_->nativePort());
    // Stored only after registration succeeded, so a filled bridge_ tells release there is
    // something to clear.
    bridge_.emplace(std::move(bridge));
    return true;
  } catch (const std::exception&) {
    if (!keepPortOnFailure) release();
    return false;
  }
}

void RuntimeEventPort::release() {
  if (bridge_) {
    try {
      clearRuntimeEventPort(*bridge_);
    } catch (const std::exception&) {
      // Best effort: the next registration replaces the port anyway.
    }
    bridge_.reset();
  }
  port_.reset();
}

}  // namespace oskelo::app::pirodaxe
