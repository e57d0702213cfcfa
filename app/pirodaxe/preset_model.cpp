// The preset reader, writer and copy operations.
#include "pirodaxe/preset_model.h"

#include "pirodaxe/effect_catalogue.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace oskelo::app::pirodaxe {

namespace {

int truncatedToInt(double v) {
  const double whole = std::trunc(v);
  if (whole <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (whole >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(whole);
}

[[noreturn]] void wrongKind(const char* key) {
  throw PresetReadError(std::string("preset field '") + key + "' has the wrong type");
}

bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

int intField(const QJsonObject& json, const char* key, int fallback) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (absent(v)) return fallback;
  if (!v.isDouble()) wrongKind(key);
  return truncatedToInt(v.toDouble());
}

QJsonArray arrayField(const QJsonObject& json, const char* key) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (absent(v)) return {};
  if (!v.isArray()) wrongKind(key);
  return v.toArray();
}

QList<double> withDefaults(QList<double> params, int effectId, int variant) {
  const int count = paramCount(effectId, variant);
  while (params.size() < count) params.append(defaultParamValue(effectId, variant, static_cast<int>(params.size())));
  return params;
}

QList<double> defaultParams(int effectId, int variant) { return withDefaults({}, effectId, variant); }

}  // namespace

int readLooseInt(const QJsonValue& value, int fallback) {
  if (value.isDouble()) return truncatedToInt(value.toDouble());
  if (value.isString()) {
    bool ok = false;
    const int parsed = value.toString().trimmed().toInt(&ok, 10);
    return ok ? parsed : fallback;
  }
  return fallback;
}

PresetSlot PresetSlot::fromJson(const QJsonObject& json) {
  PresetSlot slot;
  slot.effectId = intField(json, "effectId", 0);
  slot.variant = normaliseVariant(slot.effectId, intField(json, "variant", 0));
  QList<double> params;
  for (const QJsonValue& v : arrayField(json, "params")) {
    if (!v.isDouble()) wrongKind("params");
    params.append(v.toDouble());
  }
  slot.params = withDefaults(std::move(params), slot.effectId, slot.variant);
  slot.enabled = json.value(QLatin1String("enabled")) == QJsonValue(true);
  return slot;
}

OrderedJson PresetSlot::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["effectId"] = effectId;
  json["variant"] = variant;
  json["enabled"] = enabled;
  OrderedJson list = OrderedJson::array();
  for (double p : params) list.push_back(p);
  json["params"] = std::move(list);
  return json;
}

PresetSlot PresetSlot::copyWith(const Changes& changes) const {
  PresetSlot out = *this;
  if (changes.effectId) out.effectId = *changes.effectId;
  if (changes.variant) out.variant = *changes.variant;
  if (changes.enabled) out.enabled = *changes.enabled;
  if (changes.params) out.params = *changes.params;
  return out;
}

PresetData PresetData::fromJson(const QJsonObject& json) {
  PresetData preset;
  QList<int> order;
  for (const QJsonValue& v : arrayField(json, "chainOrder")) {
    if (!v.isDouble()) wrongKind("chainOrder");
    order.append(truncatedToInt(v.toDouble()));
  }
  preset.chainOrder = normaliseChainOrder(order);

  const QJsonArray slots = arrayField(json, "slots");
  for (int i = 0; i < kChainSlots; ++i) {
    if (i < slots.size()) {
      if (!slots[i].isObject()) wrongKind("slots");
      preset.slots.append(PresetSlot::fromJson(slots[i].toObject()));
    } else {
      preset.slots.append(PresetSlot{});
    }
  }
  // The Delay and Mod places are never empty: repair them in that order.
  for (int i : {4, 5}) {
    PresetSlot& slot = preset.slots[i];
    if (slot.effectId != kEffectNone) continue;
    const EffectChoice repaired = repairEmptySlot(i, kEffectNone, slot.variant);
    slot.effectId = repaired.effectId;
    slot.variant = repaired.variant;
    slot.params = withDefaults(std::move(slot.params), repaired.effectId, repaired.variant);
  }

  preset.version = intField(json, "version", 1);
  const QJsonValue name = json.value(QLatin1String("name"));
  if (!absent(name)) {
    if (!name.isString()) wrongKind("name");
    preset.name = name.toString();
  }
  preset.ampSlot = intField(json, "ampSlot", kNoDeviceSlot);
  preset.irSlot = intField(json, "irSlot", kNoDeviceSlot);
  preset.presetVolume = std::clamp(intField(json, "presetVolume", 100), 0, 100);
  return preset;
}

OrderedJson PresetData::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["version"] = version;
  json["name"] = name.toStdString();
  OrderedJson order = OrderedJson::array();
  for (int i : chainOrder) order.push_back(i);
  json["chainOrder"] = std::move(order);
  OrderedJson list = OrderedJson::array();
  for (const PresetSlot& slot : slots) list.push_back(slot.toJson());
  json["slots"] = std::move(list);
  json["ampSlot"] = ampSlot;
  json["irSlot"] = irSlot;
  json["presetVolume"] = presetVolume;
  return json;
}

