// Presets, settings, wireless switch, heartbeat and runtime snapshot: operations over the hub.
#include <optional>
#include <string>

#include "ops/ops.h"

namespace oskelo::ops {

ReplyText get_preset_names(const OpArgs&) {
  return not_served();  // hub_get_preset_names
}

ReplyText read_preset(const OpArgs& args) {
  OSK_ARG(const std::uint8_t s, arg_u8(args, "s"));
  (void)s;
  return not_served();  // hub_read_preset
}

ReplyText apply_preset(const OpArgs& args) {
  OSK_ARG(const std::uint8_t s, arg_u8(args, "s"));
  const Json* p = arg_find(args, "p");
  if (p == nullptr) return op_reply_error("E_4004");
  // The preset reader ("Invalid preset: " + its message) comes with the hub link.
  const bool as_active = loose_bool(args, "a").value_or(false);
  (void)s, (void)as_active;
  return not_served();  // hub_apply_preset
}

ReplyText save_preset(const OpArgs& args) {
  OSK_ARG(const std::uint8_t s, arg_u8(args, "s"));
  (void)s;
  return not_served();  // hub_save_preset
}

ReplyText get_wireless_enabled(const OpArgs&) {
  return not_served();  // hub_get_wireless_enabled
}

ReplyText set_wireless_enabled(const OpArgs& args) {
  OSK_ARG(const std::uint8_t e, arg_u8(args, "e"));
  const bool enabled = e != 0;
  (void)enabled;
  return not_served();  // hub_set_wireless_enabled
}

ReplyText get_pirodaxe_settings(const OpArgs&) {
  return not_served();  // hub_get_settings
}

ReplyText set_pirodaxe_settings(const OpArgs& args) {
  OSK_ARG(const std::optional<bool> wireless, arg_opt_bool(args, "wirelessEnabled"));
  OSK_ARG(const std::optional<bool> loopback, arg_opt_bool(args, "loopbackEnabled"));
  OSK_ARG(const std::optional<std::int32_t> input_gain_db, arg_opt_i32(args, "inputGainDb"));
  OSK_ARG(const std::optional<std::int32_t> usb_volume, arg_opt_i32(args, "usbVolume"));
  OSK_ARG(const std::optional<std::int32_t> bt_volume, arg_opt_i32(args, "btVolume"));
  OSK_ARG(const std::optional<std::int32_t> midi_channel, arg_opt_i32(args, "midiChannel"));
  (void)wireless, (void)loopback, (void)input_gain_db, (void)usb_volume, (void)bt_volume, (void)midi_channel;
  return not_served();  // hub_set_settings
}

ReplyText pirodaxe_notify_heartbeat(const OpArgs&) {
  return not_served();  // hub_notify_heartbeat
}

ReplyText read_pirodaxe_runtime_snapshot(const OpArgs&) {
  return not_served();  // hub_runtime_snapshot_op
}

}  // namespace oskelo::ops
