// The KT730 controller's operations: device, presets, controls, templates and loader flashing.
#include <optional>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "boundary/rows.h"
#include "kt730/flash_update.h"
#include "kt730/link.h"
#include "kt730/loader_image.h"
#include "kt730/operations.h"
#include "kt730/templates.h"

namespace oskelo::rows {
namespace {

namespace k = kt730;

const k::Requester& link() { return k::link_requester(); }

ReplyText reply(const Result<Json>& r) { return op_reply_from_result(r); }

// The control assignment under "fields"; its failure ends the row before anything is sent.
#define OSK_FIELDS(decl) OSK_ARG(decl, k::assignment_fields_from_json(args))

// Operations 92 and 94: preset, slot, valueIndex, then the required template body.
ReplyText set_template_row(const OpArgs& args, const k::TemplateKind& kind) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t slot, arg_u8(args, "slot"));
  OSK_ARG(const std::uint8_t value_index, arg_u8(args, "valueIndex"));
  const Json* body = arg_find(args, "body");
  if (body == nullptr) return op_reply_error("Missing field 'body'");
  auto bytes = read_json_byte_array(*body);
  if (!bytes) return op_reply_error("Invalid 'body': " + bytes.error().message);
  return reply(k::kt730_set_template(link(), kind, preset, slot, *bytes, value_index));
}

ReplyText get_template_row(const OpArgs& args, const k::TemplateKind& kind) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t slot, arg_u8(args, "slot"));
  return reply(k::kt730_get_template(link(), kind, preset, slot));
}

}  // namespace

ReplyText kt730_identify(const OpArgs&) { return reply(k::kt730_identify(link())); }
ReplyText kt730_get_info(const OpArgs&) { return reply(k::kt730_get_info(link())); }
ReplyText kt730_get_state(const OpArgs&) { return reply(k::kt730_get_state(link())); }

ReplyText kt730_get_preset_status(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  return reply(k::kt730_get_preset_status(link(), preset));
}

ReplyText kt730_get_preset_label(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  return reply(k::kt730_get_preset_label(link(), preset));
}

ReplyText kt730_set_preset_label(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::string label, arg_string(args, "label"));
  return reply(k::kt730_set_preset_label(link(), preset, label));
}

ReplyText kt730_save_preset(const OpArgs& args) {
  // Anything but a signed 64-bit integer is "no preset": the device saves its active one.
  return reply(k::kt730_save_preset(link(), loose_i64(args, "preset")));
}

ReplyText kt730_load_preset(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  return reply(k::kt730_load_preset(link(), preset));
}

ReplyText kt730_factory_reset(const OpArgs&) { return reply(k::kt730_factory_reset(link())); }
ReplyText kt730_reset(const OpArgs&) { return op_reply_ok(k::kt730_reset(link())); }
ReplyText kt730_edit_on(const OpArgs&) { return reply(k::kt730_edit_on(link())); }
ReplyText kt730_edit_off(const OpArgs&) { return reply(k::kt730_edit_off(link())); }

ReplyText kt730_get_encoder(const OpArgs& args) {
  OSK_ARG(const std::uint8_t encoder, arg_u8(args, "encoder"));
  return reply(k::kt730_get_encoder(link(), encoder));
}

ReplyText kt730_set_encoder(const OpArgs& args) {
  OSK_ARG(const std::uint8_t encoder, arg_u8(args, "encoder"));
  OSK_FIELDS(const k::AssignmentFields fields);
  return reply(k::kt730_set_encoder(link(), encoder, fields));
}

ReplyText kt730_get_control(const OpArgs& args) {
  OSK_ARG(const std::uint8_t event, arg_u8(args, "event"));
  OSK_ARG(const std::uint8_t control, arg_u8(args, "control"));
  return reply(k::kt730_get_control(link(), event, control));
}

ReplyText kt730_set_control(const OpArgs& args) {
  OSK_ARG(const std::uint8_t event, arg_u8(args, "event"));
  OSK_ARG(const std::uint8_t control, arg_u8(args, "control"));
  OSK_FIELDS(const k::AssignmentFields fields);
  return reply(k::kt730_set_control(link(), event, control, fields));
}

ReplyText kt730_get_pedal(const OpArgs&) { return reply(k::kt730_get_pedal(link())); }

ReplyText kt730_set_pedal(const OpArgs& args) {
  OSK_FIELDS(const k::AssignmentFields fields);
  return reply(k::kt730_set_pedal(link(), fields));
}

