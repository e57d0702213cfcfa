// Drum command payloads and reply records.
#include "drums/drum_protocol.h"

#include "base/bytes.h"
#include "base/crc.h"
#include "base/text.h"

namespace oskelo::drums {
namespace {

// A reply payload read by length: a field that lies wholly inside the payload is read
// (little-endian), one that does not gives its default.
class Fields {
 public:
  explicit Fields(ByteView p) : p_(p) {}

  bool reaches(std::size_t at, std::size_t width) const { return at + width <= p_.size(); }

  template <class T>
  T get(std::size_t at, T fallback = T{}) const {
    if (!reaches(at, sizeof(T))) return fallback;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p_[at + i]) << (8 * i);
    return static_cast<T>(v);
  }
  std::uint8_t u8(std::size_t at, std::uint8_t fallback = 0) const { return get<std::uint8_t>(at, fallback); }
  std::uint16_t u16(std::size_t at, std::uint16_t fallback = 0) const { return get<std::uint16_t>(at, fallback); }
  std::uint32_t u32(std::size_t at, std::uint32_t fallback = 0) const { return get<std::uint32_t>(at, fallback); }
  std::uint64_t u64(std::size_t at) const { return get<std::uint64_t>(at, 0); }

 private:
  ByteView p_;
};

}  // namespace

Bytes select_payload(const SelectFields& f) {
  Bytes b{0};
  if (f.song) b[0] |= 0x01, put_u16le(b, *f.song);
  if (f.kit) b[0] |= 0x02, put_u16le(b, *f.kit);
  if (f.part) b[0] |= 0x04, b.push_back(*f.part);
  if (f.fill) b[0] |= 0x08, b.push_back(*f.fill);
  if (f.mute) b[0] |= 0x10, b.push_back(*f.mute ? 1 : 0);
  if (f.bpmX100) b[0] |= 0x20, put_u16le(b, *f.bpmX100);
  return b;
}

Bytes clock_payload(std::uint8_t source, std::uint8_t out_mode, std::uint16_t bpm_x100,
                    std::optional<std::pair<std::uint8_t, std::uint8_t>> metre) {
  Bytes b{source, out_mode};
  put_u16le(b, bpm_x100);
  if (metre) b.insert(b.end(), {metre->first, metre->second});
  return b;
}

Result<Bytes> note_edit_payload(std::uint8_t op, std::uint8_t section, std::uint32_t tick,
                                std::uint8_t note, std::uint8_t velocity) {
  Bytes b{op, section};
  switch (op) {
    case 0:
      put_u32le(b, tick);
      b.push_back(note & 0x7F);
      b.push_back(velocity & 0x7F);
      return b;
    case 1:
      put_u32le(b, tick);
      b.push_back(note & 0x7F);
      return b;
    case 2:
      return b;
    default:
      return err_e(ErrorKind::invalid_argument);
  }
}

Bytes slot_name_payload(std::uint8_t kind, std::uint16_t slot) {
  Bytes b{kind};
  put_u16le(b, slot);
  return b;
}

Bytes pattern_events_payload(std::uint8_t section, std::uint16_t start, std::uint8_t max) {
  Bytes b{section};
  put_u16le(b, start);
  b.push_back(max);
  return b;
}

Bytes kit_records_payload(std::uint16_t start, std::uint8_t max) {
  Bytes b;
  put_u16le(b, start);
  b.push_back(max);
  return b;
}

Bytes section_read_payload(std::uint8_t section) { return {0, section}; }

Bytes section_write_payload(std::uint8_t section, std::uint8_t flags, std::uint32_t length_ticks) {
  Bytes b{1, section, flags};
  put_u32le(b, length_ticks);
  return b;
}

Bytes arrangement_payload(std::uint8_t part_index, std::uint8_t transition_start,
                          std::uint8_t transition_count) {
  return {part_index, transition_start, transition_count};
}

Bytes song_read_payload() { return {0}; }

