// Preset operations over the hub: names in pages, chunked reads and applies, save.
#include <map>

#include "base/crc.h"
#include "pirodaxe/hub.h"
#include "pirodaxe/presets.h"
#include "pirodaxe/runtime.h"

namespace oskelo::pirodaxe {
namespace {

constexpr unsigned kPresetTries = 6;
constexpr Duration kNamesTimeout = 2500ms;
constexpr Duration kReadTimeout = 2200ms;
constexpr Duration kApplyBeginTimeout = 1200ms;
constexpr Duration kApplyDataTimeout = 1200ms;
constexpr Duration kApplyEndTimeout = 2s;
constexpr Duration kApplyAbortTimeout = 200ms;
constexpr Duration kSaveTimeout = 2s;
constexpr Duration kSnapshotTimeout = 700ms;
constexpr std::uint8_t kNamesPage = 8;
constexpr std::size_t kNameEntryBytes = 10;
constexpr std::uint8_t kReadChunk = 200;
constexpr std::size_t kApplyChunk = 200;
constexpr std::size_t kApplyChunkWithFlag = 64;
constexpr Duration kApplyPauseWithFlag = 200ms;

bool flag_set(const std::atomic<bool>& f) { return f.load(std::memory_order_relaxed); }

// The active slot from a snapshot read for operation 20, replaying it as events when read.
std::optional<std::uint8_t> names_active_slot() {
  auto reply = hub_request(HUB_CMD_RUNTIME_SNAPSHOT, {}, kSnapshotTimeout, kHubSnapshotQueueMargin);
  if (reply && reply->command == HUB_CMD_RUNTIME_SNAPSHOT && reply->status == kHubStatusOk) {
    if (auto header = parse_effect_records(reply->payload)) {
      (void)post_effect_variant_events(reply->payload);
      return header->activeSlot;
    }
  }
  start_effect_variant_query();
  return std::nullopt;
}

Bytes read_request(std::uint8_t slot, std::uint16_t offset) {
  Bytes p{slot};
  put_u16le(p, offset);
  p.push_back(kReadChunk);
  return p;
}

// One read reply: checks the echo of slot and offset, appends the data, returns the total.
Result<std::uint16_t> read_chunk(std::uint8_t slot, std::uint16_t offset, Bytes& collected, bool& got_data) {
  OSK_TRY(HubAnswer a, hub_request_retry(HUB_CMD_PRESET_READ, read_request(slot, offset), kReadTimeout, kPresetTries));
  if (a.status != kHubStatusOk || a.payload.size() < 5 || a.payload[0] != slot || get_u16le(a.payload, 1) != offset) {
    return err_e();
  }
  collected.insert(collected.end(), a.payload.begin() + 5, a.payload.end());
  got_data = a.payload.size() > 5;
  return get_u16le(a.payload, 3);
}

// Sends one command that must answer status 0; the reply payload is not read.
Status send_ok(std::uint8_t command, ByteView payload, Duration timeout) {
  OSK_TRY(HubAnswer a, hub_request_retry(command, payload, timeout, kPresetTries));
  if (a.status != kHubStatusOk) return err_e();
  return {};
}

}  // namespace

Result<PresetNames> hub_get_preset_names(const std::atomic<bool>& option_flag) {
  hub_init_once();
  PresetNames result;
  result.activeSlot = names_active_slot();
  if (flag_set(option_flag)) {
    if (auto snapshot = hub_read_runtime_snapshot()) result.activeSlot = snapshot->activeSlot;
  }
  std::map<std::uint8_t, PresetNameEntry> by_slot;
  std::size_t offset = 0;
  while (offset < kPresetSlotCount) {
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(kPresetSlotCount - offset, kNamesPage));
    const Bytes request{static_cast<std::uint8_t>(offset), count};
    OSK_TRY(HubAnswer a, hub_request_retry(HUB_CMD_PRESET_NAMES, request, kNamesTimeout, kPresetTries));
    if (a.status != kHubStatusOk || a.payload.size() < 2) return err_e();
    const std::uint8_t first = a.payload[0];
    const std::uint8_t n = a.payload[1];
    for (std::size_t k = 0, at = 2; k < n && at + kNameEntryBytes <= a.payload.size(); ++k, at += kNameEntryBytes) {
      const ByteView entry = ByteView(a.payload).subspan(at, kNameEntryBytes);
      by_slot.try_emplace(entry[0], PresetNameEntry{entry[0], device_name_to_utf8(entry.subspan(2, 8)), entry[1] != 0});
    }
    if (first != offset && !flag_set(option_flag)) return err_e();
    if (n == 0) break;
    offset += n;
  }
  for (auto& [slot, entry] : by_slot) result.names.push_back(std::move(entry));
  return result;
}

