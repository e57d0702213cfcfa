// Standard MIDI files to pattern files, and the song file.
#include "drums/song_file.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "drums/drive_file.h"

namespace oskelo::drums {

namespace {

using File = std::span<const std::uint8_t>;

// Reads standard MIDI files into pattern files and builds the song file that names them.
// midi_to_pattern starts with read_midi_file, which walks the track chunks and has read_track add
// their hits, tempo, metre and last tick to one shared Pattern; the hits are then sorted and cut,
// and their ticks scaled and written out. Reading moves a byte position forward, checked against
// the end of the chunk. build_song_file takes no input and works from drum_section_table.
constexpr std::uint32_t kMinLengthTicks = 240;   // one eighth note: the length's step
constexpr std::uint32_t kMaxLengthTicks = 245'760;
constexpr std::uint32_t kShortPatternLength = 3'840;  // a pattern under a beat becomes a 4/4 bar

// Does no range check: the caller makes sure that four bytes are there.
std::uint32_t get_be32(File f, std::size_t at) {
  return (std::uint32_t{f[at]} << 24) | (std::uint32_t{f[at + 1]} << 16) | (std::uint32_t{f[at + 2]} << 8) | f[at + 3];
}
std::uint16_t get_be16(File f, std::size_t at) { return static_cast<std::uint16_t>((f[at] << 8) | f[at + 1]); }

bool starts_with(File f, std::size_t at, std::string_view tag) {
  return at + tag.size() <= f.size() && std::equal(tag.begin(), tag.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
}

struct DrumHit {
  std::uint64_t tick;  // in the file's ticks; a long file's running time may pass 32 bits
  std::uint8_t note;
  std::uint8_t velocity;
};

// One Pattern gathers the whole file. The first usable tempo and metre in reading order stay, so
// an earlier track wins over a later one.
struct Pattern {
  std::vector<DrumHit> hits;
  std::uint64_t largest_tick = 0;
  std::optional<std::uint16_t> bpm_x100;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> metre;
};

// Microseconds per quarter note as beats per minute times 100, rounded half away from zero.
std::uint16_t tempo_to_bpm_x100(std::uint32_t us_per_quarter) {
  // The argument must not be 0. 500,000 us gives 12,000, which is 120 bpm; 4,000,000 us gives
  // 1,500 and is raised to 2,000, the lower bound of 20 bpm. The upper bound of 320 bpm keeps the
  // result within 16 bits.
  const std::uint64_t q = (6'000'000'000ULL + us_per_quarter / 2) / us_per_quarter;
  return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(q, 2'000, 32'000));
}

Status read_track(File f, std::size_t pos, std::size_t end, Pattern& out) {
  // Time starts again at 0 for each track, because the tracks of a format 1 file play side by
  // side.
  std::uint64_t now = 0;
  std::optional<std::uint8_t> running;
  const auto need = [&](std::size_t n) { return pos + n <= end; };
  while (pos < end) {
    OSK_TRY(const std::uint32_t delta, read_vlq(f, pos, end));
    if (pos >= end) return err_e(ErrorKind::invalid_argument);  // a delta time with no event after it
    now += delta;
    out.largest_tick = std::max(out.largest_tick, now);

    std::uint8_t status = f[pos];
    if (status & 0x80) {
      ++pos;
      // Only channel messages set the running status. SysEx and meta events leave it as it was, so
      // a data byte after them still continues the last channel message.
      if (status < 0xF0) running = status;
    } else if (running) {
      status = *running;  // the byte at `pos` is the event's first data byte
    } else {
      return err_e(ErrorKind::invalid_argument);
    }

    if (status == 0xF0 || status == 0xF7) {
      OSK_TRY(const std::uint32_t len, read_vlq(f, pos, end));
      if (!need(len)) return err_e(ErrorKind::invalid_argument);
      pos += len;
      continue;
    }
    if (status == 0xFF) {
      if (!need(1)) return err_e(ErrorKind::invalid_argument);
      const std::uint8_t type = f[pos++];
      OSK_TRY(const std::uint32_t len, read_vlq(f, pos, end));
      if (!need(len)) return err_e(ErrorKind::invalid_argument);
      const std::size_t data = pos;
      pos += len;
      // The bytes 07 A1 20 are 500,000 us. A tempo of 0 is passed over without filling the field,
      // so a later one can still count.
      if (type == 0x51 && len == 3 && !out.bpm_x100) {
        const std::uint32_t us = (std::uint32_t{f[data]} << 16) | (std::uint32_t{f[data + 1]} << 8) | f[data + 2];
        if (us != 0) out.bpm_x100 = tempo_to_bpm_x100(us);
      } else if (type == 0x58 && len >= 2 && !out.metre) {
        const std::uint8_t nn = f[data], dd = f[data + 1];
        // The file gives the lower number as a power of two: 6/8 comes as 6 and 3, and 1 << 3 is
        // 8. The bound of 5 allows up to 32nds.
        if (nn >= 1 && nn <= 32 && dd <= 5) out.metre.emplace(nn, static_cast<std::uint8_t>(1u << dd));
      } else if (type == 0x2F) {
        return {};  // end of track: the rest of the chunk is not read
      }
      continue;
    }
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
    // messages two. A wrong count here would put every later event of the track out of step.
    const std::size_t data_bytes = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
    if (!need(data_bytes)) return err_e(ErrorKind::invalid_argument);
    // 0x99 is note-on for channel 10. Velocity 0 means note-off in MIDI and is not a hit.
    if (status == 0x99 && f[pos + 1] != 0) out.hits.push_back(DrumHit{now, f[pos], f[pos + 1]});
    pos += data_bytes;
  }
  return {};
}

Result<Pattern> read_midi_file(File f) {
  if (f.size() < kMidiFileMinBytes || f.size() > kMidiFileMaxBytes || !starts_with(f, 0, "MThd")) return err_e(ErrorKind::invalid_argument);
  const std::uint32_t header_len = get_be32(f, 4);
  if (header_len < 6 || std::uint64_t{header_len} + 8 > f.size()) return err_e(ErrorKind::invalid_argument);
  const std::uint16_t format = get_be16(f, 8);
  const std::uint16_t tracks = get_be16(f, 10);
  const std::uint16_t division = get_be16(f, 12);
  if (format > 1 || tracks == 0 || division == 0 || (division & 0x8000) != 0) return err_e(ErrorKind::invalid_argument);

  Pattern p;
  std::size_t at = 8 + header_len;
  // `at` never passes the file's size, thanks to the header check above and the chunk check below,
  // so the unsigned subtraction cannot wrap. A file with fewer tracks than its header says is
  // accepted.
  for (unsigned read = 0; read < tracks && f.size() - at >= 8; ++read) {
    if (!starts_with(f, at, "MTrk")) break;  // an unknown chunk ends the walk
    const std::uint64_t len = get_be32(f, at + 4);
    if (at + 8 + len > f.size()) return err_e(ErrorKind::invalid_argument);
    OSK_TRY_STATUS(read_track(f, at + 8, at + 8 + static_cast<std::size_t>(len), p));
    at += 8 + static_cast<std::size_t>(len);
  }
  if (p.hits.empty()) return err_e(ErrorKind::invalid_argument);
  // Hits at one tick keep their file order.
  std::stable_sort(p.hits.begin(), p.hits.end(), [](const DrumHit& a, const DrumHit& b) { return a.tick < b.tick; });
  // Cutting after the sort keeps the 512 earliest hits of all tracks together. largest_tick is not
  // touched, so the pattern keeps its full length.
  if (p.hits.size() > kPatternMaxEvents) p.hits.resize(kPatternMaxEvents);
  return p;
}

}  // namespace

// Each byte adds seven bits, high ones first: 81 48 gives 1 * 128 + 72 = 200. Four bytes make 28
// bits, so the value cannot overflow.
Result<std::uint32_t> read_vlq(std::span<const std::uint8_t> file, std::size_t& pos, std::size_t end) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= end) return err_e(ErrorKind::invalid_argument);
    const std::uint8_t b = file[pos++];
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return value;
  }
  return err_e(ErrorKind::invalid_argument);
}

