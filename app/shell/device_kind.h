// Device models as the application knows them, and one connected device as the list reports it.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace oskelo::app {

// In the order of the library's kind codes (oskelo_device_table.h): darnok is 0, kt730 is 8,
// unknown is 9.
enum class DeviceKind { darnok, belsim, fantur, gormel, hestromid, pirodaxe, ruveta, tolbarVenna, kt730, unknown };

// The text the library uses in "kind" and that requests send as "k". For `unknown` a text that
// no kind of the library matches, so version queries and updates take the library's fallback.
QString kindKey(DeviceKind kind);
// Upper-case name shown to the user ("TOLBAR VENNA").
QString kindDisplayText(DeviceKind kind);
// Exact, case-sensitive; "wisko" is a second key of darnok; anything else (a non-text too) is unknown.
DeviceKind parseDeviceKind(const QJsonValue& value);
bool isDfuFamily(DeviceKind kind);

// One device of the device list: `midi` reachable over MIDI, `dfu` present in USB DFU mode.
struct DeviceRecord {
  DeviceKind kind = DeviceKind::unknown;
  bool midi = false;
  bool dfu = false;
  friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};
// {"kind": kind key, "midi": bool, "dfu": bool}
QJsonObject toJson(const DeviceRecord& record);

// The home page's copy of a record; entries have no identity beyond their kind.
using DeviceEntry = DeviceRecord;

}  // namespace oskelo::app
