// The drum machine's live operations over the hub link.
#include "drums/drum_ops.h"

#include <algorithm>

#include "drums/drum_request.h"
#include "base/bytes.h"
#include "base/crc.h"

namespace oskelo::drums {
namespace {

// One exchange whose reply must have status 0 and read as the record.
template <class Record>
Result<Record> exchange_for(const DrumCommand& command, ByteView payload,
                            Result<Record> (*parse)(ByteView)) {
  OSK_TRY(const Bytes reply, drum_exchange_ok(command, payload));
  return parse(reply);
}

Result<DrumState> state_after(const DrumCommand& command, ByteView payload) {
  return exchange_for<DrumState>(command, payload, parse_state);
}

// After the device refused a transfer: one short abort whose outcome does not matter.
void abort_refused_transfer() {
  const DrumCommand& c = DRUM_CMD_PATTERN_XFER_ABORT_AFTER_REFUSAL;
  (void)drum_request_retry(c.id, {}, c.timeout, c.tries);
}

}  // namespace

Result<DrumCapabilities> drum_get_capabilities() {
  return exchange_for<DrumCapabilities>(DRUM_CMD_CAPABILITIES, {}, parse_capabilities);
}

Result<DrumState> drum_get_state() { return state_after(DRUM_CMD_STATE, {}); }

Result<DrumState> drum_transport(std::uint8_t code) {
  const Bytes payload{code};
  return state_after(DRUM_CMD_TRANSPORT, payload);
}

Result<DrumState> drum_action(std::uint8_t action, std::optional<std::uint8_t> value) {
  Bytes payload{action};
  if (value) payload.push_back(*value);
  return state_after(DRUM_CMD_ACTION, payload);
}

Result<DrumState> drum_select(const SelectFields& fields) {
  return state_after(DRUM_CMD_SELECT, select_payload(fields));
}

Result<DrumState> drum_set_clock(std::uint8_t source, std::uint8_t out_mode, std::uint16_t bpm_x100,
                                 std::optional<std::pair<std::uint8_t, std::uint8_t>> metre) {
  return state_after(DRUM_CMD_CLOCK, clock_payload(source, out_mode, bpm_x100, metre));
}

Result<DrumState> drum_edit_note(std::uint8_t op, std::uint8_t section, std::uint32_t tick, std::uint8_t note,
                                 std::uint8_t velocity) {
  OSK_TRY(const Bytes payload, note_edit_payload(op, section, tick, note, velocity));
  return state_after(DRUM_CMD_NOTE_EDIT, payload);
}

Result<PatternEventsPage> drum_read_pattern_page(std::uint8_t section, std::uint16_t start, std::uint8_t max) {
  return exchange_for<PatternEventsPage>(DRUM_CMD_PATTERN_EVENTS, pattern_events_payload(section, start, max),
                                         parse_pattern_events);
}

Result<PatternEventsPage> drum_read_pattern_all(std::uint8_t section) {
  std::optional<PatternEventsPage> all;
  std::uint16_t next = 0;  // wraps like the device's 16-bit index
  for (;;) {
    OSK_TRY(PatternEventsPage page, drum_read_pattern_page(section, next, kPatternPageEvents));
    const std::size_t count = page.events.size();
    const std::uint16_t total = page.total;
    next = static_cast<std::uint16_t>(next + count);
    if (!all) {
      all = std::move(page);
    } else {
      all->events.insert(all->events.end(), page.events.begin(), page.events.end());
    }
    // A page that brings nothing ends the read too, so a device that lost events cannot hold it.
    if (count == 0 || next >= total) break;
  }
  return std::move(*all);
}

Result<DrumSectionInfo> drum_get_section(std::uint8_t section) {
  return exchange_for<DrumSectionInfo>(DRUM_CMD_SECTION_READ, section_read_payload(section), parse_section);
}

Result<DrumSectionInfo> drum_set_section(std::uint8_t section, std::uint8_t flags, std::uint32_t length_ticks) {
  return exchange_for<DrumSectionInfo>(DRUM_CMD_SECTION_WRITE, section_write_payload(section, flags, length_ticks),
                                       parse_section);
}

Result<DrumSlotName> drum_get_slot_name(std::uint8_t kind, std::uint16_t slot) {
  return exchange_for<DrumSlotName>(DRUM_CMD_SLOT_NAME, slot_name_payload(kind, slot), parse_slot_name);
}

Result<KitRecordsPage> drum_read_kit_records(std::uint16_t start, std::uint8_t max) {
  return exchange_for<KitRecordsPage>(DRUM_CMD_KIT_RECORDS, kit_records_payload(start, max), parse_kit_records);
}

Result<DrumArrangement> drum_get_arrangement(std::uint8_t part_index, std::uint8_t transition_start,
                                             std::uint8_t transition_count) {
  return exchange_for<DrumArrangement>(DRUM_CMD_ARRANGEMENT,
                                       arrangement_payload(part_index, transition_start, transition_count),
                                       parse_arrangement);
}

Result<DrumSongStatus> drum_get_song() {
  return exchange_for<DrumSongStatus>(DRUM_CMD_SONG_READ, song_read_payload(), parse_song_status);
}

Result<DrumSongStatus> drum_song_command(std::uint8_t flags, std::uint16_t bpm_x100, std::uint8_t beats,
                                         std::uint8_t beat_unit, std::optional<std::uint16_t> kit_slot) {
  return exchange_for<DrumSongStatus>(DRUM_CMD_SONG_COMMAND,
                                      song_command_payload(flags, bpm_x100, beats, beat_unit, kit_slot),
                                      parse_song_status);
}

Result<UsbStorageStatus> drum_usb_storage_request(std::uint8_t action) {
  const Bytes payload{action};
  OSK_TRY(const DrumReply reply, drum_exchange(DRUM_CMD_USB_STORAGE, payload));
  return usb_storage_status_from_reply(reply.status, reply.payload);
}

Result<PatternTransferStatus> drum_pattern_xfer_status() {
  return exchange_for<PatternTransferStatus>(DRUM_CMD_PATTERN_XFER_STATUS, {}, parse_transfer_status);
}

Result<PatternTransferStatus> drum_pattern_xfer_abort() {
  return exchange_for<PatternTransferStatus>(DRUM_CMD_PATTERN_XFER_ABORT, {}, parse_transfer_status);
}

Result<PatternTransferStatus> drum_upload_pattern_data(std::uint8_t section, ByteView data) {
  const auto length = static_cast<std::uint32_t>(data.size());
  OSK_TRY(const PatternTransferStatus begun,
          exchange_for<PatternTransferStatus>(DRUM_CMD_PATTERN_XFER_BEGIN, xfer_begin_payload(section, length),
                                              parse_transfer_status));
  // The device must have opened this very transfer; anything else is ended before failing.
  if (begun.active == 0 || begun.section != section || begun.totalLen != length) {
    abort_refused_transfer();
    return err_e(ErrorKind::refused);
  }
  for (std::size_t offset = 0; offset < data.size(); offset += kPatternChunkBytes) {
    const ByteView chunk = data.subspan(offset, std::min(kPatternChunkBytes, data.size() - offset));
    OSK_TRY(const DrumReply reply,
            drum_exchange(DRUM_CMD_PATTERN_XFER_DATA, xfer_data_payload(static_cast<std::uint32_t>(offset), chunk)));
    if (reply.status != pirodaxe::kHubStatusOk) {
      abort_refused_transfer();
      return err_e(ErrorKind::refused);
    }
  }
  return exchange_for<PatternTransferStatus>(DRUM_CMD_PATTERN_XFER_END,
                                             xfer_end_payload(length, crc32_of(data)),
                                             parse_transfer_status);
}

}  // namespace oskelo::drums
