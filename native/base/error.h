// Errors as values: a display text for replies, a kind for the rules that decide by what went
// wrong, and an optional cause kept for diagnosis.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace oskelo {

// What went wrong, beside the text a reply shows. Retry and reset rules decide by the kind,
// never by matching texts, so a text may change without changing behaviour.
enum class ErrorKind {
  other,             // no rule looks at it (argument readers' "e", codes such as "E_4001")
  invalid_argument,  // a request or a file the caller gave cannot be used
  not_connected,     // no link to the device exists (it is absent or was never reached)
  transport_lost,    // the link broke under the request: a write failed, the input went away
  timeout,           // the device or the link did not answer within the request's time
  busy,              // the device answered that it is busy
  refused,           // the device answered with a status that refuses the request
  bad_reply,         // the device answered something that cannot be read
  io,                // a local file, pipe or drive failed
};

// A failure with a display text. `message` is what a reply shows; `cause` keeps the lower-level
// error it wraps for diagnosis and is never printed into a reply.
struct Error {
  std::string message;
  int code = 0;  // a subsystem's own code (for example a USB error kind); 0 when none
  ErrorKind kind = ErrorKind::other;
  std::shared_ptr<const Error> cause;

  Error() = default;
  explicit Error(std::string msg, int c = 0) : message(std::move(msg)), code(c) {}
  Error(ErrorKind k, std::string msg) : message(std::move(msg)), kind(k) {}

  // An error whose display text is `outer`, wrapping `inner`; it keeps the inner kind, since
  // the failure is still the same one.
  static Error wrap(std::string outer, Error inner) {
    Error e(std::move(outer));
    e.kind = inner.kind;
    e.cause = std::make_shared<const Error>(std::move(inner));
    return e;
  }
};

// The one-letter text that argument readers and most protocol failures carry.
inline Error err_e(ErrorKind kind = ErrorKind::other) { return Error(kind, "e"); }

}  // namespace oskelo