ReplyText kt730_get_p_enc(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t encoder, arg_u8(args, "encoder"));
  return reply(k::kt730_get_preset_encoder(link(), preset, encoder));
}

ReplyText kt730_set_p_enc(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t encoder, arg_u8(args, "encoder"));
  OSK_FIELDS(const k::AssignmentFields fields);
  return reply(k::kt730_set_preset_encoder(link(), preset, encoder, fields));
}

ReplyText kt730_get_p_ges(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t event, arg_u8(args, "event"));
  OSK_ARG(const std::uint8_t control, arg_u8(args, "control"));
  return reply(k::kt730_get_preset_control(link(), preset, event, control));
}

ReplyText kt730_set_p_ges(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t event, arg_u8(args, "event"));
  OSK_ARG(const std::uint8_t control, arg_u8(args, "control"));
  OSK_FIELDS(const k::AssignmentFields fields);
  return reply(k::kt730_set_preset_control(link(), preset, event, control, fields));
}

ReplyText kt730_get_p_pedal(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  return reply(k::kt730_get_preset_pedal(link(), preset));
}

ReplyText kt730_set_p_pedal(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_FIELDS(const k::AssignmentFields fields);
  return reply(k::kt730_set_preset_pedal(link(), preset, fields));
}

ReplyText kt730_get_preset_mode(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  return reply(k::kt730_get_preset_mode(link(), preset));
}

ReplyText kt730_set_preset_mode(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t mode, arg_u8(args, "mode"));
  OSK_ARG(const std::uint8_t mask, arg_u8(args, "mask"));
  return reply(k::kt730_set_preset_mode(link(), preset, mode, mask));
}

ReplyText kt730_get_play(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t action, arg_u8(args, "action"));
  OSK_ARG(const std::uint8_t encoder, arg_u8(args, "encoder"));
  return reply(k::kt730_get_action_label(link(), preset, action, encoder));
}

ReplyText kt730_set_play(const OpArgs& args) {
  OSK_ARG(const std::uint8_t preset, arg_u8(args, "preset"));
  OSK_ARG(const std::uint8_t action, arg_u8(args, "action"));
  OSK_ARG(const std::uint8_t encoder, arg_u8(args, "encoder"));
  OSK_ARG(const std::string label, arg_string(args, "label"));
  return reply(k::kt730_set_action_label(link(), preset, action, encoder, label));
}

ReplyText kt730_inject_event(const OpArgs& args) {
  OSK_ARG(const std::uint8_t event, arg_u8(args, "event"));
  OSK_ARG(const std::uint8_t control, arg_u8(args, "control"));
  OSK_ARG(const std::uint8_t repeat, arg_u8(args, "repeat"));
  return reply(k::kt730_inject_event(link(), event, control, repeat));
}

ReplyText kt730_send_command(const OpArgs& args) {
  OSK_ARG(const std::uint8_t command, arg_u8(args, "command"));
  return reply(k::kt730_send_command(link(), command));
}

ReplyText kt730_get_sx(const OpArgs& args) { return get_template_row(args, k::kSysexTemplate); }
ReplyText kt730_set_sx(const OpArgs& args) { return set_template_row(args, k::kSysexTemplate); }
ReplyText kt730_get_cx(const OpArgs& args) { return get_template_row(args, k::kCustomTemplate); }
ReplyText kt730_set_cx(const OpArgs& args) { return set_template_row(args, k::kCustomTemplate); }
ReplyText kt730_detach(const OpArgs&) { return op_reply_ok(k::kt730_detach(link())); }

ReplyText kt730_flash_firmware(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  OSK_ARG(const std::optional<bool> raw_image, arg_opt_bool(args, "rawImage"));
  OSK_ARG(const std::optional<bool> detach, arg_opt_bool(args, "detach"));
  OSK_ARG(const std::optional<bool> verify, arg_opt_bool(args, "verify"));
  OSK_ARG(const std::optional<bool> run_app, arg_opt_bool(args, "runApp"));
  const k::FlashOptions options{raw_image.value_or(false), detach.value_or(true), verify.value_or(true),
                                run_app.value_or(true)};
  return reply(k::kt730_flash_update(link(), path, options, k::kt730_loader_path()));
}

#undef OSK_FIELDS

}  // namespace oskelo::rows
