// DeviceService: argument maps, coalescing keys and typed readers of the device operations.
#include "shell/device_service.h"

#include "shell/native_call_queue.h"

#include <QJsonArray>

#include <cmath>

namespace oskelo::app {

namespace {


// Turns typed calls into the library's short-keyed argument objects and turns its replies back
// into typed results. The queued methods build their arguments at once and hand the queue a
// function that runs later on the bridge it is given; reads that can be shared add a coalescing
// key. The static methods call straight through on a bridge the caller supplies. The worker
// entries at the end create their own bridge, use those static methods and flatten the result into
// a plain JSON map. The service itself holds no state, so everything a call needs travels in its
// arguments.
std::string utf8(const QString& text) { return text.toStdString(); }

// "k" goes last among the fixed keys and is left out for an unknown device.
void putKind(OrderedJson& args, DeviceKind kind) {
  if (kind != DeviceKind::unknown) args["k"] = utf8(kindKey(kind));
}

// No kind and an unknown kind give the same object: slotArgs(3) and slotArgs(3, unknown) both hold
// only "s": 3.
OrderedJson slotArgs(int slot, std::optional<DeviceKind> kind = std::nullopt) {
  OrderedJson args = OrderedJson::object();
  args["s"] = slot;
  if (kind) putKind(args, *kind);
  return args;
}

// The function owns its arguments, because it runs after the calling method has returned. Without
// a key the request is queued as one that cannot be matched with another.
QFuture<OperationResult> queued(std::uint32_t op, std::optional<OrderedJson> args, std::optional<QString> key = std::nullopt) {
  return queueCall([op, args = std::move(args)](NativeBridge& bridge) { return callOp(bridge, op, args); }, std::move(key));
}

// Mirrors kindOnlyArgs: an unknown kind adds nothing to the key, just as it adds nothing to the
// arguments, so equal requests get equal keys.
QString kindKeyForCoalescing(DeviceKind kind) { return kind == DeviceKind::unknown ? QString() : kindKey(kind); }

std::optional<OrderedJson> kindOnlyArgs(DeviceKind kind) {
  // An unknown kind means no argument object at all, not an empty one.
  if (kind == DeviceKind::unknown) return std::nullopt;
  OrderedJson args = OrderedJson::object();
  putKind(args, kind);
  return args;
}

// Record fields: any JSON number truncated towards zero, texts as texts; missing or null give
// the default; any other type is a malformed reply.
qint64 readInteger(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return 0;
  // A value that is no number gets 0.0 only as a filler; the type test below still rejects it.
  // Truncation makes 3.9 into 3 and -3.9 into -3.
  const double whole = value.isDouble() ? std::trunc(value.toDouble()) : 0.0;
  // Doubles in [-2^63, 2^63) convert to qint64; anything else is no usable number.
  if (!value.isDouble() || !(whole >= -0x1p63 && whole < 0x1p63)) {
    throw NativeError(QStringLiteral("version record: '%1' is not a number").arg(QLatin1String(key)));
  }
  return static_cast<qint64>(whole);
}

QString readText(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return {};
  if (!value.isString()) throw NativeError(QStringLiteral("version record: '%1' is not a text").arg(QLatin1String(key)));
  return value.toString();
}

QJsonValue optionalText(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); }

// All three keys are present in every map; an absent part is an explicit null, so the receiver
// need not test for missing keys.
QJsonObject workerResultMap(bool success, const std::optional<QJsonObject>& data, const std::optional<QString>& error) {
  return QJsonObject{{QStringLiteral("success"), success},
                     {QStringLiteral("data"), data ? QJsonValue(*data) : QJsonValue(QJsonValue::Null)},
                     {QStringLiteral("error"), optionalText(error)}};
}

}  // namespace

// Built on the first call; C++ makes that initialisation safe when several threads arrive
// together.
const DeviceService& deviceService() {
  static const DeviceService service;
  return service;
}

DeviceListResult deviceListFromResult(const OperationResult& result) {
  if (!result.success) return {false, std::nullopt, result.error};
  // A successful reply without data gives an undefined value here, which fails the array test and
  // is reported as malformed.
  const QJsonValue devices = result.data ? result.data->value(QLatin1String("devices")) : QJsonValue();
  if (!devices.isArray()) return DeviceListResult::failure(QStringLiteral("malformed device list"));
  QList<DeviceRecord> records;
  for (const QJsonValue& element : devices.toArray()) {
    // An element that is no object is skipped without failing the list. For example, [5, {"midi":
    // 1}] gives one record of unknown kind with both flags false, since only a JSON true sets a
    // flag and the number 1 does not.
    if (!element.isObject()) continue;
    const QJsonObject object = element.toObject();
    records.append({parseDeviceKind(object.value(QLatin1String("kind"))), object.value(QLatin1String("midi")) == QJsonValue(true),
                    object.value(QLatin1String("dfu")) == QJsonValue(true)});
  }
  return {true, records, std::nullopt};
}

