// JSON form and reply writers of the drum-machine records, and the storage-mode status rule.
#include "drums/drum_records.h"

namespace oskelo {
namespace {

template <class Element>
Json element_list(const std::vector<Element>& elements) {
  Json list = Json::array();
  for (const Element& e : elements) list.push_back(to_json(e));
  return list;
}

// Reply status of a storage-mode request from a device that has no storage mode.
constexpr std::uint8_t kStorageModeUnsupported = 0x7E;

}  // namespace

Result<UsbStorageStatus> usb_storage_status_from_reply(std::uint8_t status,
                                                       std::span<const std::uint8_t> payload) {
  if (status == kStorageModeUnsupported) return UsbStorageStatus{};
  if (status != 0) return err_e();
  const std::uint8_t raw = payload.empty() ? 0 : payload[0];
  return UsbStorageStatus{
      .supported = true,
      .requested = (raw & 0x01) != 0,
      .enumerated = (raw & 0x02) != 0,
      .hostActive = (raw & 0x04) != 0,
      .reconfiguring = (raw & 0x08) != 0,
      .raw = raw,
  };
}

Json to_json(const DrumCapabilities& r) {
  Json obj = Json::object();
  json_put_u8(obj, "version", r.version);
  json_put_u16(obj, "visibleSongs", r.visibleSongs);
  json_put_u16(obj, "visibleKits", r.visibleKits);
  json_put_u8(obj, "visibleParts", r.visibleParts);
  json_put_u8(obj, "visibleFills", r.visibleFills);
  json_put_u8(obj, "maxParts", r.maxParts);
  json_put_u8(obj, "maxFills", r.maxFills);
  json_put_u8(obj, "allowMute", r.allowMute);
  json_put_u8(obj, "allowPreview", r.allowPreview);
  json_put_u16(obj, "ppqn", r.ppqn);
  json_put_u8(obj, "cueFill", r.cueFill);
  json_put_u8(obj, "cueTransition", r.cueTransition);
  json_put_u8(obj, "cueOutro", r.cueOutro);
  json_put_u16(obj, "maxEventsPerSection", r.maxEventsPerSection);
  json_put_u32(obj, "maxSampleMemoryBytes", r.maxSampleMemoryBytes);
  json_put_u8(obj, "fillSelectMode", r.fillSelectMode);
  json_put_u8(obj, "liveHitQueueCount", r.liveHitQueueCount);
  json_put_u8(obj, "maxActiveVoices", r.maxActiveVoices);
  json_put_u8(obj, "kitSampleInfoMax", r.kitSampleInfoMax);
  json_put_u8(obj, "kitMixFlags", r.kitMixFlags);
  json_put_u8(obj, "partTransitionInfoMax", r.partTransitionInfoMax);
  return obj;
}

Json to_json(const DrumState& r) {
  Json obj = Json::object();
  json_put_u16(obj, "bpmX100", r.bpmX100);
  json_put_u8(obj, "playing", r.playing);
  json_put_u8(obj, "clockSource", r.clockSource);
  json_put_u8(obj, "externalLocked", r.externalLocked);
  json_put_u8(obj, "activeExternalPort", r.activeExternalPort);
  json_put_u8(obj, "clockOutMode", r.clockOutMode);
  json_put_u16(obj, "songSlot", r.songSlot);
  json_put_u16(obj, "kitSlot", r.kitSlot);
  json_put_u8(obj, "partIndex", r.partIndex);
  json_put_u8(obj, "fillIndex", r.fillIndex);
  json_put_u8(obj, "fillActive", r.fillActive);
  json_put_u8(obj, "muted", r.muted);
  json_put_u8(obj, "section", r.section);
  json_put_u8(obj, "pendingPartIndex", r.pendingPartIndex);
  json_put_u8(obj, "songLoaded", r.songLoaded);
  json_put_u8(obj, "cueActive", r.cueActive);
  json_put_u8(obj, "cueType", r.cueType);
  json_put_u8(obj, "cueSection", r.cueSection);
  json_put_u8(obj, "cuePartIndex", r.cuePartIndex);
  json_put_u8(obj, "cueFillIndex", r.cueFillIndex);
  json_put_u8(obj, "kitLoaded", r.kitLoaded);
  json_put_u8(obj, "songLoading", r.songLoading);
  json_put_u8(obj, "kitLoading", r.kitLoading);
  json_put_u16(obj, "loadedSongSlot", r.loadedSongSlot);
  json_put_u16(obj, "loadedKitSlot", r.loadedKitSlot);
  json_put_u8(obj, "songSaving", r.songSaving);
  json_put_u8(obj, "songSaveError", r.songSaveError);
  json_put_u8(obj, "selectedPartIndex", r.selectedPartIndex);
  json_put_u8(obj, "playingPartIndex", r.playingPartIndex);
  json_put_u8(obj, "transitionHoldActive", r.transitionHoldActive);
  json_put_u8(obj, "beatsPerBar", r.beatsPerBar);
  json_put_u8(obj, "beatUnit", r.beatUnit);
  json_put_u64(obj, "tickPos", r.tickPos);
  json_put_u32(obj, "tickInBar", r.tickInBar);
  json_put_u32(obj, "barIndex", r.barIndex);
  json_put_u32(obj, "beatIndex", r.beatIndex);
  json_put_u32(obj, "liveHitOverflowCount", r.liveHitOverflowCount);
  json_put_u8(obj, "liveHitPendingCount", r.liveHitPendingCount);
  return obj;
}

Json to_json(const PatternEvent& r) {
  Json obj = Json::object();
  json_put_u32(obj, "tick", r.tick);
  json_put_u8(obj, "note", r.note);
  json_put_u8(obj, "velocity", r.velocity);
  return obj;
}

Json to_json(const PatternEventsPage& r) {
  Json obj = Json::object();
  json_put_u8(obj, "section", r.section);
  json_put_u16(obj, "total", r.total);
  json_put_u16(obj, "start", r.start);
  json_put_u8(obj, "flags", r.flags);
  json_put_u16(obj, "dropped", r.dropped);
  json_put_u32(obj, "lengthTicks", r.lengthTicks);
  obj["events"] = element_list(r.events);
  return obj;
}

Json to_json(const DrumSectionInfo& r) {
  Json obj = Json::object();
  json_put_u8(obj, "section", r.section);
  json_put_u32(obj, "lengthTicks", r.lengthTicks);
  json_put_u16(obj, "total", r.total);
  json_put_u16(obj, "dropped", r.dropped);
  json_put_u8(obj, "flags", r.flags);
  json_put_u8(obj, "loop", r.loop);
  return obj;
}

Json to_json(const DrumSlotName& r) {
  Json obj = Json::object();
  json_put_u8(obj, "kind", r.kind);
  json_put_u16(obj, "slot", r.slot);
  json_put_u8(obj, "flags", r.flags);
  json_put_str(obj, "name", r.name);
  return obj;
}

Json to_json(const KitSampleRecord& r) {
  Json obj = Json::object();
  json_put_u8(obj, "sampleId", r.sampleId);
  json_put_u8(obj, "layerIndex", r.layerIndex);
  json_put_u8(obj, "velocityMin", r.velocityMin);
  json_put_u8(obj, "velocityMax", r.velocityMax);
  json_put_u8(obj, "gain", r.gain);
  json_put_i8(obj, "pan", r.pan);
  json_put_u8(obj, "chokeGroup", r.chokeGroup);
  json_put_u8(obj, "polyphonyLimit", r.polyphonyLimit);
  json_put_u8(obj, "flags", r.flags);
  return obj;
}

Json to_json(const KitRecordsPage& r) {
  Json obj = Json::object();
  json_put_u16(obj, "loadedKitSlot", r.loadedKitSlot);
  json_put_u16(obj, "total", r.total);
  json_put_u16(obj, "start", r.start);
  obj["records"] = element_list(r.records);
  return obj;
}

Json to_json(const ArrangementTransition& r) {
  Json obj = Json::object();
  json_put_u8(obj, "targetPart", r.targetPart);
  json_put_u8(obj, "section", r.section);
  json_put_u8(obj, "flags", r.flags);
  return obj;
}

Json to_json(const DrumArrangement& r) {
  Json obj = Json::object();
  json_put_u16(obj, "loadedSongSlot", r.loadedSongSlot);
  json_put_u8(obj, "totalParts", r.totalParts);
  json_put_u8(obj, "visibleParts", r.visibleParts);
  json_put_u8(obj, "partIndex", r.partIndex);
  json_put_u8(obj, "introSection", r.introSection);
  json_put_u8(obj, "outroSection", r.outroSection);
  json_put_u8(obj, "arrangementFlags", r.arrangementFlags);
  json_put_u8(obj, "mainSection", r.mainSection);
  json_put_u8(obj, "fillCount", r.fillCount);
  json_put_u8(obj, "defaultTransitionSection", r.defaultTransitionSection);
  json_put_u8(obj, "accentNote", r.accentNote);
  json_put_u8(obj, "partFlags", r.partFlags);
  json_put_u8_list(obj, "fillSections", r.fillSections);
  json_put_u8(obj, "transitionStart", r.transitionStart);
  json_put_u8(obj, "transitionTotal", r.transitionTotal);
  obj["transitions"] = element_list(r.transitions);
  return obj;
}

Json to_json(const DrumSongStatus& r) {
  Json obj = Json::object();
  json_put_u16(obj, "loadedSongSlot", r.loadedSongSlot);
  json_put_u8(obj, "loaded", r.loaded);
  json_put_u8(obj, "flags", r.flags);
  json_put_u16(obj, "bpmX100", r.bpmX100);
  json_put_u8(obj, "beatsPerBar", r.beatsPerBar);
  json_put_u8(obj, "beatUnit", r.beatUnit);
  json_put_u8(obj, "songSaving", r.songSaving);
  json_put_u8(obj, "songSaveError", r.songSaveError);
  json_put_u16(obj, "kitSlot", r.kitSlot);
  return obj;
}

Json to_json(const UsbStorageStatus& r) {
  Json obj = Json::object();
  json_put_bool(obj, "supported", r.supported);
  json_put_bool(obj, "requested", r.requested);
  json_put_bool(obj, "enumerated", r.enumerated);
  json_put_bool(obj, "hostActive", r.hostActive);
  json_put_bool(obj, "reconfiguring", r.reconfiguring);
  json_put_u8(obj, "raw", r.raw);
  return obj;
}

Json to_json(const PatternTransferStatus& r) {
  Json obj = Json::object();
  json_put_u8(obj, "version", r.version);
  json_put_u8(obj, "allowed", r.allowed);
  json_put_u8(obj, "active", r.active);
  json_put_u8(obj, "section", r.section);
  json_put_u32(obj, "maxBytes", r.maxBytes);
  json_put_u32(obj, "totalLen", r.totalLen);
  json_put_u32(obj, "received", r.received);
  json_put_u16(obj, "maxEvents", r.maxEvents);
  return obj;
}

Json to_json(const DrumStorageResult& r) {
  Json obj = Json::object();
  json_put_str(obj, "root", r.root);
  json_put_u16_list(obj, "songs", r.songs);
  json_put_u16_list(obj, "kits", r.kits);
  json_put_bool(obj, "mscSupported", r.mscSupported);
  return obj;
}

namespace {
// write_record_reply needs one callable; the overload set of to_json is not one.
constexpr auto kToJson = [](const auto& record) { return to_json(record); };
}  // namespace

ReplyText write_drum_capabilities_reply(const Result<DrumCapabilities>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_drum_state_reply(const Result<DrumState>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_pattern_events_reply(const Result<PatternEventsPage>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_section_reply(const Result<DrumSectionInfo>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_slot_name_reply(const Result<DrumSlotName>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_kit_records_reply(const Result<KitRecordsPage>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_arrangement_reply(const Result<DrumArrangement>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_song_status_reply(const Result<DrumSongStatus>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_storage_mode_reply(const Result<UsbStorageStatus>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_pattern_transfer_reply(const Result<PatternTransferStatus>& result) {
  return write_record_reply(result, kToJson);
}
ReplyText write_storage_reply(const Result<DrumStorageResult>& result) {
  return write_record_reply(result, kToJson);
}

}  // namespace oskelo
