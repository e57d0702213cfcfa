// A Pirodaxe preset as the editor holds it: immutable values, their JSON form (what the library
// reads and returns and what bundles store), the tolerant reader, and the edits as copies.
#pragma once

#include "shell/operation_result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace oskelo::app::pirodaxe {

inline constexpr int kPresetCount = 64;
inline constexpr int kNoDeviceSlot = 255;  // ampSlot / irSlot: the preset uses none

// A field of the wrong JSON kind: the preset does not read.
class PresetReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An int as it is; another number truncated towards zero (held to the int range); a text
// trimmed and parsed as a decimal integer; anything else (also null) the fall-back.
int readLooseInt(const QJsonValue& value, int fallback);

// One effect slot. The empty slot is effect 0, variant 0, enabled, no parameters.
struct PresetSlot {
  int effectId = 0;
  int variant = 0;
  bool enabled = true;
  QList<double> params;  // normalised 0..1, index = parameter number

  // Reads effect, variant (normalised), params (padded with the block's defaults; a longer list
  // is kept whole) and enabled (exactly true). Throws PresetReadError for a value of the wrong kind.
  static PresetSlot fromJson(const QJsonObject& json);
  OrderedJson toJson() const;

  struct Changes {
    std::optional<int> effectId;
    std::optional<int> variant;
    std::optional<bool> enabled;
    std::optional<QList<double>> params;
  };
  PresetSlot copyWith(const Changes& changes) const;

  friend bool operator==(const PresetSlot&, const PresetSlot&) = default;
};

struct PresetData {
  int version = 1;
  QString name;
  QList<int> chainOrder;    // processing order: a permutation of 0..7 once read
  QList<PresetSlot> slots;  // eight once read, index = slot index
  int ampSlot = kNoDeviceSlot;
  int irSlot = kNoDeviceSlot;
  int presetVolume = 100;  // 0..100

  // The tolerant reader: missing fields take their defaults, the chain order is repaired, the
  // Delay and Mod places are never empty. Throws PresetReadError for a value of the wrong kind.
  static PresetData fromJson(const QJsonObject& json);
  // Keys in the order the library and bundle files use; values as they stand.
  OrderedJson toJson() const;

  struct Changes {
    std::optional<QString> name;
    std::optional<QList<int>> chainOrder;
    std::optional<QList<PresetSlot>> slots;
    std::optional<int> presetVolume;
  };
  // version, ampSlot and irSlot always carry over; the volume is held to 0..100.
  PresetData copyWith(const Changes& changes) const;

  friend bool operator==(const PresetData&, const PresetData&) = default;
};

// One entry of the preset list.
struct PresetNameEntry {
  int slot = 0;
  QString name;
  bool valid = false;  // the device holds a stored preset there

  static PresetNameEntry fromJson(const QJsonObject& json);
  PresetNameEntry copyWith(bool valid, const std::optional<QString>& name = std::nullopt) const;

  friend bool operator==(const PresetNameEntry&, const PresetNameEntry&) = default;
};

// Holes (out of range or repeated entries) take the lowest unused index; the list is then
// filled up to or cut down to eight.
QList<int> normaliseChainOrder(const QList<int>& order);

// The Delay (4) and Mod (5) places never hold the empty block; every other case normalises
// the variant.
struct EffectChoice {
  int effectId = 0;
  int variant = 0;
  friend bool operator==(const EffectChoice&, const EffectChoice&) = default;
};
EffectChoice repairEmptySlot(int slotIndex, int effectId, int variant);

PresetData defaultPreset(int presetSlot);
PresetSlot defaultSlot(int slotIndex);

// Edits, as copies. Slot indices must lie in 0..7 and parameter indices at 0 or more.
PresetData setSlotParam(const PresetData& preset, int slotIndex, int paramIndex, double value);
PresetSlot setSlotEffect(int slotIndex, const PresetSlot& slot, int effectId, int variant);
PresetData replaceSlot(const PresetData& preset, int slotIndex, const PresetSlot& slot);

// Whether name, AMP slot, IR slot or chain order differ (slot contents and volume are not compared).
bool presetHeaderDiffers(const PresetData& before, const PresetData& after);

}  // namespace oskelo::app::pirodaxe
