// Settings, wireless switch and heartbeat over the hub: one transaction each, nothing cached.
#include "pirodaxe/hub.h"
#include "pirodaxe/settings.h"

namespace oskelo::pirodaxe {
namespace {

constexpr Duration kWirelessTimeout = 500ms;
constexpr Duration kSettingsGetTimeout = 600ms;
constexpr Duration kSettingsSetTimeout = 700ms;
constexpr Duration kHeartbeatTimeout = 800ms;
constexpr unsigned kHeartbeatTries = 2;

// One unretried request whose reply must answer the same command with status 0 and carry at
// least `min_payload` bytes; anything else is "e" (a busy device included).
Result<Bytes> request_once(std::uint16_t command, ByteView payload, Duration timeout, std::size_t min_payload) {
  hub_init_once();
  OSK_TRY(HubReply reply, hub_request(command, payload, timeout, kHubQueueMargin));
  if (reply.command != command || reply.status != kHubStatusOk || reply.payload.size() < min_payload) return err_e();
  return std::move(reply.payload);
}

}  // namespace

Result<bool> hub_get_wireless_enabled() {
  OSK_TRY(Bytes p, request_once(HUB_CMD_WIRELESS_ENABLED, {}, kWirelessTimeout, 1));
  return p[0] != 0;
}

Result<bool> hub_set_wireless_enabled(bool enabled) {
  const std::uint8_t payload[] = {static_cast<std::uint8_t>(enabled ? 1 : 0)};
  // The answer is what the device reports, which may differ from what was asked for.
  OSK_TRY(Bytes p, request_once(HUB_CMD_WIRELESS_ENABLED, payload, kWirelessTimeout, 1));
  return p[0] != 0;
}

Result<PirodaxeSettings> hub_get_settings() {
  OSK_TRY(Bytes p, request_once(HUB_CMD_SETTINGS_GET, {}, kSettingsGetTimeout, 7));
  return decode_settings_block(p);
}

Result<PirodaxeSettings> hub_set_settings(const PirodaxeSettingsChange& change) {
  const Bytes payload = encode_settings_change(change);
  if (payload[0] == 0) return hub_get_settings();
  // The reply to the change carries the settings after it; no second read.
  OSK_TRY(Bytes p, request_once(HUB_CMD_SETTINGS_SET, payload, kSettingsSetTimeout, 7));
  return decode_settings_block(p);
}

Result<HeartbeatStatus> hub_notify_heartbeat() {
  hub_init_once();
  OSK_TRY(HubAnswer a, hub_request_retry(HUB_CMD_HEARTBEAT, {}, kHeartbeatTimeout, kHeartbeatTries));
  if (a.status != kHubStatusOk) return err_e();
  return decode_heartbeat(a.payload);
}

}  // namespace oskelo::pirodaxe
