// DeviceService: one method per library operation for the home page and the device pages.
#pragma once

#include "shell/device_kind.h"
#include "shell/native_bridge.h"
#include "shell/operation_result.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace oskelo::app {

using DeviceListResult = OperationResultOf<QList<DeviceRecord>>;

struct RuntimeVersionInfo {
  QString version;
};
struct DfuVersionInfo {
  qint64 product_id = 0;
  qint64 flags = 0;
  qint64 boot_fw_version = 0;
  QString boot_version;
  qint64 app_fw_version = 0;
  QString app_version;
};
struct DeviceVersionInfo {
  std::optional<RuntimeVersionInfo> runtime;
  std::optional<DfuVersionInfo> dfu;
};
using VersionInfoResult = OperationResultOf<DeviceVersionInfo>;

// Optional settings of setPirodaxeSettings; only the given ones are sent.
struct PirodaxeSettingsChange {
  std::optional<bool> wirelessEnabled;
  std::optional<bool> loopbackEnabled;
  std::optional<int> inputGainDb;
  std::optional<int> usbVolume;
  std::optional<int> btVolume;
  std::optional<int> midiChannel;
};

// Advanced options of a model import; only the given ones are sent.
struct NamImportOptions {
  std::optional<int> epochs;
  std::optional<int> iterationsPerEpoch;
  std::optional<int> segmentLength;
};

// Stateless; one constant instance (deviceService()) serves everyone. Queued methods return the
// queue's future: calls run one at a time, and reads carry a coalescing key made of the
// operation's name and its arguments joined with ":".
class DeviceService {
 public:
  QFuture<DeviceListResult> getDeviceList() const;
  QFuture<OperationResult> getSlots(DeviceKind kind) const;
  QFuture<OperationResult> getIrSlots(DeviceKind kind) const;
  QFuture<OperationResult> selectAmpSlot(int slot, DeviceKind kind) const;
  QFuture<OperationResult> selectIrSlot(int slot, DeviceKind kind) const;
  QFuture<OperationResult> importNamModel(int slot, const QString& path, const QString& name, DeviceKind kind,
                                          const NamImportOptions& options = {}) const;
  QFuture<OperationResult> importIrWav(int slot, const QString& path, const QString& name, DeviceKind kind) const;
  QFuture<OperationResult> restoreAmpSlot(int slot, DeviceKind kind) const;
  QFuture<OperationResult> restoreIrSlot(int slot, DeviceKind kind) const;
  QFuture<OperationResult> pirodaxeNotifyHeartbeat() const;
  QFuture<OperationResult> getPirodaxeSettings() const;
  QFuture<OperationResult> setPirodaxeSettings(const PirodaxeSettingsChange& change) const;
  QFuture<OperationResult> savePreset(int slot) const;
  QFuture<OperationResult> readAmpSlotData(int slot) const;
  QFuture<OperationResult> readIrSlotData(int slot) const;
  QFuture<OperationResult> writeIrSlotData(int slot, const QString& hex, const std::optional<QString>& name = std::nullopt) const;
  // The body only: the preset-bundle import queues it itself (backgroundEverywhere, no key).
  static OperationResult writeAmpSlotDataBody(NativeBridge& bridge, int slot, const QString& hex,
                                              const std::optional<QString>& name = std::nullopt);

  // The Pirodaxe editor's reads and its apply, on the same pattern.
  QFuture<OperationResult> getPresetNames() const;
  QFuture<OperationResult> readPreset(int slot) const;
  QFuture<OperationResult> applyPreset(int slot, const OrderedJson& preset, bool activate) const;
  QFuture<OperationResult> readPirodaxeRuntimeSnapshot() const;

  // Direct calls on the caller's own bridge (not queued).
  static VersionInfoResult queryVersionInfo(NativeBridge& bridge, DeviceKind kind);
  static OperationResult updateFirmwareOverDfu(NativeBridge& bridge, const QString& kindKeyText, const QString& firmwarePath,
                                               std::optional<qint64> address, std::optional<qint64> bus);
};

const DeviceService& deviceService();

// Turns the reply data of operation 16 into records; failure "malformed device list".
DeviceListResult deviceListFromResult(const OperationResult& result);
// Reads a version reply; throws NativeError for a field of the wrong type.
VersionInfoResult versionInfoFromResult(const OperationResult& result);

// Worker entries: each runs on a worker of its own (see runOnWorker) with one argument and
// returns the plain map {"success": bool, "data": object or null, "error": text or null}.
QJsonObject versionQueryIsolateEntry(const QString& kindKeyText);
// {"firmwarePath": text, "deviceKind": text, "preferredBus": int or null, "preferredAddress": int or null};
// a value of another type throws NativeError.
QJsonObject dfuUpdateIsolateEntry(const QJsonObject& args);
QJsonObject pirodaxeUpdateIsolateBody(const QString& firmwarePath, const QString& kindKeyText);

}  // namespace oskelo::app
