// The drum machine's commands as they travel over the hub link: the command table with its
// reply time-outs and busy-retry counts, the request payloads, and the reply payloads read into
// the reply records. Pure functions over bytes; no I/O, no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "drums/drum_records.h"

namespace oskelo::drums {

// One row of the command table: the id (sent as the hub command number, high byte 0), the MIDI
// reply time-out given to the hub, and how many busy replies are retried.
struct DrumCommand {
  std::uint8_t id = 0;
  std::chrono::milliseconds timeout{0};
  unsigned tries = 0;
};

using namespace std::chrono_literals;

inline constexpr DrumCommand DRUM_CMD_USB_STORAGE{0x6D, 3000ms, 3};
inline constexpr DrumCommand DRUM_CMD_CAPABILITIES{0x80, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_STATE{0x81, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_SELECT{0x82, 1200ms, 4};
inline constexpr DrumCommand DRUM_CMD_TRANSPORT{0x83, 1200ms, 4};
inline constexpr DrumCommand DRUM_CMD_CLOCK{0x84, 1200ms, 4};
inline constexpr DrumCommand DRUM_CMD_ACTION{0x88, 1200ms, 4};
inline constexpr DrumCommand DRUM_CMD_NOTE_EDIT{0x89, 1500ms, 4};
inline constexpr DrumCommand DRUM_CMD_SLOT_NAME{0x8A, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_PATTERN_EVENTS{0x8B, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_SECTION_READ{0x8C, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_SECTION_WRITE{0x8C, 1200ms, 4};
inline constexpr DrumCommand DRUM_CMD_KIT_RECORDS{0x8D, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_ARRANGEMENT{0x8E, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_SONG_READ{0x8F, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_SONG_COMMAND{0x8F, 1500ms, 4};
inline constexpr DrumCommand DRUM_CMD_PATTERN_XFER_STATUS{0x90, 800ms, 3};
inline constexpr DrumCommand DRUM_CMD_PATTERN_XFER_BEGIN{0x91, 1200ms, 4};
inline constexpr DrumCommand DRUM_CMD_PATTERN_XFER_DATA{0x92, 1200ms, 4};
inline constexpr DrumCommand DRUM_CMD_PATTERN_XFER_END{0x93, 2000ms, 4};
inline constexpr DrumCommand DRUM_CMD_PATTERN_XFER_ABORT{0x94, 800ms, 3};
// The abort sent after the device refused a transfer: one short try, its outcome ignored.
inline constexpr DrumCommand DRUM_CMD_PATTERN_XFER_ABORT_AFTER_REFUSAL{0x94, 400ms, 1};

inline constexpr std::uint8_t kUsbStorageEnter = 1;
inline constexpr std::uint8_t kUsbStorageLeave = 2;

// Pattern pages of the whole-section read, and the data chunk of a pattern upload.
inline constexpr std::uint8_t kPatternPageEvents = 8;
inline constexpr std::size_t kPatternChunkBytes = 48;

// ---- Request payloads ----

struct SelectFields {
  std::optional<std::uint16_t> song;
  std::optional<std::uint16_t> kit;
  std::optional<std::uint8_t> part;
  std::optional<std::uint8_t> fill;
  std::optional<bool> mute;
  std::optional<std::uint16_t> bpmX100;
};
// A presence byte (0x01 song, 0x02 kit, 0x04 part, 0x08 fill, 0x10 mute, 0x20 tempo), then the
// given fields alone, in that order.
Bytes select_payload(const SelectFields& f);

// [source, outMode, bpmX100 u16] and the metre only as a whole.
Bytes clock_payload(std::uint8_t source, std::uint8_t out_mode, std::uint16_t bpm_x100,
                    std::optional<std::pair<std::uint8_t, std::uint8_t>> metre);

// Edit operation 0 sets a note, 1 clears one, 2 clears the section; any other is "e".
Result<Bytes> note_edit_payload(std::uint8_t op, std::uint8_t section, std::uint32_t tick,
                                std::uint8_t note, std::uint8_t velocity);

Bytes slot_name_payload(std::uint8_t kind, std::uint16_t slot);
Bytes pattern_events_payload(std::uint8_t section, std::uint16_t start, std::uint8_t max);
Bytes kit_records_payload(std::uint16_t start, std::uint8_t max);
Bytes section_read_payload(std::uint8_t section);
Bytes section_write_payload(std::uint8_t section, std::uint8_t flags, std::uint32_t length_ticks);
Bytes arrangement_payload(std::uint8_t part_index, std::uint8_t transition_start,
                          std::uint8_t transition_count);
Bytes song_read_payload();
// [1, flags, bpmX100 u16, beats, beatUnit] and a kit slot when one is given or flags bit 0x04
// asks for it (65535 when none is given).
Bytes song_command_payload(std::uint8_t flags, std::uint16_t bpm_x100, std::uint8_t beats,
                           std::uint8_t beat_unit, std::optional<std::uint16_t> kit_slot);
Bytes xfer_begin_payload(std::uint8_t section, std::uint32_t length);
Bytes xfer_data_payload(std::uint32_t offset, ByteView chunk);
Bytes xfer_end_payload(std::uint32_t length, std::uint32_t crc32);

// ---- Reply payloads ----
// Each fails with "e" when the payload is shorter than the record's minimum; fields past the
// minimum take their defaults when the payload does not reach them; bytes past the last field
// are ignored.

Result<DrumCapabilities> parse_capabilities(ByteView p);  // at least 16 bytes
Result<DrumState> parse_state(ByteView p);                // at least 18 bytes
Result<DrumSlotName> parse_slot_name(ByteView p);         // 5 bytes and the name
Result<KitRecordsPage> parse_kit_records(ByteView p);     // 7 bytes and 9 per record
Result<PatternEventsPage> parse_pattern_events(ByteView p);  // 6 bytes and 6 per event
Result<DrumSectionInfo> parse_section(ByteView p);        // 11 bytes
Result<DrumArrangement> parse_arrangement(ByteView p);    // 24 bytes and 3 per transition
Result<DrumSongStatus> parse_song_status(ByteView p);     // 10 bytes
Result<PatternTransferStatus> parse_transfer_status(ByteView p);  // 18 bytes

}  // namespace oskelo::drums