// The conversion touches no page state, so it does not matter which thread runs it. If the queued
// call ends in an exception, then() skips the conversion and passes the exception on.
QFuture<DeviceListResult> DeviceService::getDeviceList() const {
  return queueDeviceListCall([](NativeBridge& bridge) { return callOp(bridge, op::getDeviceList); })
      .then([](const OperationResult& result) { return deviceListFromResult(result); });
}

// The kind is part of the key, so reads for two different known kinds are not taken for the same
// request.
QFuture<OperationResult> DeviceService::getSlots(DeviceKind kind) const {
  return queued(op::getSlots, kindOnlyArgs(kind), operationName(op::getSlots) + QLatin1Char(':') + kindKeyForCoalescing(kind));
}

QFuture<OperationResult> DeviceService::getIrSlots(DeviceKind kind) const {
  return queued(op::getIrSlots, kindOnlyArgs(kind), operationName(op::getIrSlots) + QLatin1Char(':') + kindKeyForCoalescing(kind));
}

// Changes the device, so it passes no coalescing key, unlike the slot lists above.
QFuture<OperationResult> DeviceService::selectAmpSlot(int slot, DeviceKind kind) const { return queued(op::selectAmpSlot, slotArgs(slot, kind)); }
QFuture<OperationResult> DeviceService::selectIrSlot(int slot, DeviceKind kind) const { return queued(op::selectIrSlot, slotArgs(slot, kind)); }

// Goes through queueImportCall rather than the common helper, and has no coalescing key. Path and
// name are converted to UTF-8 now, so the references need not outlive this call. "d" is sent as an
// explicit null.
QFuture<OperationResult> DeviceService::importNamModel(int slot, const QString& path, const QString& name, DeviceKind kind,
                                                       const NamImportOptions& options) const {
  OrderedJson args = OrderedJson::object();
  args["s"] = slot;
  args["p"] = utf8(path);
  args["n"] = utf8(name);
  args["d"] = nullptr;
  putKind(args, kind);
  // The tests ask whether an option was given, not whether it is non-zero, so a given 0 is still
  // sent.
  if (options.epochs) args["e"] = *options.epochs;
  if (options.iterationsPerEpoch) args["sp"] = *options.iterationsPerEpoch;
  if (options.segmentLength) args["sl"] = *options.segmentLength;
  return queueImportCall([args = std::move(args)](NativeBridge& bridge) { return callOp(bridge, op::importNamModel, args); });
}

// Uses the ordinary queue, unlike the model import, and sends no "d".
QFuture<OperationResult> DeviceService::importIrWav(int slot, const QString& path, const QString& name, DeviceKind kind) const {
  OrderedJson args = OrderedJson::object();
  args["s"] = slot;
  args["p"] = utf8(path);
  args["n"] = utf8(name);
  putKind(args, kind);
  return queued(op::importIrWav, std::move(args));
}

QFuture<OperationResult> DeviceService::restoreAmpSlot(int slot, DeviceKind kind) const { return queued(op::restoreAmpSlot, slotArgs(slot, kind)); }
QFuture<OperationResult> DeviceService::restoreIrSlot(int slot, DeviceKind kind) const { return queued(op::restoreIrSlot, slotArgs(slot, kind)); }

QFuture<OperationResult> DeviceService::pirodaxeNotifyHeartbeat() const {
  // The operation takes no arguments, so its name alone is the whole key.
  return queued(op::pirodaxeNotifyHeartbeat, std::nullopt, operationName(op::pirodaxeNotifyHeartbeat));
}

QFuture<OperationResult> DeviceService::getPirodaxeSettings() const {
  return queued(op::getPirodaxeSettings, std::nullopt, operationName(op::getPirodaxeSettings));
}

// A given false or 0 is a real change and is sent: with only loopbackEnabled set to false, the
// object is {"loopbackEnabled": false}. If nothing is given, an empty object is still queued.
QFuture<OperationResult> DeviceService::setPirodaxeSettings(const PirodaxeSettingsChange& change) const {
  OrderedJson args = OrderedJson::object();
  if (change.wirelessEnabled) args["wirelessEnabled"] = *change.wirelessEnabled;
  if (change.loopbackEnabled) args["loopbackEnabled"] = *change.loopbackEnabled;
  if (change.inputGainDb) args["inputGainDb"] = *change.inputGainDb;
  if (change.usbVolume) args["usbVolume"] = *change.usbVolume;
  if (change.btVolume) args["btVolume"] = *change.btVolume;
  if (change.midiChannel) args["midiChannel"] = *change.midiChannel;
  return queued(op::setPirodaxeSettings, std::move(args));
}

