// Reply records of the drum-machine operations and the storage-mode status rule.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "boundary/replies.h"
#include "base/result.h"

namespace oskelo {

// Most fields are one-byte device values passed through as numbers, also where they read as
// switches (`allowMute`, `playing`, `muted`, ...): the device may send any byte, so they print
// as integers, not bools. Only UsbStorageStatus and DrumStorageResult carry real bools.

// Operation 43.
struct DrumCapabilities {
  std::uint8_t version = 0;
  std::uint16_t visibleSongs = 0;
  std::uint16_t visibleKits = 0;
  std::uint8_t visibleParts = 0;
  std::uint8_t visibleFills = 0;
  std::uint8_t maxParts = 0;
  std::uint8_t maxFills = 0;
  std::uint8_t allowMute = 0;
  std::uint8_t allowPreview = 0;
  std::uint16_t ppqn = 0;  // ticks per quarter note
  std::uint8_t cueFill = 0;
  std::uint8_t cueTransition = 0;
  std::uint8_t cueOutro = 0;
  std::uint16_t maxEventsPerSection = 0;
  std::uint32_t maxSampleMemoryBytes = 0;
  std::uint8_t fillSelectMode = 0;
  std::uint8_t liveHitQueueCount = 0;
  std::uint8_t maxActiveVoices = 0;
  std::uint8_t kitSampleInfoMax = 0;
  std::uint8_t kitMixFlags = 0;
  std::uint8_t partTransitionInfoMax = 0;
};

// Operations 44 to 49. The defaults are what a state reply too short to reach a field leaves
// in it: 0, but 65535 (no slot) for the loaded slots and 4/4 time.
struct DrumState {
  std::uint16_t bpmX100 = 0;  // tempo in beats per minute times 100
  std::uint8_t playing = 0;
  std::uint8_t clockSource = 0;
  std::uint8_t externalLocked = 0;
  std::uint8_t activeExternalPort = 0;
  std::uint8_t clockOutMode = 0;
  std::uint16_t songSlot = 0;
  std::uint16_t kitSlot = 0;
  std::uint8_t partIndex = 0;
  std::uint8_t fillIndex = 0;
  std::uint8_t fillActive = 0;
  std::uint8_t muted = 0;
  std::uint8_t section = 0;
  std::uint8_t pendingPartIndex = 0;
  std::uint8_t songLoaded = 0;
  std::uint8_t cueActive = 0;
  std::uint8_t cueType = 0;
  std::uint8_t cueSection = 0;
  std::uint8_t cuePartIndex = 0;
  std::uint8_t cueFillIndex = 0;
  std::uint8_t kitLoaded = 0;
  std::uint8_t songLoading = 0;
  std::uint8_t kitLoading = 0;
  std::uint16_t loadedSongSlot = 65535;
  std::uint16_t loadedKitSlot = 65535;
  std::uint8_t songSaving = 0;
  std::uint8_t songSaveError = 0;
  std::uint8_t selectedPartIndex = 0;
  std::uint8_t playingPartIndex = 0;
  std::uint8_t transitionHoldActive = 0;
  std::uint8_t beatsPerBar = 4;
  std::uint8_t beatUnit = 4;
  std::uint64_t tickPos = 0;  // play position in ticks
  std::uint32_t tickInBar = 0;
  std::uint32_t barIndex = 0;
  std::uint32_t beatIndex = 0;
  std::uint32_t liveHitOverflowCount = 0;
  std::uint8_t liveHitPendingCount = 0;
};

struct PatternEvent {
  std::uint32_t tick = 0;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
};

// Operation 50: one page of a section's events, or the whole section.
struct PatternEventsPage {
  std::uint8_t section = 0;
  std::uint16_t total = 0;  // events in the section
  std::uint16_t start = 0;  // index of the first event in `events`
  std::uint8_t flags = 0;
  std::uint16_t dropped = 0;
  std::uint32_t lengthTicks = 0;  // section length in ticks
  std::vector<PatternEvent> events{};
};

// Operation 51.
struct DrumSectionInfo {
  std::uint8_t section = 0;
  std::uint32_t lengthTicks = 0;
  std::uint16_t total = 0;
  std::uint16_t dropped = 0;
  std::uint8_t flags = 0;
  std::uint8_t loop = 0;
};

// Operation 52.
struct DrumSlotName {
  std::uint8_t kind = 0;
  std::uint16_t slot = 0;
  std::uint8_t flags = 0;
  std::string name{};
};

struct KitSampleRecord {
  std::uint8_t sampleId = 0;
  std::uint8_t layerIndex = 0;
  std::uint8_t velocityMin = 0;
  std::uint8_t velocityMax = 0;
  std::uint8_t gain = 0;
  std::int8_t pan = 0;  // the device's byte read as two's complement
  std::uint8_t chokeGroup = 0;
  std::uint8_t polyphonyLimit = 0;
  std::uint8_t flags = 0;
};

// Operation 53.
struct KitRecordsPage {
  std::uint16_t loadedKitSlot = 0;
  std::uint16_t total = 0;  // sample records of the loaded kit
  std::uint16_t start = 0;  // index of the first record in `records`
  std::vector<KitSampleRecord> records{};
};

struct ArrangementTransition {
  std::uint8_t targetPart = 0;
  std::uint8_t section = 0;
  std::uint8_t flags = 0;
};

// Operation 54.
struct DrumArrangement {
  std::uint16_t loadedSongSlot = 0;
  std::uint8_t totalParts = 0;
  std::uint8_t visibleParts = 0;
  std::uint8_t partIndex = 0;
  std::uint8_t introSection = 0;
  std::uint8_t outroSection = 0;
  std::uint8_t arrangementFlags = 0;
  std::uint8_t mainSection = 0;
  std::uint8_t fillCount = 0;
  std::uint8_t defaultTransitionSection = 0;
  std::uint8_t accentNote = 0;
  std::uint8_t partFlags = 0;
  std::vector<std::uint8_t> fillSections{};  // section numbers
  std::uint8_t transitionStart = 0;
  std::uint8_t transitionTotal = 0;
  std::vector<ArrangementTransition> transitions{};
};

// Operation 55.
struct DrumSongStatus {
  std::uint16_t loadedSongSlot = 0;
  std::uint8_t loaded = 0;
  std::uint8_t flags = 0;
  std::uint16_t bpmX100 = 0;
  std::uint8_t beatsPerBar = 0;
  std::uint8_t beatUnit = 0;
  std::uint8_t songSaving = 0;
  std::uint8_t songSaveError = 0;
  std::uint16_t kitSlot = 0;
};

// Operation 56.
struct UsbStorageStatus {
  bool supported = false;
  bool requested = false;
  bool enumerated = false;
  bool hostActive = false;
  bool reconfiguring = false;
  std::uint8_t raw = 0;  // the status byte the four flags are read from
};

// Operation 57.
struct PatternTransferStatus {
  std::uint8_t version = 0;
  std::uint8_t allowed = 0;
  std::uint8_t active = 0;
  std::uint8_t section = 0;
  std::uint32_t maxBytes = 0;
  std::uint32_t totalLen = 0;
  std::uint32_t received = 0;
  std::uint16_t maxEvents = 0;
};

// Operations 58 and 59.
struct DrumStorageResult {
  std::string root{};                  // the drive root the job wrote to
  std::vector<std::uint16_t> songs{};  // song slots of the job
  std::vector<std::uint16_t> kits{};   // kit slots of the job
  bool mscSupported = false;
};

// The device's answer to a storage-mode request: status 0 means the mode is supported and the
// payload's first byte (0 when there is none) holds requested, enumerated, host-active and
// reconfiguring in bits 0 to 3; status 0x7E means the device has no storage mode (all false,
// raw 0); any other status is "e".
Result<UsbStorageStatus> usb_storage_status_from_reply(std::uint8_t status,
                                                       std::span<const std::uint8_t> payload);

Json to_json(const DrumCapabilities& r);
Json to_json(const DrumState& r);
Json to_json(const PatternEvent& r);
Json to_json(const PatternEventsPage& r);
Json to_json(const DrumSectionInfo& r);
Json to_json(const DrumSlotName& r);
Json to_json(const KitSampleRecord& r);
Json to_json(const KitRecordsPage& r);
Json to_json(const ArrangementTransition& r);
Json to_json(const DrumArrangement& r);
Json to_json(const DrumSongStatus& r);
Json to_json(const UsbStorageStatus& r);
Json to_json(const PatternTransferStatus& r);
Json to_json(const DrumStorageResult& r);

ReplyText write_drum_capabilities_reply(const Result<DrumCapabilities>& result);      // 43
ReplyText write_drum_state_reply(const Result<DrumState>& result);                    // 44 to 49
ReplyText write_pattern_events_reply(const Result<PatternEventsPage>& result);        // 50
ReplyText write_section_reply(const Result<DrumSectionInfo>& result);                 // 51
ReplyText write_slot_name_reply(const Result<DrumSlotName>& result);                  // 52
ReplyText write_kit_records_reply(const Result<KitRecordsPage>& result);              // 53
ReplyText write_arrangement_reply(const Result<DrumArrangement>& result);             // 54
ReplyText write_song_status_reply(const Result<DrumSongStatus>& result);              // 55
ReplyText write_storage_mode_reply(const Result<UsbStorageStatus>& result);           // 56
ReplyText write_pattern_transfer_reply(const Result<PatternTransferStatus>& result);  // 57
ReplyText write_storage_reply(const Result<DrumStorageResult>& result);               // 58, 59

}  // namespace oskelo
