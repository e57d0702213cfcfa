// Library loading, lazy export binding and the request/reply handling of one operation call.
#include "shell/native_bridge.h"

#include "shell/message_ports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLibrary>

#include <cstdlib>
#include <cstring>

namespace oskelo::app {

QString nativeLibraryFileName() {
#if defined(_WIN32)
  return QStringLiteral("oskelo.dll");
#elif defined(__APPLE__)
  return QStringLiteral("liboskelo.dylib");
#else
  return QStringLiteral("liboskelo.so");
#endif
}

std::shared_ptr<QLibrary> openNativeLibraryIn(const QString& folder) {
  auto library = std::make_shared<QLibrary>();
  const QString local = QDir(folder).filePath(nativeLibraryFileName());
  if (QFileInfo::exists(local)) {
    library->setFileName(local);
  } else {
    // The bare name: QLibrary adds the platform's prefix and suffix and leaves the search to the
    // system's loader (LD_LIBRARY_PATH, the cache, the standard folders).
    library->setFileName(QStringLiteral("oskelo"));
  }
  if (!library->load()) {
    throw NativeError(QStringLiteral("Could not load the device library: ") + library->errorString());
  }
  return library;
}

std::shared_ptr<QLibrary> openNativeLibrary() {
  // Workers open the library too; the folder is looked up once, under the static's own lock,
  // because QCoreApplication's path cache is not meant for concurrent first use.
  static const QString folder = QCoreApplication::applicationDirPath();
  return openNativeLibraryIn(folder);
}

NativeBridge NativeBridge::create() { return NativeBridge(openNativeLibrary()); }

NativeBridge::NativeBridge(std::shared_ptr<QLibrary> library) : library_(std::move(library)) {}

void* NativeBridge::resolve(const char* name) {
  QFunctionPointer entry = library_->resolve(name);
  if (entry == nullptr) {
    throw NativeError(QStringLiteral("The device library has no export '%1'.").arg(QLatin1String(name)));
  }
  return reinterpret_cast<void*>(entry);
}

char* NativeBridge::a2(std::uint32_t op, const char* request) {
  if (a2_ == nullptr) a2_ = reinterpret_cast<A2>(resolve("a2"));
  return a2_(op, request);
}

void NativeBridge::a0(char* reply) {
  if (a0_ == nullptr) a0_ = reinterpret_cast<A0>(resolve("a0"));
  a0_(reply);
}

void NativeBridge::a1(const OskeloHostApi* host) {
  if (a1_ == nullptr) a1_ = reinterpret_cast<A1>(resolve("a1"));
  a1_(host);
}

namespace {

struct FreeBuffer {
  void operator()(char* p) const { std::free(p); }
};

OperationResult decodeFailure(const QString& message) {
  return OperationResult::failure(QStringLiteral("decode error: ") + message);
}

OperationResult decodeReply(const char* reply) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(reply, static_cast<qsizetype>(std::strlen(reply))), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return decodeFailure(parseError.errorString() + QStringLiteral(" at offset %1").arg(parseError.offset));
  }
  if (!doc.isObject()) return decodeFailure(QStringLiteral("the reply is not a JSON object"));
  const QJsonObject envelope = doc.object();

  OperationResult result;
  result.success = envelope.value(QLatin1String("success")) == QJsonValue(true);
  const QJsonValue data = envelope.value(QLatin1String("data"));
  if (data.isObject()) {
    result.data = data.toObject();
  } else if (!data.isNull() && !data.isUndefined()) {
    return decodeFailure(QStringLiteral("\"data\" is neither an object nor null"));
  }
  const QJsonValue error = envelope.value(QLatin1String("error"));
  if (error.isString()) {
    result.error = error.toString();
  } else if (!error.isNull() && !error.isUndefined()) {
    return decodeFailure(QStringLiteral("\"error\" is not a text"));
  }
  return result;
}

}  // namespace

OperationResult callOp(NativeBridge& bridge, std::uint32_t op, const std::optional<OrderedJson>& args) {
  std::string text;
  if (args.has_value() && !args->is_null()) {
    if (!args->is_object()) throw NativeError(QStringLiteral("Operation arguments must be a JSON object."));
    // dump() throws on text that is not valid UTF-8: the call fails before anything is allocated.
    if (!args->empty()) text = args->dump();
  }

  const std::size_t size = text.size() + 1;
  std::unique_ptr<char, FreeBuffer> request(static_cast<char*>(std::malloc(size)));
  if (!request) throw NativeError(QStringLiteral("Could not allocate %1 bytes.").arg(size));
  std::memcpy(request.get(), text.c_str(), size);

  char* reply = bridge.a2(op, request.get());
  if (reply == nullptr) return OperationResult::failure(QStringLiteral("native returned null"));
  // The reply goes back to a0 on every road out of decoding, before the request buffer is freed.
  // Not from a destructor: a library without a0 makes that call throw, and the error must reach
  // the caller rather than end the program.
  OperationResult result;
  try {
    result = decodeReply(reply);
  } catch (...) {
    bridge.a0(reply);
    throw;
  }
  bridge.a0(reply);
  return result;
}

void initNativePorts(NativeBridge& bridge) { bridge.a1(hostMessageTable()); }

namespace {
void registerPort(NativeBridge& bridge, std::uint32_t op, std::int64_t port) {
  initNativePorts(bridge);
  OrderedJson args = OrderedJson::object();
  args["p"] = port;
  (void)callOp(bridge, op, args);
}
}  // namespace

void setFirmwareProgressPort(NativeBridge& bridge, std::int64_t port) { registerPort(bridge, 1, port); }
void setImportProgressPort(NativeBridge& bridge, std::int64_t port) { registerPort(bridge, 2, port); }
void setRuntimeEventPort(NativeBridge& bridge, std::int64_t port) { registerPort(bridge, 24, port); }

}  // namespace oskelo::app