// This and the two slot data reads name no device kind; the slot is their only argument.
QFuture<OperationResult> DeviceService::savePreset(int slot) const { return queued(op::savePreset, slotArgs(slot)); }
QFuture<OperationResult> DeviceService::readAmpSlotData(int slot) const { return queued(op::readAmpSlotData, slotArgs(slot)); }
QFuture<OperationResult> DeviceService::readIrSlotData(int slot) const { return queued(op::readIrSlotData, slotArgs(slot)); }

namespace {
// Shared by the queued IR write and the direct amp write, so both send the same shape. A missing
// name leaves "n" out, whereas a given but empty one is sent as empty text. The hex text is passed
// on without being parsed here.
OrderedJson slotDataArgs(int slot, const QString& hex, const std::optional<QString>& name) {
  OrderedJson args = OrderedJson::object();
  args["s"] = slot;
  args["h"] = utf8(hex);
  if (name) args["n"] = utf8(*name);
  return args;
}
}  // namespace

QFuture<OperationResult> DeviceService::writeIrSlotData(int slot, const QString& hex, const std::optional<QString>& name) const {
  return queued(op::writeIrSlotData, slotDataArgs(slot, hex, name));
}

// Runs at once on the caller's bridge, so a larger job that already holds one can write without
// queueing a second call.
OperationResult DeviceService::writeAmpSlotDataBody(NativeBridge& bridge, int slot, const QString& hex, const std::optional<QString>& name) {
  return callOp(bridge, op::writeAmpSlotData, slotDataArgs(slot, hex, name));
}

QFuture<OperationResult> DeviceService::getPresetNames() const {
  return queued(op::getPresetNames, std::nullopt, operationName(op::getPresetNames));
}

QFuture<OperationResult> DeviceService::readPreset(int slot) const {
  // The slot completes the key: slot 5 ends in ":5", which keeps it apart from a read of slot 6.
  return queued(op::readPreset, slotArgs(slot), operationName(op::readPreset) + QStringLiteral(":%1").arg(slot));
}

QFuture<OperationResult> DeviceService::applyPreset(int slot, const OrderedJson& preset, bool activate) const {
  OrderedJson args = OrderedJson::object();
  args["s"] = slot;
  // Here "p" carries the preset object, while in the imports the same key carries a file path;
  // what a short key means depends on the operation.
  args["p"] = preset;
  args["a"] = activate;
  return queued(op::applyPreset, std::move(args));
}

QFuture<OperationResult> DeviceService::readPirodaxeRuntimeSnapshot() const {
  return queued(op::readPirodaxeRuntimeSnapshot, std::nullopt, operationName(op::readPirodaxeRuntimeSnapshot));
}

// There are three ways out: a failed reply keeps its error, a success without data becomes a
// failure, and a field of the wrong type throws. Callers have to expect the exception as well as
// the failed result. A section that is missing or no object just stays empty: {"dfu": {"flags":
// 2}} gives no runtime, and a dfu part with flags 2, zeros and empty texts.
VersionInfoResult versionInfoFromResult(const OperationResult& result) {
  if (!result.success) return {false, std::nullopt, result.error};
  if (!result.data) return VersionInfoResult::failure(QStringLiteral("missing pedal version payload"));
  DeviceVersionInfo info;
  if (const QJsonValue runtime = result.data->value(QLatin1String("runtime")); runtime.isObject()) {
    info.runtime = RuntimeVersionInfo{readText(runtime.toObject(), "version")};
  }
  if (const QJsonValue dfu = result.data->value(QLatin1String("dfu")); dfu.isObject()) {
    const QJsonObject o = dfu.toObject();
    // The values are matched to the struct's members by position, so this order must follow the
    // declaration. Swapping two of the integers would still compile.
    info.dfu = DfuVersionInfo{readInteger(o, "product_id"),     readInteger(o, "flags"),  readInteger(o, "boot_fw_version"),
                              readText(o, "boot_version"),       readInteger(o, "app_fw_version"), readText(o, "app_version")};
  }
  return {true, info, std::nullopt};
}

VersionInfoResult DeviceService::queryVersionInfo(NativeBridge& bridge, DeviceKind kind) {
  OrderedJson args = OrderedJson::object();
  // Set directly rather than through putKind, so an unknown kind is sent as the text "unknown"
  // instead of being left out.
  args["k"] = utf8(kindKey(kind));
  return versionInfoFromResult(callOp(bridge, op::queryVersionInfo, args));
}