Bytes song_command_payload(std::uint8_t flags, std::uint16_t bpm_x100, std::uint8_t beats,
                           std::uint8_t beat_unit, std::optional<std::uint16_t> kit_slot) {
  Bytes b{1, flags};
  put_u16le(b, bpm_x100);
  b.insert(b.end(), {beats, beat_unit});
  // Flag 0x04 tells the device a kit slot follows; with none given it names no kit.
  if (kit_slot || (flags & 0x04) != 0) put_u16le(b, kit_slot.value_or(0xFFFF));
  return b;
}

Bytes xfer_begin_payload(std::uint8_t section, std::uint32_t length) {
  Bytes b{section};
  put_u32le(b, length);
  return b;
}

Bytes xfer_data_payload(std::uint32_t offset, ByteView chunk) {
  Bytes b;
  b.reserve(4 + chunk.size());
  put_u32le(b, offset);
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

Bytes xfer_end_payload(std::uint32_t length, std::uint32_t crc32) {
  Bytes b;
  put_u32le(b, length);
  put_u32le(b, crc32);
  return b;
}

Result<DrumCapabilities> parse_capabilities(ByteView p) {
  if (p.size() < 16) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  return DrumCapabilities{
      .version = f.u8(0),
      .visibleSongs = f.u16(1),
      .visibleKits = f.u16(3),
      .visibleParts = f.u8(5),
      .visibleFills = f.u8(6),
      .maxParts = f.u8(7),
      .maxFills = f.u8(8),
      .allowMute = f.u8(9),
      .allowPreview = f.u8(10),
      .ppqn = f.u16(11),
      .cueFill = f.u8(13),
      .cueTransition = f.u8(14),
      .cueOutro = f.u8(15),
      .maxEventsPerSection = f.u16(16),
      .maxSampleMemoryBytes = f.u32(18),
      .fillSelectMode = f.u8(22),
      .liveHitQueueCount = f.u8(23),
      .maxActiveVoices = f.u8(24),
      .kitSampleInfoMax = f.u8(25),
      .kitMixFlags = f.u8(26),
      .partTransitionInfoMax = f.u8(27),
  };
}

Result<DrumState> parse_state(ByteView p) {
  if (p.size() < 18) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  const std::uint8_t part = f.u8(11);
  return DrumState{
      .bpmX100 = f.u16(0),
      .playing = f.u8(2),
      .clockSource = f.u8(3),
      .externalLocked = f.u8(4),
      .activeExternalPort = f.u8(5),
      .clockOutMode = f.u8(6),
      .songSlot = f.u16(7),
      .kitSlot = f.u16(9),
      .partIndex = part,
      .fillIndex = f.u8(12),
      .fillActive = f.u8(13),
      .muted = f.u8(14),
      .section = f.u8(15),
      .pendingPartIndex = f.u8(16),
      .songLoaded = f.u8(17),
      .cueActive = f.u8(18),
      .cueType = f.u8(19),
      .cueSection = f.u8(20),
      .cuePartIndex = f.u8(21),
      .cueFillIndex = f.u8(22),
      .kitLoaded = f.u8(23),
      .songLoading = f.u8(24),
      .kitLoading = f.u8(25),
      .loadedSongSlot = f.u16(26, 0xFFFF),
      .loadedKitSlot = f.u16(28, 0xFFFF),
      .songSaving = f.u8(30),
      .songSaveError = f.u8(31),
      .selectedPartIndex = f.u8(32, part),
      .playingPartIndex = f.u8(33, part),
      .transitionHoldActive = f.u8(34),
      .beatsPerBar = f.u8(35, 4),
      .beatUnit = f.u8(36, 4),
      .tickPos = f.u64(37),
      .tickInBar = f.u32(45),
      .barIndex = f.u32(49),
      .beatIndex = f.u32(53),
      .liveHitOverflowCount = f.u32(57),
      .liveHitPendingCount = f.u8(61),
  };
}

Result<DrumSlotName> parse_slot_name(ByteView p) {
  if (p.size() < 5 || p.size() < 5 + std::size_t{p[4]}) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  const std::string_view raw(reinterpret_cast<const char*>(p.data() + 5), p[4]);
  return DrumSlotName{.kind = f.u8(0), .slot = f.u16(1), .flags = f.u8(3), .name = utf8_lossy(raw)};
}

Result<KitRecordsPage> parse_kit_records(ByteView p) {
  if (p.size() < 7) return err_e(ErrorKind::bad_reply);
  const std::size_t count = p[6];
  if (p.size() < 7 + 9 * count) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  KitRecordsPage page{.loadedKitSlot = f.u16(0), .total = f.u16(2), .start = f.u16(4)};
  page.records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = p.data() + 7 + 9 * i;
    page.records.push_back(KitSampleRecord{
        .sampleId = r[0],
        .layerIndex = r[1],
        .velocityMin = r[2],
        .velocityMax = r[3],
        .gain = r[4],
        .pan = static_cast<std::int8_t>(r[5]),
        .chokeGroup = r[6],
        .polyphonyLimit = r[7],
        .flags = r[8],
    });
  }
  return page;
}

