// The kind table: keys, display texts and the parser of the library's kind keys.
#include "shell/device_kind.h"

#include <array>

namespace oskelo::app {

namespace {

struct KindRow {
  DeviceKind kind;
  const char* key;
  const char* display;
  bool dfuFamily;
};

constexpr std::array<KindRow, 10> kKinds{{
    {DeviceKind::darnok, "darnok", "DARNOK", true},
    {DeviceKind::belsim, "belsim", "BELSIM", true},
    {DeviceKind::fantur, "fantur", "FANTUR", true},
    {DeviceKind::gormel, "gormel", "GORMEL", true},
    {DeviceKind::hestromid, "hestromid", "HESTROMID", true},
    {DeviceKind::pirodaxe, "pirodaxe", "PIRODAXE", false},
    {DeviceKind::ruveta, "ruveta", "RUVETA", false},
    {DeviceKind::tolbarVenna, "tolbarvenna", "TOLBAR VENNA", false},
    {DeviceKind::kt730, "kt730", "KT730", false},
    {DeviceKind::unknown, "unknown", "UNKNOWN", false},
}};

const KindRow& row(DeviceKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

QString kindKey(DeviceKind kind) { return QString::fromLatin1(row(kind).key); }
QString kindDisplayText(DeviceKind kind) { return QString::fromLatin1(row(kind).display); }
bool isDfuFamily(DeviceKind kind) { return row(kind).dfuFamily; }

DeviceKind parseDeviceKind(const QJsonValue& value) {
  if (!value.isString()) return DeviceKind::unknown;
  const QString text = value.toString();
  if (text == QLatin1String("wisko")) return DeviceKind::darnok;
  for (const KindRow& r : kKinds) {
    if (r.kind != DeviceKind::unknown && text == QLatin1String(r.key)) return r.kind;
  }
  return DeviceKind::unknown;
}

QJsonObject toJson(const DeviceRecord& record) {
  return {{QStringLiteral("kind"), kindKey(record.kind)}, {QStringLiteral("midi"), record.midi}, {QStringLiteral("dfu"), record.dfu}};
}

}  // namespace oskelo::app