// The kind is passed on as text without being parsed, so the library receives exactly what the
// caller gave. Address comes before bus and both have the same type, so swapped arguments would
// compile unnoticed.
OperationResult DeviceService::updateFirmwareOverDfu(NativeBridge& bridge, const QString& kindKeyText, const QString& firmwarePath,
                                                     std::optional<qint64> address, std::optional<qint64> bus) {
  OrderedJson args = OrderedJson::object();
  args["p"] = utf8(firmwarePath);
  args["k"] = utf8(kindKeyText);
  // Both keys are sent every time; -1 stands for no preference.
  args["b"] = bus.value_or(-1);
  args["a"] = address.value_or(-1);
  return callOp(bridge, op::updateFirmwareOverDfu, args);
}

QJsonObject versionQueryIsolateEntry(const QString& kindKeyText) {
  NativeBridge bridge = NativeBridge::create();
  // A text that matches no known kind is parsed to unknown, and the query then sends "unknown" in
  // its place.
  const VersionInfoResult result = DeviceService::queryVersionInfo(bridge, parseDeviceKind(kindKeyText));
  std::optional<QJsonObject> data;
  if (result.data) {
    // The record is rebuilt from the typed result, so its numbers are already truncated and its
    // absent fields hold defaults. On a failed query this block is skipped and "data" becomes
    // null.
    QJsonObject record;
    record.insert(QStringLiteral("runtime"), result.data->runtime ? QJsonValue(QJsonObject{{QStringLiteral("version"), result.data->runtime->version}})
                                                                   : QJsonValue(QJsonValue::Null));
    if (const auto& d = result.data->dfu) {
      record.insert(QStringLiteral("dfu"), QJsonObject{{QStringLiteral("product_id"), d->product_id},
                                                        {QStringLiteral("flags"), d->flags},
                                                        {QStringLiteral("boot_fw_version"), d->boot_fw_version},
                                                        {QStringLiteral("boot_version"), d->boot_version},
                                                        {QStringLiteral("app_fw_version"), d->app_fw_version},
                                                        {QStringLiteral("app_version"), d->app_version}});
    } else {
      record.insert(QStringLiteral("dfu"), QJsonValue(QJsonValue::Null));
    }
    data = record;
  }
  return workerResultMap(result.success, data, result.error);
}

namespace {
// A missing key reads as undefined and is refused too; an empty text is accepted.
QString requireText(const QJsonObject& args, const char* key) {
  const QJsonValue value = args.value(QLatin1String(key));
  if (!value.isString()) throw NativeError(QStringLiteral("update argument '%1' is not a text").arg(QLatin1String(key)));
  return value.toString();
}

// Stricter than readInteger: 3.0 is accepted as 3, but 3.5 throws instead of being truncated.
// Missing and null both mean no preference, which updateFirmwareOverDfu later sends as -1.
std::optional<qint64> optionalInteger(const QJsonObject& args, const char* key) {
  const QJsonValue value = args.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isDouble() || value.toDouble() != std::trunc(value.toDouble()) ||
      !(value.toDouble() >= -0x1p63 && value.toDouble() < 0x1p63)) {
    throw NativeError(QStringLiteral("update argument '%1' is not an integer").arg(QLatin1String(key)));
  }
  return static_cast<qint64>(value.toDouble());
}
}  // namespace

// All four arguments are read before the update call, so a malformed one throws before any
// firmware operation begins. Such an error leaves as an exception, whereas a failed update comes
// back in the map.
QJsonObject dfuUpdateIsolateEntry(const QJsonObject& args) {
  NativeBridge bridge = NativeBridge::create();
  const QString path = requireText(args, "firmwarePath");
  const QString kind = requireText(args, "deviceKind");
  const auto bus = optionalInteger(args, "preferredBus");
  const auto address = optionalInteger(args, "preferredAddress");
  const OperationResult result = DeviceService::updateFirmwareOverDfu(bridge, kind, path, address, bus);
  return workerResultMap(result.success, result.data, result.error);
}

QJsonObject pirodaxeUpdateIsolateBody(const QString& firmwarePath, const QString& kindKeyText) {
  NativeBridge bridge = NativeBridge::create();
  // No preferred address or bus is given, so both go out as -1.
  const OperationResult result = DeviceService::updateFirmwareOverDfu(bridge, kindKeyText, firmwarePath, std::nullopt, std::nullopt);
  return workerResultMap(result.success, result.data, result.error);
}

}  // namespace oskelo::app