Result<PatternEventsPage> parse_pattern_events(ByteView p) {
  if (p.size() < 6) return err_e(ErrorKind::bad_reply);
  const std::size_t count = p[5];
  const std::size_t end = 6 + 6 * count;
  if (p.size() < end) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  PatternEventsPage page{.section = f.u8(0), .total = f.u16(1), .start = f.u16(3)};
  page.events.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 6 * i;
    page.events.push_back(PatternEvent{.tick = f.u32(at), .note = f.u8(at + 4), .velocity = f.u8(at + 5)});
  }
  page.flags = f.u8(end);
  page.dropped = f.u16(end + 1);
  page.lengthTicks = f.u32(end + 3);
  return page;
}

Result<DrumSectionInfo> parse_section(ByteView p) {
  if (p.size() < 11) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  return DrumSectionInfo{.section = f.u8(0),
                         .lengthTicks = f.u32(1),
                         .total = f.u16(5),
                         .dropped = f.u16(7),
                         .flags = f.u8(9),
                         .loop = f.u8(10)};
}

Result<DrumArrangement> parse_arrangement(ByteView p) {
  if (p.size() < 24) return err_e(ErrorKind::bad_reply);
  const std::size_t count = p[23];
  if (p.size() < 24 + 3 * count) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  DrumArrangement a{
      .loadedSongSlot = f.u16(0),
      .totalParts = f.u8(2),
      .visibleParts = f.u8(3),
      .partIndex = f.u8(4),
      .introSection = f.u8(5),
      .outroSection = f.u8(6),
      .arrangementFlags = f.u8(7),
      .mainSection = f.u8(8),
      .fillCount = f.u8(9),
      .defaultTransitionSection = f.u8(10),
      .accentNote = f.u8(11),
      .partFlags = f.u8(12),
      .fillSections = std::vector<std::uint8_t>(p.begin() + 13, p.begin() + 21),
      .transitionStart = f.u8(21),
      .transitionTotal = f.u8(22),
  };
  a.transitions.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* t = p.data() + 24 + 3 * i;
    a.transitions.push_back(ArrangementTransition{.targetPart = t[0], .section = t[1], .flags = t[2]});
  }
  return a;
}

Result<DrumSongStatus> parse_song_status(ByteView p) {
  if (p.size() < 10) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  return DrumSongStatus{.loadedSongSlot = f.u16(0),
                        .loaded = f.u8(2),
                        .flags = f.u8(3),
                        .bpmX100 = f.u16(4),
                        .beatsPerBar = f.u8(6),
                        .beatUnit = f.u8(7),
                        .songSaving = f.u8(8),
                        .songSaveError = f.u8(9),
                        .kitSlot = f.u16(10, 0xFFFF)};
}

Result<PatternTransferStatus> parse_transfer_status(ByteView p) {
  if (p.size() < 18) return err_e(ErrorKind::bad_reply);
  const Fields f(p);
  return PatternTransferStatus{.version = f.u8(0),
                               .allowed = f.u8(1),
                               .active = f.u8(2),
                               .section = f.u8(3),
                               .maxBytes = f.u32(4),
                               .totalLen = f.u32(8),
                               .received = f.u32(12),
                               .maxEvents = f.u16(16)};
}

}  // namespace oskelo::drums
