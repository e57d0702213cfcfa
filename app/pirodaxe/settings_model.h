// The Pirodaxe's six device settings as the page caches them: the loose reader of settings
// records and events, the page's ranges, and the drop-down items of the settings page.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace oskelo::app::pirodaxe {

// A bool unchanged; a number true unless 0; a text (trimmed, any case) "true"/"1" or
// "false"/"0"; anything else the default.
bool parseLooseBool(const QJsonValue& value, bool fallback);

// None = not known yet.
struct PirodaxeSettings {
  std::optional<bool> wirelessEnabled;
  std::optional<bool> loopbackEnabled;
  std::optional<int> inputGainDb;  // -20..20
  std::optional<int> usbVolume;    // 0..100
  std::optional<int> btVolume;     // 0..100
  std::optional<int> midiChannel;  // 0 = Omni, 1..16

  bool allKnown() const {
    return wirelessEnabled && loopbackEnabled && inputGainDb && usbVolume && btVolume && midiChannel;
  }
  bool anyUnknown() const { return !allKnown(); }
  friend bool operator==(const PirodaxeSettings&, const PirodaxeSettings&) = default;
};

// Every field from the record, read loosely, held to the page's range; a missing or unreadable
// key keeps the cached value, or takes the default (false, false, 0, 100, 100, 0).
PirodaxeSettings parsePirodaxeSettings(const QJsonObject& record, const PirodaxeSettings& cached);

// One item of a settings drop-down.
struct SettingsChoice {
  int value = 0;
  QString text;
  friend bool operator==(const SettingsChoice&, const SettingsChoice&) = default;
};
QList<SettingsChoice> inputGainChoices();                       // -20 dB .. +20 dB
QList<SettingsChoice> volumeChoices();                          // 0% .. 100% in steps of 5
QList<SettingsChoice> midiChannelChoices(const QString& omni);  // Omni, Ch 1 .. Ch 16

// The item a cached value shows (not known reads as 0): held to the range, volumes to the
// nearest step of 5.
int shownInputGain(std::optional<int> value);
int shownVolume(std::optional<int> value);
int shownMidiChannel(std::optional<int> value);

}  // namespace oskelo::app::pirodaxe
