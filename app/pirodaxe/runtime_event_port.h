// A hold on the library's one runtime-event port: a receive port of ours, registered with
// operation 24 on a bridge of its own. The page and its preset editor each take it in turn.
#pragma once

#include "shell/message_ports.h"
#include "shell/native_bridge.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace oskelo::app::pirodaxe {

class RuntimeEventPort {
 public:
  using Handler = std::function<void(const QJsonObject& event)>;
  ~RuntimeEventPort() { release(); }

  bool held() const { return port_ != nullptr; }

  // Opens the port and listens; events that are not JSON objects are dropped. Then opens a
  // bridge and registers the port. With `keepPortOnFailure` a failed registration keeps the
  // port open without a bridge (the editor still follows the device by polling); otherwise it
  // undoes everything. Returns whether the registration went through.
  bool take(Handler onEvent, bool keepPortOnFailure);
  // Unregisters (port 0; errors dropped) when a bridge was kept, then closes the port. Nothing
  // is sent when nothing was registered, so releasing never clears another holder's port.
  void release();

 private:
  std::unique_ptr<ReceivePort> port_;
  std::optional<NativeBridge> bridge_;
};

}  // namespace oskelo::app::pirodaxe
