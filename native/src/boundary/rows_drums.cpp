// The drum machine's operations: live control over the hub link and its USB-storage jobs.
// Each row reads its arguments in order and calls the operation only when all reads passed,
// so a request that fails in its arguments never starts the hub.
#include <optional>
#include <string>
#include <vector>

#include "base/hex.h"
#include "base/text.h"
#include "boundary/rows.h"
#include "drums/drum_jobs.h"
#include "drums/drum_ops.h"
#include "drums/drum_storage.h"

namespace oskelo::rows {
namespace {

// The set branch of operations 51 and 55: a non-negative integer whose low byte is 1.
bool is_set_op(const OpArgs& args, std::string_view key) { return loose_u8(args, key) == std::uint8_t{1}; }

struct StorageJobs {
  std::vector<SongJob> songs;
  std::vector<KitJob> kits;
};

// "songs" then "kits"; an absent key is an empty list, a present one must read whole.
Result<StorageJobs> read_storage_jobs(const OpArgs& args) {
  StorageJobs jobs;
  if (const Json* songs = arg_find(args, "songs")) {
    auto read = song_job_from_json(*songs);
    if (!read) return Error::wrap("invalid songs: " + read.error().message, read.error());
    jobs.songs = std::move(read).value();
  }
  if (const Json* kits = arg_find(args, "kits")) {
    auto read = kit_job_from_json(*kits);
    if (!read) return Error::wrap("invalid kits: " + read.error().message, read.error());
    jobs.kits = std::move(read).value();
  }
  return jobs;
}

}  // namespace

ReplyText drum_get_capabilities(const OpArgs&) { return write_drum_capabilities_reply(drums::drum_get_capabilities()); }
ReplyText drum_get_state(const OpArgs&) { return write_drum_state_reply(drums::drum_get_state()); }

ReplyText drum_transport(const OpArgs& args) {
  OSK_ARG(const std::uint8_t code, arg_u8(args, "code"));
  return write_drum_state_reply(drums::drum_transport(code));
}

ReplyText drum_action(const OpArgs& args) {
  OSK_ARG(const std::uint8_t action, arg_u8(args, "action"));
  return write_drum_state_reply(drums::drum_action(action, loose_u8(args, "value")));
}

ReplyText drum_select(const OpArgs& args) {
  const drums::SelectFields fields{
      .song = loose_u16(args, "song"),
      .kit = loose_u16(args, "kit"),
      .part = loose_u8(args, "part"),
      .fill = loose_u8(args, "fill"),
      .mute = loose_bool(args, "mute"),
      .bpmX100 = loose_u16(args, "bpmX100"),
  };
  return write_drum_state_reply(drums::drum_select(fields));
}

ReplyText drum_set_clock(const OpArgs& args) {
  OSK_ARG(const std::uint8_t source, arg_u8(args, "source"));
  OSK_ARG(const std::uint8_t out_mode, arg_u8(args, "outMode"));
  const std::optional<std::uint16_t> bpm_x100 = loose_u16(args, "bpmX100");
  if (!bpm_x100) return op_reply_error("Missing field 'bpmX100'");
  const std::optional<std::uint8_t> beats = loose_u8(args, "beats");
  const std::optional<std::uint8_t> beat_unit = loose_u8(args, "beatUnit");
  // The time signature goes to the device only as a whole.
  std::optional<std::pair<std::uint8_t, std::uint8_t>> metre;
  if (beats && beat_unit) metre.emplace(*beats, *beat_unit);
  return write_drum_state_reply(drums::drum_set_clock(source, out_mode, *bpm_x100, metre));
}

ReplyText drum_edit_note(const OpArgs& args) {
  OSK_ARG(const std::uint8_t op, arg_u8(args, "op"));
  OSK_ARG(const std::uint8_t section, arg_u8(args, "section"));
  const std::uint32_t tick = loose_u32(args, "tick").value_or(0);
  const std::uint8_t note = loose_u8(args, "note").value_or(0);
  const std::uint8_t velocity = loose_u8(args, "velocity").value_or(0);
  return write_drum_state_reply(drums::drum_edit_note(op, section, tick, note, velocity));
}

ReplyText drum_read_pattern_events(const OpArgs& args) {
  OSK_ARG(const std::uint8_t section, arg_u8(args, "section"));
  if (loose_bool(args, "all") == true) return write_pattern_events_reply(drums::drum_read_pattern_all(section));
  const std::uint16_t start = loose_u16(args, "start").value_or(0);
  const std::uint8_t max = loose_u8(args, "max").value_or(8);
  return write_pattern_events_reply(drums::drum_read_pattern_page(section, start, max));
}

ReplyText drum_section_command(const OpArgs& args) {
  OSK_ARG(const std::uint8_t section, arg_u8(args, "section"));
  if (!is_set_op(args, "op")) return write_section_reply(drums::drum_get_section(section));
  const std::uint8_t flags = loose_u8(args, "flags").value_or(0);
  const std::optional<std::uint32_t> length_ticks = loose_u32(args, "lengthTicks");
  if (!length_ticks) return op_reply_error("Missing field 'lengthTicks'");
  return write_section_reply(drums::drum_set_section(section, flags, *length_ticks));
}

ReplyText drum_get_slot_name(const OpArgs& args) {
  OSK_ARG(const std::uint8_t kind, arg_u8(args, "kind"));
  const std::optional<std::uint16_t> slot = loose_u16(args, "slot");
  if (!slot) return op_reply_error("Missing field 'slot'");
  return write_slot_name_reply(drums::drum_get_slot_name(kind, *slot));
}

ReplyText drum_read_kit_records(const OpArgs& args) {
  const std::uint16_t start = loose_u16(args, "start").value_or(0);
  const std::uint8_t max = loose_u8(args, "max").value_or(8);
  return write_kit_records_reply(drums::drum_read_kit_records(start, max));
}

ReplyText drum_get_arrangement(const OpArgs& args) {
  const std::uint8_t part_index = loose_u8(args, "partIndex").value_or(0);
  const std::uint8_t transition_start = loose_u8(args, "transitionStart").value_or(0);
  const std::uint8_t transition_count = loose_u8(args, "transitionCount").value_or(16);
  return write_arrangement_reply(drums::drum_get_arrangement(part_index, transition_start, transition_count));
}

ReplyText drum_song_command(const OpArgs& args) {
  if (!is_set_op(args, "op")) return write_song_status_reply(drums::drum_get_song());
  const std::uint8_t flags = loose_u8(args, "flags").value_or(0);
  const std::uint16_t bpm_x100 = loose_u16(args, "bpmX100").value_or(0);
  const std::uint8_t beats = loose_u8(args, "beats").value_or(0);
  const std::uint8_t beat_unit = loose_u8(args, "beatUnit").value_or(0);
  const std::optional<std::uint16_t> kit_slot = loose_u16(args, "kitSlot");
  return write_song_status_reply(drums::drum_song_command(flags, bpm_x100, beats, beat_unit, kit_slot));
}

ReplyText drum_usb_storage_request(const OpArgs& args) {
  OSK_ARG(const std::uint8_t action, arg_u8(args, "action"));
  return write_storage_mode_reply(drums::drum_usb_storage_request(action));
}

ReplyText drum_pattern_transfer(const OpArgs& args) {
  const std::optional<std::uint8_t> sub = loose_u8(args, "sub");
  if (sub == std::uint8_t{1}) {
    OSK_ARG(const std::uint8_t section, arg_u8(args, "section"));
    OSK_ARG(const std::string data_hex, arg_string(args, "dataHex"));
    auto bytes = decode_hex(trim_unicode_white_space(data_hex));
    if (!bytes) return op_reply_error("Invalid dataHex: " + bytes.error().message);
    return write_pattern_transfer_reply(drums::drum_upload_pattern_data(section, *bytes));
  }
  if (sub == std::uint8_t{2}) return write_pattern_transfer_reply(drums::drum_pattern_xfer_abort());
  return write_pattern_transfer_reply(drums::drum_pattern_xfer_status());
}

ReplyText drum_write_songs_kits(const OpArgs& args) {
  OSK_ARG(const StorageJobs jobs, read_storage_jobs(args));
  return write_storage_reply(drums::drum_write_songs_kits(jobs.songs, jobs.kits));
}

ReplyText drum_write_index(const OpArgs& args) {
  OSK_ARG(const StorageJobs jobs, read_storage_jobs(args));
  return write_storage_reply(drums::drum_write_index(jobs.songs, jobs.kits));
}

}  // namespace oskelo::rows
