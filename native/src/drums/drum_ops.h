// The drum machine's live operations (43 to 57), as the dispatcher's rows call them once their
// arguments are read: each makes sure the hub is started, runs its exchanges and returns its
// record or an error text ("e" for protocol failures, the hub's text for transport failures).
#pragma once

#include <optional>
#include <utility>

#include "drums/drum_protocol.h"
#include "drums/drum_records.h"
#include "base/result.h"

namespace oskelo::drums {

Result<DrumCapabilities> drum_get_capabilities();                                       // 43
Result<DrumState> drum_get_state();                                                     // 44
Result<DrumState> drum_transport(std::uint8_t code);                                    // 45
Result<DrumState> drum_action(std::uint8_t action, std::optional<std::uint8_t> value);  // 46
Result<DrumState> drum_select(const SelectFields& fields);                              // 47
Result<DrumState> drum_set_clock(std::uint8_t source, std::uint8_t out_mode, std::uint16_t bpm_x100,
                                 std::optional<std::pair<std::uint8_t, std::uint8_t>> metre);  // 48
Result<DrumState> drum_edit_note(std::uint8_t op, std::uint8_t section, std::uint32_t tick, std::uint8_t note,
                                 std::uint8_t velocity);  // 49

// Operation 50: one page, or every event of the section in pages of 8 (the first page's fields).
Result<PatternEventsPage> drum_read_pattern_page(std::uint8_t section, std::uint16_t start, std::uint8_t max);
Result<PatternEventsPage> drum_read_pattern_all(std::uint8_t section);

// Operation 51.
Result<DrumSectionInfo> drum_get_section(std::uint8_t section);
Result<DrumSectionInfo> drum_set_section(std::uint8_t section, std::uint8_t flags, std::uint32_t length_ticks);

Result<DrumSlotName> drum_get_slot_name(std::uint8_t kind, std::uint16_t slot);      // 52
Result<KitRecordsPage> drum_read_kit_records(std::uint16_t start, std::uint8_t max);  // 53
Result<DrumArrangement> drum_get_arrangement(std::uint8_t part_index, std::uint8_t transition_start,
                                             std::uint8_t transition_count);  // 54

// Operation 55.
Result<DrumSongStatus> drum_get_song();
Result<DrumSongStatus> drum_song_command(std::uint8_t flags, std::uint16_t bpm_x100, std::uint8_t beats,
                                         std::uint8_t beat_unit, std::optional<std::uint16_t> kit_slot);

// Operation 56, and the enter and leave requests of the storage passes: an error only for a
// failed exchange or a status other than 0 and 0x7E (not supported: `supported` false).
Result<UsbStorageStatus> drum_usb_storage_request(std::uint8_t action);

// Operation 57. The upload sends begin, 48-byte chunks and end with the data's CRC-32; a begin
// the device does not take up as asked, or a refused chunk, is followed by one short abort.
Result<PatternTransferStatus> drum_pattern_xfer_status();
Result<PatternTransferStatus> drum_pattern_xfer_abort();
Result<PatternTransferStatus> drum_upload_pattern_data(std::uint8_t section, ByteView data);

}  // namespace oskelo::drums
