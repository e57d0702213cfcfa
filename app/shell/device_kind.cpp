// The application's view of the library's device table: keys, display texts and the parser
// of the library's kind keys.
#include "shell/device_kind.h"

#include "oskelo_device_table.h"

namespace oskelo::app {

static_assert(static_cast<int>(DeviceKind::darnok) == kKindDarnok && static_cast<int>(DeviceKind::kt730) == kKindKt730 &&
              static_cast<int>(DeviceKind::unknown) == kKindNone);

namespace {

// The library's device table, by the kind's code (the enum's order is the code order; unknown
// is 9, which has no row).
const DeviceModel* model(DeviceKind kind) { return device_model(static_cast<std::uint8_t>(kind)); }

QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QString kindKey(DeviceKind kind) {
  const DeviceModel* m = model(kind);
  return m != nullptr ? latin1(m->key) : QStringLiteral("unknown");
}

QString kindDisplayText(DeviceKind kind) {
  const DeviceModel* m = model(kind);
  return m != nullptr ? latin1(m->display) : QStringLiteral("UNKNOWN");
}

bool isDfuFamily(DeviceKind kind) {
  const DeviceModel* m = model(kind);
  return m != nullptr && m->family == DeviceFamily::dfu_family;
}

DeviceKind parseDeviceKind(const QJsonValue& value) {
  if (!value.isString()) return DeviceKind::unknown;
  const QString text = value.toString();
  for (const DeviceModel& m : kDeviceModels) {
    if (text == latin1(m.key) || (!m.alias.empty() && text == latin1(m.alias))) return static_cast<DeviceKind>(m.code);
  }
  return DeviceKind::unknown;
}

QJsonObject toJson(const DeviceRecord& record) {
  return {{QStringLiteral("kind"), kindKey(record.kind)}, {QStringLiteral("midi"), record.midi}, {QStringLiteral("dfu"), record.dfu}};
}

}  // namespace oskelo::app
