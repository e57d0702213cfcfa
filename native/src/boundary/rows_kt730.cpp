// The KT730 controller's operations: device, presets, controls, templates and loader flashing.
#include <optional>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "boundary/rows.h"

namespace oskelo::rows {
namespace {

// Rows that read a few bytes and then hand them to the controller's handler.
template <std::size_t N>
ReplyText bytes_row(const OpArgs& args, const std::array<const char*, N>& keys) {
  for (const char* key : keys) {
    OSK_ARG(const std::uint8_t value, arg_u8(args, key));
    (void)value;
  }
  return not_served();
}

// Rows that read a few bytes and then the control assignment under "fields".
template <std::size_t N>
ReplyText assignment_row(const OpArgs& args, const std::array<const char*, N>& keys) {
  // The assignment reader comes with the controller's protocol; until then the row ends after
  // the leading bytes are read.
  return bytes_row(args, keys);
}

// Operations 92 and 94: preset, slot, valueIndex, then the required template body.
ReplyText set_template_row(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t slot, arg_u8(args, "slot"));
  OSK_ARG(const std::uint8_t value_index, arg_u8(args, "valueIndex"));
  const Json* body = arg_find(args, "body");
  if (body == nullptr) return op_reply_error("Missing field 'body'");
  auto bytes = read_json_byte_array(*body);
  if (!bytes) return op_reply_error("Invalid 'body': " + bytes.error().message);
  (void)preset, (void)slot, (void)value_index;
  return not_served();
}

using Keys0 = std::array<const char*, 0>;

}  // namespace

ReplyText kt730_identify(const OpArgs&) { return not_served(); }
ReplyText kt730_get_info(const OpArgs&) { return not_served(); }
ReplyText kt730_get_state(const OpArgs&) { return not_served(); }
ReplyText kt730_get_preset_status(const OpArgs& args) { return bytes_row(args, std::array{"preset"}); }
ReplyText kt730_get_preset_label(const OpArgs& args) { return bytes_row(args, std::array{"preset"}); }

ReplyText kt730_set_preset_label(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::string label, arg_string(args, "label"));
  (void)preset, (void)label;
  return not_served();
}

ReplyText kt730_save_preset(const OpArgs& args) {
  // Anything but a signed 64-bit integer is "no preset"; the controller's handler decides.
  const std::optional<std::int64_t> preset = loose_i64(args, "preset");
  (void)preset;
  return not_served();
}

ReplyText kt730_load_preset(const OpArgs& args) { return bytes_row(args, std::array{"preset"}); }
ReplyText kt730_factory_reset(const OpArgs&) { return not_served(); }
ReplyText kt730_reset(const OpArgs&) { return not_served(); }
ReplyText kt730_edit_on(const OpArgs&) { return not_served(); }
ReplyText kt730_edit_off(const OpArgs&) { return not_served(); }
ReplyText kt730_get_encoder(const OpArgs& args) { return bytes_row(args, std::array{"encoder"}); }
ReplyText kt730_set_encoder(const OpArgs& args) { return assignment_row(args, std::array{"encoder"}); }
ReplyText kt730_get_control(const OpArgs& args) { return bytes_row(args, std::array{"event", "control"}); }
ReplyText kt730_set_control(const OpArgs& args) { return assignment_row(args, std::array{"event", "control"}); }
ReplyText kt730_get_pedal(const OpArgs&) { return not_served(); }
ReplyText kt730_set_pedal(const OpArgs& args) { return assignment_row(args, Keys0{}); }
ReplyText kt730_get_p_enc(const OpArgs& args) { return bytes_row(args, std::array{"preset", "encoder"}); }
ReplyText kt730_set_p_enc(const OpArgs& args) { return assignment_row(args, std::array{"preset", "encoder"}); }
ReplyText kt730_get_p_ges(const OpArgs& args) {
  return bytes_row(args, std::array{"preset", "event", "control"});
}
ReplyText kt730_set_p_ges(const OpArgs& args) {
  return assignment_row(args, std::array{"preset", "event", "control"});
}
ReplyText kt730_get_p_pedal(const OpArgs& args) { return bytes_row(args, std::array{"preset"}); }
ReplyText kt730_set_p_pedal(const OpArgs& args) { return assignment_row(args, std::array{"preset"}); }
ReplyText kt730_get_preset_mode(const OpArgs& args) { return bytes_row(args, std::array{"preset"}); }
ReplyText kt730_set_preset_mode(const OpArgs& args) {
  return bytes_row(args, std::array{"preset", "mode", "mask"});
}
ReplyText kt730_get_play(const OpArgs& args) { return bytes_row(args, std::array{"preset", "action", "encoder"}); }

ReplyText kt730_set_play(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t action, arg_u8(args, "action"));
  OSK_ARG(const std::uint8_t encoder, arg_u8(args, "encoder"));
  OSK_ARG(const std::string label, arg_string(args, "label"));
  (void)preset, (void)action, (void)encoder, (void)label;
  return not_served();
}

ReplyText kt730_inject_event(const OpArgs& args) {
  return bytes_row(args, std::array{"event", "control", "repeat"});
}
ReplyText kt730_send_command(const OpArgs& args) { return bytes_row(args, std::array{"command"}); }
ReplyText kt730_get_sx(const OpArgs& args) { return bytes_row(args, std::array{"preset", "slot"}); }
ReplyText kt730_set_sx(const OpArgs& args) { return set_template_row(args); }
ReplyText kt730_get_cx(const OpArgs& args) { return bytes_row(args, std::array{"preset", "slot"}); }
ReplyText kt730_set_cx(const OpArgs& args) { return set_template_row(args); }
ReplyText kt730_detach(const OpArgs&) { return not_served(); }

ReplyText kt730_flash_firmware(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  OSK_ARG(const std::optional<bool> raw_image, arg_opt_bool(args, "rawImage"));
  OSK_ARG(const std::optional<bool> detach, arg_opt_bool(args, "detach"));
  OSK_ARG(const std::optional<bool> verify, arg_opt_bool(args, "verify"));
  OSK_ARG(const std::optional<bool> run_app, arg_opt_bool(args, "runApp"));
  const bool flags[] = {raw_image.value_or(false), detach.value_or(true), verify.value_or(true),
                        run_app.value_or(true)};
  (void)path, (void)flags;
  return not_served();  // kt730_flash_update
}

}  // namespace oskelo::rows