PresetData PresetData::copyWith(const Changes& changes) const {
  PresetData out = *this;
  if (changes.name) out.name = *changes.name;
  if (changes.chainOrder) out.chainOrder = *changes.chainOrder;
  if (changes.slots) out.slots = *changes.slots;
  out.presetVolume = std::clamp(changes.presetVolume.value_or(presetVolume), 0, 100);
  return out;
}

PresetNameEntry PresetNameEntry::fromJson(const QJsonObject& json) {
  PresetNameEntry entry;
  entry.slot = readLooseInt(json.value(QLatin1String("slot")), 0);
  entry.name = json.value(QLatin1String("name")).toString();
  entry.valid = json.value(QLatin1String("valid")) == QJsonValue(true);
  return entry;
}

PresetNameEntry PresetNameEntry::copyWith(bool isValid, const std::optional<QString>& newName) const {
  return {slot, newName.value_or(name), isValid};
}

QList<int> normaliseChainOrder(const QList<int>& order) {
  // Entries after the eighth are dropped first: a valid index there must not count as used, or
  // a hole in front of it would repeat another index.
  QList<int> out = order.mid(0, kChainSlots);
  std::array<bool, kChainSlots> used{};
  QList<bool> hole(out.size(), false);
  for (qsizetype i = 0; i < out.size(); ++i) {
    const int v = out[i];
    if (v < 0 || v >= kChainSlots || used[static_cast<std::size_t>(v)]) {
      hole[i] = true;
    } else {
      used[static_cast<std::size_t>(v)] = true;
    }
  }
  for (qsizetype i = 0; i < out.size(); ++i) {
    if (!hole[i]) continue;
    const auto free = std::find(used.begin(), used.end(), false);
    out[i] = static_cast<int>(free - used.begin());
    *free = true;
  }
  for (int k = 0; k < kChainSlots; ++k) {
    if (!used[static_cast<std::size_t>(k)]) out.append(k);
  }
  return out;
}

EffectChoice repairEmptySlot(int slotIndex, int effectId, int variant) {
  if (effectId == kEffectNone && slotIndex == 4) return {kEffectDelay, 0};
  if (effectId == kEffectNone && slotIndex == 5) return {kEffectMod, 0};
  return {effectId, normaliseVariant(effectId, variant)};
}

PresetSlot defaultSlot(int slotIndex) {
  static constexpr EffectChoice kDefaults[kChainSlots] = {
      {kEffectFx1, 0}, {kEffectFx2, 0}, {kEffectAmp, 0}, {kEffectIr, 0},
      {kEffectDelay, 0}, {kEffectMod, 0}, {kEffectReverb, 6}, {kEffectEq, 2},
  };
  const EffectChoice choice = slotIndex >= 0 && slotIndex < kChainSlots ? kDefaults[slotIndex] : EffectChoice{};
  return {choice.effectId, choice.variant, true, defaultParams(choice.effectId, choice.variant)};
}

PresetData defaultPreset(int presetSlot) {
  PresetData preset;
  preset.version = 5;
  preset.name = presetSlot == 0 ? QStringLiteral("Init") : QStringLiteral("P%1").arg(presetSlot + 1, 2, 10, QLatin1Char('0'));
  for (int i = 0; i < kChainSlots; ++i) {
    preset.chainOrder.append(i);
    preset.slots.append(defaultSlot(i));
  }
  preset.ampSlot = 2;
  preset.irSlot = 3;
  preset.presetVolume = 100;
  return preset;
}

PresetData setSlotParam(const PresetData& preset, int slotIndex, int paramIndex, double value) {
  const PresetSlot& slot = preset.slots[slotIndex];
  const EffectChoice choice = repairEmptySlot(slotIndex, slot.effectId, slot.variant);
  QList<double> params = slot.params;
  while (paramIndex >= params.size()) params.append(defaultParamValue(choice.effectId, choice.variant, static_cast<int>(params.size())));
  params[paramIndex] = value;
  return replaceSlot(preset, slotIndex, slot.copyWith({choice.effectId, choice.variant, std::nullopt, std::move(params)}));
}

PresetSlot setSlotEffect(int slotIndex, const PresetSlot& slot, int effectId, int variant) {
  const EffectChoice choice = repairEmptySlot(slotIndex, effectId, variant);
  return slot.copyWith({choice.effectId, choice.variant, std::nullopt, defaultParams(choice.effectId, choice.variant)});
}

PresetData replaceSlot(const PresetData& preset, int slotIndex, const PresetSlot& slot) {
  QList<PresetSlot> slots = preset.slots;
  slots[slotIndex] = slot;
  return preset.copyWith({std::nullopt, std::nullopt, std::move(slots), std::nullopt});
}

bool presetHeaderDiffers(const PresetData& before, const PresetData& after) {
  return before.name != after.name || before.ampSlot != after.ampSlot || before.irSlot != after.irSlot ||
         before.chainOrder != after.chainOrder;
}

}  // namespace oskelo::app::pirodaxe