Result<PresetData> hub_read_preset(std::uint8_t slot, const std::atomic<bool>& option_flag) {
  if (slot >= kPresetSlotCount) return err_e();
  hub_init_once();
  std::optional<RuntimeSnapshot> snapshot;
  if (flag_set(option_flag)) {
    if (auto s = hub_read_runtime_snapshot()) snapshot = std::move(*s);
  }
  Bytes collected;
  bool got_data = false;
  OSK_TRY(const std::uint16_t first_total, read_chunk(slot, 0, collected, got_data));
  std::uint16_t total = first_total;
  // Device totals are 16-bit, so the collected count fits the request's offset field while below.
  while (got_data && collected.size() < total) {
    OSK_TRY(total, read_chunk(slot, static_cast<std::uint16_t>(collected.size()), collected, got_data));
  }
  if (collected.size() > first_total) collected.resize(first_total);
  PresetData preset = normalize_preset(decode_preset_payload(collected));
  if (snapshot && snapshot->activeSlot == slot) {
    // The active slot plays what the user has tweaked since it was stored: show that.
    if (snapshot->version >= 2) preset.presetVolume = std::min<std::uint8_t>(snapshot->presetVolume, 100);
    for (std::size_t i = 0; i < snapshot->slots.size() && i < kPresetPositions; ++i) {
      const RuntimeEffect& live = snapshot->slots[i];
      preset.slots[i].enabled = live.enabled;
      preset.slots[i].variant = live.variant;
      if (!live.params.empty()) preset.slots[i].params = live.params;
    }
  }
  return preset;
}

Status hub_apply_preset(std::uint8_t slot, const PresetData& preset, bool a, const std::atomic<bool>& option_flag) {
  if (slot >= kPresetSlotCount) return err_e();
  hub_init_once();
  auto encoded = encode_preset_payload(normalize_preset(preset));
  if (!encoded) return err_e();
  const Bytes& payload = *encoded;
  if (payload.empty() || payload.size() > kPresetPayloadMax) return err_e();
  const auto length = static_cast<std::uint16_t>(payload.size());

  Bytes begin{slot, static_cast<std::uint8_t>(a ? 1 : 0)};
  put_u16le(begin, length);
  OSK_TRY_STATUS(send_ok(HUB_CMD_PRESET_APPLY_BEGIN, begin, kApplyBeginTimeout));

  std::size_t chunk = kApplyChunk;
  if (flag_set(option_flag)) {
    chunk = kApplyChunkWithFlag;
    platform::clock().sleep_for(kApplyPauseWithFlag);
  }
  for (std::size_t offset = 0; offset < payload.size(); offset += chunk) {
    Bytes data;
    put_u16le(data, static_cast<std::uint16_t>(offset));
    const std::size_t end = std::min(payload.size(), offset + chunk);
    data.insert(data.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                payload.begin() + static_cast<std::ptrdiff_t>(end));
    OSK_TRY(HubAnswer answer, hub_request_retry(HUB_CMD_PRESET_APPLY_DATA, data, kApplyDataTimeout, kPresetTries));
    if (answer.status != kHubStatusOk) {
      (void)hub_request_checked(HUB_CMD_PRESET_APPLY_ABORT, {}, kApplyAbortTimeout);
      return err_e();
    }
  }

  Bytes end_payload;
  put_u16le(end_payload, length);
  put_u32le(end_payload, crc32_of(payload));
  return send_ok(HUB_CMD_PRESET_APPLY_END, end_payload, kApplyEndTimeout);
}

Status hub_save_preset(std::uint8_t slot) {
  if (slot >= kPresetSlotCount) return err_e();
  hub_init_once();
  const std::uint8_t payload[] = {slot};
  return send_ok(HUB_CMD_PRESET_SAVE, payload, kSaveTimeout);
}

}  // namespace oskelo::pirodaxe
