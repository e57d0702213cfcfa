// Loose reading and clamping of the settings record; the drop-down items.
#include "pirodaxe/settings_model.h"

#include "pirodaxe/preset_model.h"

#include <algorithm>
#include <cmath>

namespace oskelo::app::pirodaxe {

// Turns loosely typed JSON records into settings held to fixed ranges, and settings into the items
// that drop-downs list and show. Reading falls back from the record to the cached value, then to a
// default, and numbers are clamped last. The shown functions map a value onto the same steps as
// the choice lists, so looking up their result finds an item.
bool parseLooseBool(const QJsonValue& value, bool fallback) {
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() != 0;
  if (value.isString()) {
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
    if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  }
  return fallback;
}

PirodaxeSettings parsePirodaxeSettings(const QJsonObject& record, const PirodaxeSettings& cached) {
  const auto flag = [&](const char* key, std::optional<bool> current) {
    return parseLooseBool(record.value(QLatin1String(key)), current.value_or(false));
  };
  const auto number = [&](const char* key, std::optional<int> current, int fallback, int lo, int hi) {
    // The clamp follows the fall-back, so a cached value is held to the range too: a usbVolume of
    // 130 becomes 100, whether it was read or cached.
    return std::clamp(readLooseInt(record.value(QLatin1String(key)), current.value_or(fallback)), lo, hi);
  };
  // Starts empty and fills all six fields, so allKnown() holds for the result even with an empty
  // record and nothing cached.
  PirodaxeSettings out;
  out.wirelessEnabled = flag("wirelessEnabled", cached.wirelessEnabled);
  out.loopbackEnabled = flag("loopbackEnabled", cached.loopbackEnabled);
  out.inputGainDb = number("inputGainDb", cached.inputGainDb, 0, -20, 20);
  out.usbVolume = number("usbVolume", cached.usbVolume, 100, 0, 100);
  out.btVolume = number("btVolume", cached.btVolume, 100, 0, 100);
  out.midiChannel = number("midiChannel", cached.midiChannel, 0, 0, 16);
  return out;
}

QList<SettingsChoice> inputGainChoices() {
  QList<SettingsChoice> items;
  for (int db = -20; db <= 20; ++db) items.append({db, (db > 0 ? QStringLiteral("+") : QString()) + QString::number(db) + QStringLiteral(" dB")});
  return items;
}

QList<SettingsChoice> volumeChoices() {
  QList<SettingsChoice> items;
  for (int v = 0; v <= 100; v += 5) items.append({v, QString::number(v) + QLatin1Char('%')});
  return items;
}

QList<SettingsChoice> midiChannelChoices(const QString& omni) {
  QList<SettingsChoice> items{{0, omni}};
  for (int ch = 1; ch <= 16; ++ch) items.append({ch, QStringLiteral("Ch ") + QString::number(ch)});
  return items;
}

int shownInputGain(std::optional<int> value) { return std::clamp(value.value_or(0), -20, 20); }

int shownVolume(std::optional<int> value) {
  // Clamped first, so the nearest step is a whole one; halves go up (away from zero).
  const int v = std::clamp(value.value_or(0), 0, 100);
  // Adding 2 before the whole-number division rounds to the nearest 5: 52 gives 54 / 5 = 10, so
  // 50, while 53 gives 55 / 5 = 11, so 55.
  return (v + 2) / 5 * 5;
}

int shownMidiChannel(std::optional<int> value) { return std::clamp(value.value_or(0), 0, 16); }

}  // namespace oskelo::app::pirodaxe
