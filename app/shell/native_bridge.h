// The only road into the device library: opening it, its three exports, and one operation call.
#pragma once

#include "shell/operation_result.h"

#include "oskelo.h"
#include "oskelo_operations.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

class QLibrary;

namespace oskelo::app {

// A failure below the library's own replies: the library cannot be opened, an export is missing,
// the request cannot be encoded or allocated. Thrown; library-reported failures never are.
class NativeError : public std::runtime_error {
 public:
  explicit NativeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The library's file name on this platform and the name handed to the system search.
QString nativeLibraryFileName();

// Opens the library from `folder` when the file exists there, else by bare name through the
// system's library search. Never unloaded. Throws NativeError when neither loads.
std::shared_ptr<QLibrary> openNativeLibraryIn(const QString& folder);
// openNativeLibraryIn(the running executable's folder).
std::shared_ptr<QLibrary> openNativeLibrary();

// One worker's handle of the library. The exports are looked up by name at their first use and
// kept; a missing export makes that use throw. Not thread-safe: a bridge belongs to the worker
// that made it (make one per worker; the system hands back the same loaded copy every time).
class NativeBridge {
 public:
  static NativeBridge create();
  explicit NativeBridge(std::shared_ptr<QLibrary> library);

  char* a2(std::uint32_t op, const char* request);
  void a0(char* reply);
  void a1(const OskeloHostApi* host);

 private:
  using A0 = void (*)(char*);
  using A1 = void (*)(const OskeloHostApi*);
  using A2 = char* (*)(std::uint32_t, const char*);
  void* resolve(const char* name);

  std::shared_ptr<QLibrary> library_;
  A0 a0_ = nullptr;
  A1 a1_ = nullptr;
  A2 a2_ = nullptr;
};

// Runs one operation. `args` absent or an empty object sends the empty text; otherwise its
// compact encoding in insertion order. Returns the decoded reply, "native returned null" or
// "decode error: ..."; the reply always goes back to a0. Throws NativeError (or the encoder's
// error) for failures before the call; nothing is left allocated then.
OperationResult callOp(NativeBridge& bridge, std::uint32_t op, const std::optional<OrderedJson>& args = std::nullopt);

// The name of operation `op` in the library's operation list (op::getDeviceList is
// "getDeviceList"), which the services' coalescing keys start with.
inline QString operationName(std::uint32_t op) {
  const std::string_view name = op::name_of(op);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Hands the library our message table (a1). Runs before every port (un)registration.
void initNativePorts(NativeBridge& bridge);

// Port registrations on the given bridge, never queued; the reply is dropped and only a thrown
// error reaches the caller. Port 0 unregisters.
void setFirmwareProgressPort(NativeBridge& bridge, std::int64_t port);  // operation 1
void setImportProgressPort(NativeBridge& bridge, std::int64_t port);    // operation 2
void setRuntimeEventPort(NativeBridge& bridge, std::int64_t port);      // operation 24
inline void clearRuntimeEventPort(NativeBridge& bridge) { setRuntimeEventPort(bridge, 0); }

}  // namespace oskelo::app
