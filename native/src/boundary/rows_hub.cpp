// Presets, settings, wireless switch, heartbeat and runtime snapshot: operations over the hub.
#include <optional>
#include <string>

#include "boundary/hub_option.h"
#include "boundary/rows.h"
#include "pirodaxe/presets.h"
#include "pirodaxe/settings.h"
#include "pirodaxe/runtime.h"

namespace oskelo::rows {

namespace px = oskelo::pirodaxe;

ReplyText get_preset_names(const OpArgs&) {
  return write_record_reply(px::hub_get_preset_names(hub_option_flag), px::preset_names_to_json);
}

ReplyText read_preset(const OpArgs& args) {
  OSK_ARG(const std::uint8_t s, arg_u8(args, "s"));
  return write_record_reply(px::hub_read_preset(s, hub_option_flag), px::preset_to_json);
}

ReplyText apply_preset(const OpArgs& args) {
  OSK_ARG(const std::uint8_t s, arg_u8(args, "s"));
  const Json* p = arg_find(args, "p");
  if (p == nullptr) return op_reply_error("E_4004");
  auto preset = px::preset_data_from_json(*p);
  if (!preset) return op_reply_error("Invalid preset: " + preset.error().message);
  const bool as_active = loose_bool(args, "a").value_or(false);
  return write_message_reply(px::hub_apply_preset(s, *preset, as_active, hub_option_flag), "Preset applied");
}

ReplyText save_preset(const OpArgs& args) {
  OSK_ARG(const std::uint8_t s, arg_u8(args, "s"));
  return write_message_reply(px::hub_save_preset(s), "Preset saved");
}

namespace {
Json enabled_json(bool enabled) { return Json{{"enabled", enabled}}; }
}  // namespace

ReplyText get_wireless_enabled(const OpArgs&) {
  return write_record_reply(px::hub_get_wireless_enabled(), enabled_json);
}

ReplyText set_wireless_enabled(const OpArgs& args) {
  OSK_ARG(const std::uint8_t e, arg_u8(args, "e"));
  const bool enabled = e != 0;
  return write_record_reply(px::hub_set_wireless_enabled(enabled), enabled_json);
}

ReplyText get_pirodaxe_settings(const OpArgs&) {
  return write_record_reply(px::hub_get_settings(), px::settings_to_json);
}

ReplyText set_pirodaxe_settings(const OpArgs& args) {
  OSK_ARG(const std::optional<bool> wireless, arg_opt_bool(args, "wirelessEnabled"));
  OSK_ARG(const std::optional<bool> loopback, arg_opt_bool(args, "loopbackEnabled"));
  OSK_ARG(const std::optional<std::int32_t> input_gain_db, arg_opt_i32(args, "inputGainDb"));
  OSK_ARG(const std::optional<std::int32_t> usb_volume, arg_opt_i32(args, "usbVolume"));
  OSK_ARG(const std::optional<std::int32_t> bt_volume, arg_opt_i32(args, "btVolume"));
  OSK_ARG(const std::optional<std::int32_t> midi_channel, arg_opt_i32(args, "midiChannel"));
  const px::PirodaxeSettingsChange change{wireless, loopback, input_gain_db, usb_volume, bt_volume, midi_channel};
  return write_record_reply(px::hub_set_settings(change), px::settings_to_json);
}

ReplyText pirodaxe_notify_heartbeat(const OpArgs&) {
  return write_record_reply(px::hub_notify_heartbeat(), px::heartbeat_to_json);
}

ReplyText read_pirodaxe_runtime_snapshot(const OpArgs&) {
  return write_record_reply(px::hub_runtime_snapshot_op(), px::runtime_snapshot_to_json);
}

}  // namespace oskelo::rows
