// The kit's sample checks and its kit file.
#include "drums/kit_file.h"

#include <fstream>
#include <optional>

#include "drums/drive_file.h"

namespace oskelo::drums {
namespace {

namespace fs = std::filesystem;

// Decides which samples of a folder go into a kit and builds the kit file that lists them.
// collect_kit walks the sample table in id order, checks each file found through read_wav_header,
// and collects an entry and a copy job for it; build_kit_file then turns the entries into fixed
// records followed by a pool of path names. The class and choke group of a sound come from its
// table name alone.
bool in(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// One kit entry as the device reads it: five switches and six playing parameters.
struct KitSampleEntry {
  std::uint8_t id = 0;
  std::uint8_t sample_class = 0;
  bool required = false;
  // The switches are not written to the file themselves; they show there through entry_flags.
  std::array<std::uint8_t, 5> s{};
  std::array<std::uint8_t, 6> p{};
  std::string path_text;  // "samples/<file>"
};

// The id must be a row of the table, as there is no range check. A choke group sets both the first
// switch and the third parameter: hat_open gets s[0] = 1 and p[2] = 1, kick gets 0 in both.
KitSampleEntry entry_for(std::uint8_t id) {
  const DrumSample& row = drum_sample_table[id];
  const std::uint8_t choke = drum_choke_group(row.name);
  KitSampleEntry e;
  e.id = id;
  e.sample_class = drum_sample_class(row.name);
  e.required = row.required;
  e.s = {static_cast<std::uint8_t>(choke != 0 ? 1 : 0), 0, 0, 0, 0};
  e.p = {1, 127, choke, 0, 127, 0};
  e.path_text = "samples/" + std::string(row.name) + ".wav";
  return e;
}

// A bit is set when a switch is on or its parameter differs from the default given by entry_for,
// so a changed default there needs the same change here. The kick gives 0x01, hat_closed
// (required, choke group 1) 0x03 and cabasa 0x02.
std::uint16_t entry_flags(const KitSampleEntry& e) {
  std::uint16_t f = 0;
  if (e.required) f |= 0x01;
  if (e.s[0] != 0 || e.p[2] != 0) f |= 0x02;
  if (e.s[1] != 0 || e.p[3] != 0) f |= 0x04;
  if (e.s[2] != 0 || e.p[4] != 127) f |= 0x08;
  if (e.s[3] != 0 || e.p[5] != 0) f |= 0x10;
  if (e.s[4] != 0) f |= 0x20;
  return f;
}

Result<std::vector<std::uint8_t>> build_kit_file(const std::vector<KitSampleEntry>& entries) {
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> pool;
  for (const KitSampleEntry& e : entries) {
    if (e.path_text.size() > 63) return err_e(ErrorKind::invalid_argument);
    body.push_back(e.id);
    body.push_back(e.sample_class);
    put_u16le(body, entry_flags(e));
    // The offset counts from the start of the pool, not of the file. "samples/kick.wav" takes 16
    // characters and a NUL, so the entry after it gets 17.
    put_u32le(body, static_cast<std::uint32_t>(pool.size()));
    body.insert(body.end(), e.p.begin(), e.p.end());
    // Two zero bytes fill the record up to 16 bytes.
    body.insert(body.end(), 2, 0);
    put_text(pool, e.path_text);
    pool.push_back(0);
  }
  // Taken before the pool is appended, since it is the pool's place in the file: 5 entries give 32
  // + 5 * 16 = 112.
  const std::size_t entries_end = 32 + body.size();
  body.insert(body.end(), pool.begin(), pool.end());
  if (32 + body.size() > kKitFileMaxBytes) return err_e(ErrorKind::invalid_argument);

  Bytes out = drive_file_start("OKIT", 2, 32, body);
  put_u16le(out, static_cast<std::uint16_t>(entries.size()));
  put_u16le(out, 0);
  put_u32le(out, 32);
  put_u32le(out, static_cast<std::uint32_t>(entries_end));
  put_u32le(out, static_cast<std::uint32_t>(pool.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

// Names are matched exactly, so a sound added to the table falls into class 7 until it is listed
// here.
std::uint8_t drum_sample_class(std::string_view n) {
  if (n == "kick") return 0;
  if (in(n, {"snare", "sidestick", "clap"})) return 1;
  if (in(n, {"hat_closed", "hat_pedal", "shaker", "cabasa", "maracas", "guiro"})) return 2;
  if (n == "hat_open") return 3;
  if (in(n, {"crash", "china", "splash"})) return 4;
  if (in(n, {"tom_low", "tom_mid", "tom_high", "timbale"})) return 5;
  if (in(n, {"ride", "triangle_mute", "triangle_open"})) return 6;
  return 7;
}

std::uint8_t drum_choke_group(std::string_view n) {
  if (in(n, {"hat_open", "hat_pedal", "hat_closed", "cabasa", "maracas"})) return 1;
  if (in(n, {"triangle_mute", "triangle_open"})) return 2;
  return 0;
}

// Walks the chunks in file order until the data chunk, skipping those it does not know. The format
// chunk has to come first, because the sample count is worked out from it.
Result<WavHeader> read_wav_header(const fs::path& path) {
  constexpr std::uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
  std::ifstream in(path, std::ios::binary);
  std::uint8_t riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::string_view(reinterpret_cast<char*>(riff), 4) != "RIFF" ||
      std::string_view(reinterpret_cast<char*>(riff) + 8, 4) != "WAVE") {
    return err_e(ErrorKind::invalid_argument);
  }
  std::optional<WavHeader> fmt;
  std::uint16_t block_align = 0;
  for (;;) {
    std::uint8_t chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) return err_e(ErrorKind::invalid_argument);  // no data chunk
    const std::string_view id(reinterpret_cast<char*>(chunk), 4);
    const std::uint32_t size = get_u32le(chunk, 4);
    if (id == "fmt ") {
      if (size < 16) return err_e(ErrorKind::invalid_argument);
      std::uint8_t f[16];
      if (!in.read(reinterpret_cast<char*>(f), sizeof f)) return err_e(ErrorKind::invalid_argument);
      const std::uint16_t tag = get_u16le(f, 0);
      if (tag != kPcm && tag != kFloat && tag != kExtensible) return err_e(ErrorKind::invalid_argument);
      fmt = WavHeader{.channels = get_u16le(f, 2), .sample_rate = get_u32le(f, 4), .bits_per_sample = get_u16le(f, 14)};
      block_align = get_u16le(f, 12);
      // The block must divide evenly among the channels, and the bits must fit one channel's share
      // of it: 24 bits in 4 bytes pass, 24 bits in 2 do not. This also keeps the divisor of the
      // sample count above zero.
      if (fmt->channels == 0 || block_align == 0 || block_align % fmt->channels != 0 || fmt->bits_per_sample == 0 ||
          fmt->bits_per_sample > 8u * (block_align / fmt->channels)) {
        return err_e(ErrorKind::invalid_argument);
      }
      // Skips what an extended format chunk holds beyond its first 16 bytes, plus the pad byte
      // that RIFF puts after an odd length: size 18 skips 2.
      in.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
    } else if (id == "data") {
      if (!fmt) return err_e(ErrorKind::invalid_argument);  // sample data before its format
      // With 2 channels and a block of 4 bytes a sample takes 2 bytes, so 400 data bytes are 200
      // samples, or 100 frames.
      fmt->samples = size / (block_align / fmt->channels);
      return *fmt;
    } else {
      in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
  }
}

Result<KitContent> collect_kit(const fs::path& src_dir) {
  KitContent kit;
  std::vector<KitSampleEntry> entries;
  std::uint64_t budget = 0;
  for (std::uint8_t id = 0; id < drum_sample_table.size(); ++id) {
    const DrumSample& row = drum_sample_table[id];
    const std::string file_name = std::string(row.name) + ".wav";
    const fs::path source = src_dir / file_name;
    std::error_code ec;
    // With the error code form a path that cannot be queried counts as absent instead of throwing.
    if (!fs::exists(source, ec)) {
      if (row.required) return err_e(ErrorKind::invalid_argument);
      continue;
    }
    OSK_TRY(const WavHeader h, read_wav_header(source));
    // Fewer samples than channels means not even one whole frame.
    if (h.bits_per_sample < 16 || h.bits_per_sample > 31 || h.sample_rate == 0 || h.samples < h.channels) {
      return err_e(ErrorKind::invalid_argument);
    }
    const std::uint64_t frames = h.samples / h.channels;
    if (frames > kKitMaxFramesPerSample) return err_e(ErrorKind::invalid_argument);
    // Frames cost 8 bytes whatever the file's own format. A sample of the full 176,400 frames
    // costs 1,411,200 bytes, so five of them fit the budget and a sixth goes over.
    budget += 8 * frames;
    if (budget > kKitSampleBudgetBytes) return err_e(ErrorKind::invalid_argument);
    entries.push_back(entry_for(id));
    kit.samples.push_back(KitSample{id, file_name, source});
  }
  if (entries.empty()) return err_e(ErrorKind::invalid_argument);
  OSK_TRY(kit.kit_file, build_kit_file(entries));
  return kit;
}

}  // namespace oskelo::drums
