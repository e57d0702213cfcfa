// Receive ports: our side of the host message table through which the library posts events.
#pragma once

#include "oskelo.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace oskelo::app {

// The table handed to a1. Its post_text delivers a text to the open ReceivePort with that number
// and refuses (false) a number that is not open. Lives for the whole process.
const OskeloHostApi* hostMessageTable();

// What post_text does: queue a copy of `text` to the open port `port`; false when there is none.
bool deliverToPort(std::int64_t port, const char* text);

// A port that the library posts texts to. Each port gets a number that no other port of this
// process ever had. Texts posted from any library thread arrive as textReceived on the thread
// that owns the port (the UI thread), in posting order. Create and close it on that thread.
class ReceivePort : public QObject {
  Q_OBJECT
 public:
  explicit ReceivePort(QObject* parent = nullptr);
  // Closes the port. Posts in flight finish first, so no post can reach a destroyed port.
  ~ReceivePort() override;

  // The number the library is given (never 0, which means "no port" to the library).
  std::int64_t nativePort() const { return number_; }
  bool isOpen() const { return open_; }
  // Stops delivery at once: later posts are refused and texts already queued are dropped.
  void close();

 Q_SIGNALS:
  void textReceived(const QString& text);

 private:
  friend bool deliverToPort(std::int64_t, const char*);
  std::int64_t number_;
  bool open_ = true;
};

}  // namespace oskelo::app
