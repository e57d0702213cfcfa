// The process-wide port table behind the host message table's post_text.
#include "shell/message_ports.h"

#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace oskelo::app {

namespace {

// Open ports by number. Guarded by `portsMutex`; a post holds it while it queues its text, so
// closing a port (which takes it too) waits for posts in flight.
std::mutex portsMutex;
std::unordered_map<std::int64_t, ReceivePort*>& openPorts() {
  static auto* ports = new std::unordered_map<std::int64_t, ReceivePort*>();
  return *ports;
}
std::atomic<std::int64_t> nextPortNumber{1};

bool postText(void* /*context*/, std::int64_t port, const char* text) { return deliverToPort(port, text); }

}  // namespace

bool deliverToPort(std::int64_t port, const char* text) {
  if (text == nullptr) return false;
  // The text belongs to the library only for the length of this call: copy it first.
  QString copy = QString::fromUtf8(text);
  std::lock_guard lock(portsMutex);
  auto it = openPorts().find(port);
  if (it == openPorts().end()) return false;
  ReceivePort* receiver = it->second;
  // Queued onto the port's thread. An event still queued when the port is destroyed is discarded
  // by Qt; one queued before a close() without destruction is dropped by the open_ check.
  QMetaObject::invokeMethod(
      receiver,
      [receiver, copy = std::move(copy)] {
        if (receiver->open_) Q_EMIT receiver->textReceived(copy);
      },
      Qt::QueuedConnection);
  return true;
}

const OskeloHostApi* hostMessageTable() {
  static const OskeloHostApi table{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), nullptr, &postText};
  return &table;
}

ReceivePort::ReceivePort(QObject* parent) : QObject(parent), number_(nextPortNumber.fetch_add(1)) {
  std::lock_guard lock(portsMutex);
  openPorts().emplace(number_, this);
}

ReceivePort::~ReceivePort() { close(); }

void ReceivePort::close() {
  if (!open_) return;
  std::lock_guard lock(portsMutex);
  openPorts().erase(number_);
  open_ = false;
}

}  // namespace oskelo::app
