// Runtime snapshot header forms, record walks and the RuntimeEvent texts.
#include "pirodaxe/runtime_records.h"

#include <bit>
#include <cmath>

namespace oskelo::pirodaxe {
namespace {

Json float_json(float f) {
  if (!std::isfinite(f)) return nullptr;
  return static_cast<double>(f);
}

float float_at(ByteView b, std::size_t at) { return std::bit_cast<float>(get_u32le(b, at)); }

// One row per followed event: id, shortest payload, and how its keys are built.
struct EventRow {
  std::uint16_t id;
  std::size_t min_len;
  Json (*build)(ByteView p);
};

const EventRow kEventRows[] = {
    {HUB_EVT_ACTIVE_PRESET, 1, [](ByteView p) { return Json{{"t", "activePreset"}, {"slot", p[0]}}; }},
    {HUB_EVT_EFFECT_ENABLED, 2,
     [](ByteView p) { return Json{{"t", "effectEnabled"}, {"slot", p[0]}, {"enabled", p[1] != 0}}; }},
    {HUB_EVT_PARAM_FINAL, 6,
     [](ByteView p) { return Json{{"t", "paramFinal"}, {"slot", p[0]}, {"param", p[1]}, {"value", float_json(float_at(p, 2))}}; }},
    {HUB_EVT_WIRELESS_ENABLED, 1, [](ByteView p) { return Json{{"t", "wirelessEnabled"}, {"enabled", p[0] != 0}}; }},
    {HUB_EVT_SETTINGS, 7,
     [](ByteView p) {
       return Json{{"t", "settings"},
                   {"version", p[0]},
                   {"wirelessEnabled", p[1] != 0},
                   {"loopbackEnabled", p[2] != 0},
                   {"inputGainDb", static_cast<std::int8_t>(p[3])},
                   {"usbVolume", std::min<std::uint8_t>(p[4], 100)},
                   {"btVolume", std::min<std::uint8_t>(p[5], 100)},
                   {"midiChannel", std::min<std::uint8_t>(p[6], 16)}};
     }},
    {HUB_EVT_PRESET_VOLUME, 1, [](ByteView p) { return Json{{"t", "presetVolume"}, {"value", p[0]}}; }},
};

}  // namespace

RecordsFit effect_records_fit(ByteView payload, std::size_t start) {
  std::size_t at = start;
  for (int i = 0; i < 8; ++i) {
    if (at + 3 > payload.size()) return {false, at};
    const std::uint8_t enabled = payload[at];
    const std::size_t count = payload[at + 2];
    if (enabled > 1 || count > kSnapshotMaxValues || at + 3 + 4 * count > payload.size()) return {false, at};
    at += 3 + 4 * count;
  }
  return {true, at};
}

Result<SnapshotHeader> parse_effect_records(ByteView payload) {
  if (payload.size() < 2) return err_e();
  const SnapshotHeader form3{payload[0], payload.size() > 1 ? payload[1] : std::uint8_t{0},
                             payload.size() > 2 ? payload[2] : std::uint8_t{100}, 3};
  if (payload.size() >= 3 && payload[0] >= 2 && effect_records_fit(payload, 3).fits) return form3;
  const SnapshotHeader form2{payload[0], payload[1], 100, 2};
  const SnapshotHeader form1{0, payload[0], 100, 1};
  const RecordsFit f2 = effect_records_fit(payload, 2);
  const RecordsFit f1 = effect_records_fit(payload, 1);
  if (!f1.fits) return form2;
  if (!f2.fits) return form1;
  const std::size_t r2 = payload.size() - std::min(payload.size(), f2.end);
  const std::size_t r1 = payload.size() - std::min(payload.size(), f1.end);
  if (r2 != r1) return r2 < r1 ? form2 : form1;
  return (payload[0] >= 1 && payload[0] <= 4) ? form2 : form1;
}

Result<RuntimeSnapshot> decode_runtime_snapshot(ByteView payload) {
  OSK_TRY(const SnapshotHeader h, parse_effect_records(payload));
  RuntimeSnapshot s{h.version, h.activeSlot, h.presetVolume, {}};
  std::size_t at = h.records_at;
  while (s.slots.size() < 8 && at + 3 <= payload.size()) {
    RuntimeEffect e{payload[at] != 0, payload[at + 1], {}};
    const std::size_t count = std::min<std::size_t>(payload[at + 2], kSnapshotMaxValues);
    at += 3;
    for (std::size_t j = 0; j < count && at + 4 <= payload.size(); ++j, at += 4) e.params.push_back(float_at(payload, at));
    s.slots.push_back(std::move(e));
  }
  return s;
}

Json runtime_snapshot_to_json(const RuntimeSnapshot& snapshot) {
  Json slots = Json::array();
  for (const RuntimeEffect& e : snapshot.slots) {
    Json params = Json::array();
    for (float f : e.params) params.push_back(float_json(f));
    slots.push_back({{"enabled", e.enabled}, {"variant", e.variant}, {"params", std::move(params)}});
  }
  return {{"version", snapshot.version},
          {"activeSlot", snapshot.activeSlot},
          {"presetVolume", snapshot.presetVolume},
          {"slots", std::move(slots)}};
}

std::optional<Json> runtime_event_json(std::uint16_t id, ByteView payload) {
  for (const EventRow& row : kEventRows) {
    if (row.id != id) continue;
    if (payload.size() < row.min_len) return std::nullopt;
    return row.build(payload);
  }
  return std::nullopt;
}

Result<std::vector<Json>> snapshot_replay_events(ByteView payload) {
  OSK_TRY(const SnapshotHeader h, parse_effect_records(payload));
  std::vector<Json> events;
  const std::uint8_t active[] = {h.activeSlot};
  events.push_back(*runtime_event_json(HUB_EVT_ACTIVE_PRESET, active));
  if (h.version >= 2) {
    const std::uint8_t volume[] = {std::min<std::uint8_t>(h.presetVolume, 100)};
    events.push_back(*runtime_event_json(HUB_EVT_PRESET_VOLUME, volume));
  }
  std::size_t at = h.records_at;
  for (std::uint8_t i = 0; i < 8 && at + 3 <= payload.size(); ++i) {
    const std::uint8_t enabled = payload[at];
    const std::uint8_t variant = payload[at + 1];
    const std::size_t count = payload[at + 2];  // not capped: the replay posts every value sent
    at += 3;
    events.push_back(Json{{"t", "effectVariant"}, {"slot", i}, {"variant", variant}});
    const std::uint8_t en[] = {i, enabled};
    events.push_back(*runtime_event_json(HUB_EVT_EFFECT_ENABLED, en));
    for (std::size_t j = 0; j < count && at + 4 <= payload.size(); ++j, at += 4) {
      Bytes pf{i, static_cast<std::uint8_t>(j)};
      pf.insert(pf.end(), payload.begin() + static_cast<std::ptrdiff_t>(at), payload.begin() + static_cast<std::ptrdiff_t>(at + 4));
      events.push_back(*runtime_event_json(HUB_EVT_PARAM_FINAL, pf));
    }
  }
  return events;
}

}  // namespace oskelo::pirodaxe