Result<std::vector<std::uint8_t>> midi_to_pattern(std::span<const std::uint8_t> file) {
  OSK_TRY(const Pattern p, read_midi_file(file));
  // Read again from the raw header; read_midi_file has already refused 0 and the SMPTE form, so it
  // can be divided by.
  const std::uint64_t division = get_be16(file, 12);
  // Rounds down: at 480 ticks per quarter, tick 100 becomes 200; at 1,000, tick 1 becomes 0.
  const auto scale = [&](std::uint64_t tick) { return tick * kPatternTicksPerQuarter / division; };

  // The running time is at most 2^28 per event of a 32 KiB file, so the product stays in range.
  std::uint64_t length = scale(p.largest_tick);
  // The length comes from the last event of any kind, the end of track included, so silence after
  // the last hit counts.
  if (length < kPatternTicksPerQuarter) length = kShortPatternLength;
  // Rounds up to a multiple of 240: 3,841 becomes 4,080, while 3,840 stays.
  length = (length + kMinLengthTicks - 1) / kMinLengthTicks * kMinLengthTicks;
  if (length > kMaxLengthTicks) return err_e(ErrorKind::invalid_argument);

  std::vector<std::uint8_t> events;
  events.reserve(12 * p.hits.size());
  for (const DrumHit& h : p.hits) {
    // read_track takes data bytes as they come, so a note or velocity with bit 7 set is caught
    // here.
    if (h.note >= 128 || h.velocity == 0 || h.velocity >= 128) return err_e(ErrorKind::invalid_argument);
    put_u32le(events, static_cast<std::uint32_t>(scale(h.tick)));  // below the length, so in range
    put_u32le(events, 0);
    put_u16le(events, 0);
    events.push_back(h.note);
    events.push_back(h.velocity);
  }

  Bytes out = drive_file_start("OPAT", 1, 32, events);
  put_u16le(out, kPatternTicksPerQuarter);
  put_u16le(out, static_cast<std::uint16_t>(p.hits.size()));
  put_u32le(out, static_cast<std::uint32_t>(length));
  out.push_back(p.metre ? p.metre->first : 0);
  out.push_back(p.metre ? p.metre->second : 0);
  // Bit 0 says that the tempo is present and bit 1 the metre, which tells an absent value from the
  // 0 written in its place.
  put_u16le(out, static_cast<std::uint16_t>((p.bpm_x100 ? 0x01 : 0) | (p.metre ? 0x02 : 0)));
  put_u16le(out, p.bpm_x100.value_or(0));
  put_u16le(out, 0);
  out.insert(out.end(), events.begin(), events.end());
  return out;
}

