// AMP and IR slot operations and the version query: the rows served over the hub link or the
// DFU-family link (and its loader on USB), chosen by kind key or by the device list.
#include <cstdint>
#include <optional>
#include <string>

#include "base/hex.h"
#include "base/text.h"
#include "boundary/rows.h"
#include "boundary/slot_records.h"
#include "dfu_family/dfu_family_usb.h"
#include "dfu_family/presence.h"
#include "dfu_family/queries.h"
#include "dfu_family/slots.h"
#include "dfu_family/version_records.h"
#include "discovery/routing.h"
#include "pirodaxe/slot_ops.h"

namespace oskelo::rows {

namespace px = oskelo::pirodaxe;

namespace {

// Colour value of operations 6 and 11: red + green*256 + blue*65536.
std::uint32_t color_value(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}

// "h" of operations 31 and 32: trimmed, then hexadecimal; any failure is the row's own code.
Result<std::vector<std::uint8_t>> slot_payload(const std::string& hex_text, const char* code) {
  auto bytes = decode_hex(trim_unicode_white_space(hex_text));
  if (!bytes) return Error(code);
  return bytes;
}

}  // namespace

ReplyText get_slots(const OpArgs& args) {
  if (use_hub_path(args)) return write_amp_slot_list_reply(px::hub_get_amp_slots());
  return write_amp_slot_list_reply(dfu_family::dfu_family_get_amp_slots());
}

ReplyText select_amp_slot(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  if (use_hub_path(args)) return write_amp_slot_list_reply(px::hub_select_amp_slot(s));
  return write_amp_slot_list_reply(dfu_family::dfu_family_select_amp_slot(s));
}

ReplyText set_amp_slot_color(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  OSK_ARG(const std::uint8_t r, arg_u8(args, "r"));
  OSK_ARG(const std::uint8_t g, arg_u8(args, "g"));
  OSK_ARG(const std::uint8_t b, arg_u8(args, "b"));
  if (use_hub_path(args)) return op_reply_error("E_4006");
  return write_amp_slot_list_reply(dfu_family::dfu_family_set_amp_slot_color(s, color_value(r, g, b)));
}

ReplyText upload_amp_slot_file(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  OSK_ARG(const std::string path, arg_string(args, "p"));
  OSK_ARG(const std::optional<std::string> name, arg_opt_string(args, "n"));
  if (use_hub_path(args)) return write_amp_slot_list_reply(px::hub_upload_amp_slot_file(s, path, name));
  return write_amp_slot_list_reply(dfu_family::dfu_family_upload_amp_slot_file(s, path, name));
}

ReplyText get_ir_slots(const OpArgs& args) {
  if (use_hub_path(args)) return write_ir_slot_list_reply(px::hub_get_ir_slots());
  return write_ir_slot_list_reply(dfu_family::dfu_family_get_ir_slots());
}

ReplyText select_ir_slot(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  if (use_hub_path(args)) return write_ir_slot_list_reply(px::hub_select_ir_slot(s));
  return write_ir_slot_list_reply(dfu_family::dfu_family_select_ir_slot(s));
}

ReplyText set_ir_slot_color(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  OSK_ARG(const std::uint8_t r, arg_u8(args, "r"));
  OSK_ARG(const std::uint8_t g, arg_u8(args, "g"));
  OSK_ARG(const std::uint8_t b, arg_u8(args, "b"));
  if (use_hub_path(args)) return op_reply_error("E_4010");
  return write_ir_slot_list_reply(dfu_family::dfu_family_set_ir_slot_color(s, color_value(r, g, b)));
}

ReplyText import_ir_wav(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  OSK_ARG(const std::string path, arg_string(args, "p"));
  OSK_ARG(const std::optional<std::string> name, arg_opt_string(args, "n"));
  if (use_hub_path(args)) return write_ir_slot_list_reply(px::hub_import_ir_wav(s, path, name));
  return write_ir_slot_list_reply(dfu_family::dfu_family_import_ir_wav(s, path, name));
}

ReplyText read_amp_slot_data(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  return write_slot_data_reply(px::hub_read_amp_slot_sealed(s));
}

ReplyText read_ir_slot_data(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  return write_slot_data_reply(px::hub_read_ir_slot(s));
}

ReplyText write_amp_slot_data(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  OSK_ARG(const std::string h, arg_string(args, "h"));
  OSK_ARG(const std::optional<std::string> name, arg_opt_string(args, "n"));
  OSK_ARG(const std::vector<std::uint8_t> payload, slot_payload(h, "E_4002"));
  return write_amp_slot_list_reply(px::hub_write_amp_slot(s, payload, name));
}

ReplyText write_ir_slot_data(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  OSK_ARG(const std::string h, arg_string(args, "h"));
  OSK_ARG(const std::optional<std::string> name, arg_opt_string(args, "n"));
  OSK_ARG(const std::vector<std::uint8_t> payload, slot_payload(h, "E_4003"));
  return write_ir_slot_list_reply(px::hub_write_ir_slot(s, payload, name));
}

ReplyText restore_amp_slot(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  if (use_hub_path(args)) return op_reply_error("E_4011");
  return write_amp_slot_list_reply(dfu_family::dfu_family_restore_amp_slot(s));
}

ReplyText restore_ir_slot(const OpArgs& args) {
  OSK_ARG(const std::uint32_t s, arg_slot(args));
  if (use_hub_path(args)) return op_reply_error("E_4011");
  return write_ir_slot_list_reply(dfu_family::dfu_family_restore_ir_slot(s));
}

ReplyText query_version_info(const OpArgs& args) {
  if (use_hub_path(args)) return op_reply_error("Pedal version query is not supported on this device");
  return write_version_info_reply(oskelo::query_version_info(VersionQueries{
      [] { return Result<std::uint8_t>(list_dfu_family_midi_devices()); },
      dfu_family::query_dfu_family_runtime_version,
      open_dfu_family_dfu_device,
      dfu_family::query_dfu_family_dfu_info,
  }));
}

}  // namespace oskelo::rows
