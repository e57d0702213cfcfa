// runWithProgressPort: a receive port registered with the library for the length of one job.
#pragma once

#include "shell/message_ports.h"
#include "shell/native_bridge.h"

#include <QCoreApplication>
#include <QFuture>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace oskelo::app {

using PortAttach = std::function<void(NativeBridge&, std::int64_t port)>;
using PortDetach = std::function<void(NativeBridge&)>;

// Opens a port, attaches it on `bridge` (when given: an attach that throws goes to
// `onAttachError` and the job runs without progress), runs `job`, then always detaches (errors
// dropped) and closes the port, also when the job fails; the job's value or error passes on.
// `bridge` must outlive the job. UI thread only.
template <class T>
QFuture<T> runWithProgressPort(NativeBridge* bridge, const PortAttach& attach, const std::function<void(const QString&)>& onAttachError,
                               std::function<void(const QString&)> onMessage, PortDetach detach,
                               const std::function<QFuture<T>()>& job) {
  auto port = std::make_shared<ReceivePort>();
  QObject::connect(port.get(), &ReceivePort::textReceived, port.get(), std::move(onMessage));
  if (bridge != nullptr) {
    try {
      attach(*bridge, port->nativePort());
    } catch (const std::exception& e) {
      onAttachError(QString::fromUtf8(e.what()));
    }
  }
  auto finish = [bridge, port, detach = std::move(detach)] {
    if (bridge != nullptr) {
      try {
        detach(*bridge);
      } catch (...) {
        // Unregistering is best effort: the next registration of this kind replaces it anyway.
      }
    }
    port->close();
  };
  QFuture<T> started;
  try {
    started = job();
  } catch (...) {
    finish();
    throw;
  }
  return started.then(QCoreApplication::instance(), [finish](QFuture<T> done) {
    finish();
    return done.result();  // rethrows the job's exception
  });
}

}  // namespace oskelo::app