std::vector<std::uint8_t> build_song_file() {
  std::vector<std::uint8_t> pool;
  std::vector<std::uint32_t> name_at;
  for (const DrumSection& s : drum_section_table) {
    // Offsets count from the start of the pool: "intro.opat" and its NUL take 11 bytes, so part_a
    // is at 11.
    name_at.push_back(static_cast<std::uint32_t>(pool.size()));
    put_text(pool, s.name);
    put_text(pool, ".opat");
    pool.push_back(0);
  }

  std::vector<std::uint8_t> body;  // everything after the 48-byte header
  for (std::size_t i = 0; i < drum_section_table.size(); ++i) {
    body.push_back(drum_section_table[i].id);
    body.push_back(0);
    put_u16le(body, 0);
    put_u32le(body, name_at[i]);
  }
  // Two part steps: part A with fill A leading into the transition, part B with fill B.
  const auto step = [&](std::uint8_t part, std::uint8_t fill, std::uint8_t b16, std::uint8_t b17) {
    std::vector<std::uint8_t> r(48, 0);
    r[0] = part;
    r[1] = 0x01, r[2] = 0x04, r[3] = 0x31, r[4] = 0x00;
    r[8] = fill;
    r[16] = b16;
    r[17] = b17;
    body.insert(body.end(), r.begin(), r.end());
  };
  // These are section ids from drum_section_table, so renumbering the table means changing them
  // too.
  step(2, 3, 0, 4);
  step(5, 6, 4, 0);
  body.insert(body.end(), pool.begin(), pool.end());

  // Fixed by the layout: 48 header bytes, 7 sections of 8 bytes up to 104, then 2 steps of 48 up
  // to 200. Another section or step moves the later offsets, and they must be changed by hand.
  constexpr std::uint32_t kHeader = 48, kSections = 48, kSteps = 104, kPool = 200;
  Bytes out = drive_file_start("OSNG", 1, kHeader, body);
  put_u16le(out, 0);
  put_u16le(out, static_cast<std::uint16_t>(drum_section_table.size()));
  put_u16le(out, 2);
  put_u16le(out, 8);
  put_u16le(out, 0);
  out.insert(out.end(), {0, 0, 1, 7});
  put_u16le(out, 0xFFFF);
  put_u32le(out, kSections);
  put_u32le(out, kSteps);
  put_u32le(out, kPool);
  put_u32le(out, static_cast<std::uint32_t>(pool.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace oskelo::drums
