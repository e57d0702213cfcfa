// The audio-image reader: chunk walks of the five container kinds and the sample decoders.
#include "engine/wav_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "engine/engine_error.h"

namespace oskelo::engine {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The Wave64 chunk identifiers (16 bytes each).
constexpr std::array<std::uint8_t, 16> kW64Riff{0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::array<std::uint8_t, 16> kW64Wave{0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11,
                                                0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<std::uint8_t, 16> kW64Fmt{0x66, 0x6D, 0x74, 0x20, 0xF3, 0xAC, 0xD3, 0x11,
                                               0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<std::uint8_t, 16> kW64Fact{0x66, 0x61, 0x63, 0x74, 0xF3, 0xAC, 0xD3, 0x11,
                                                0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<std::uint8_t, 16> kW64Data{0x64, 0x61, 0x74, 0x61, 0xF3, 0xAC, 0xD3, 0x11,
                                                0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// Marks a "fmt " body whose actual format tag lies further in; parse_fmt replaces it with the two
// bytes at offset 24.
constexpr std::uint16_t kWavExtensible = 0xFFFE;

// Reads n bytes, least significant first, with n at most 8: the bytes 34 12 give 0x1234. It does
// no bounds check, so callers must have made sure of the n bytes.
std::uint64_t get_le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The counterpart for most significant byte first: the bytes 34 12 give 0x3412.
std::uint64_t get_be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Compares exactly four bytes, so p needs four readable bytes and the tag four characters, which
// is why "fmt " and "raw " carry a trailing space.
bool tag_is(const std::uint8_t* p, std::string_view tag) { return std::memcmp(p, tag.data(), 4) == 0; }

// Converting a double outside float's range is undefined in C++, so such values become infinities
// first. NaN fails both comparisons and stays NaN.
float clamp_to_float(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// G.711 expansions to 16-bit values.
std::int16_t alaw_to_s16(std::uint8_t a) {
  // A-law bytes travel with every other bit inverted; this undoes it. The byte 0xD5 becomes 0x80:
  // segment 0, top bit set, value +8.
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  switch (seg) {
    // Segment 0 has no implied leading bit and adds only half a step. The others add 0x100 for
    // that bit as well, and from segment 2 on the sum doubles per segment: 0xAA becomes 0xFF, and
    // (0xF0 + 0x108) << 6 = 32256.
    case 0: t += 8; break;
    case 1: t += 0x108; break;
    default: t += 0x108; t <<= seg - 1; break;
  }
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

std::int16_t mulaw_to_s16(std::uint8_t u) {
  // Mu-law bytes are stored inverted. 0x80 becomes 0x7F: (0x78 + 0x84) << 7 = 32256, and taking
  // off the bias 0x84 leaves 32124. After the inversion a set top bit means negative.
  u = static_cast<std::uint8_t>(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

// IMA step sizes by step index. The decoder clamps the index to 0..88, the bounds of this table.
constexpr std::array<int, 89> kImaSteps{
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Change of the step index for each 4-bit code. The second half repeats the first because bit 3 is
// only the sign; small magnitudes shrink the step and large ones grow it.
constexpr std::array<int, 16> kImaIndexStep{-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::array<int, 16> kMsAdaptation{230, 230, 230, 230, 307, 409, 512, 614,
                                            768, 614, 512, 409, 307, 230, 230, 230};
// The largest step that can still be multiplied by the biggest factor, 768, without overflowing an
// int.
constexpr int kMsMaxDelta = std::numeric_limits<int>::max() / 768;
// Weights of the last and the next-to-last sample, in 1/256: {256, 0} repeats the last sample,
// {512, -256} continues the line through both.
constexpr std::array<std::array<int, 2>, 7> kMsCoefficients{
    {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};

std::int16_t clamp16(int v) {
  return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

// The format fields in one shape for all containers: walk_aiff fills it from "COMM", so
// open_memory needs no AIFF case. block_align is the bytes of one frame for plain samples and of a
// whole compressed block for ADPCM.
struct FmtInfo {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
};

// A WAVE "fmt " chunk body; the extensible form takes its tag from the sub-format.
std::optional<FmtInfo> parse_fmt(Bytes body, bool big_endian) {
  // Sixteen bytes cover the fields read below; the byte rate at offset 8 is skipped, as nothing
  // here depends on it.
  if (body.size() < 16) return std::nullopt;
  auto get = [&](std::size_t at, int n) {
    return big_endian ? get_be(body.data() + at, n) : get_le(body.data() + at, n);
  };
  FmtInfo f;
  f.tag = static_cast<std::uint16_t>(get(0, 2));
  f.channels = static_cast<std::uint16_t>(get(2, 2));
  f.rate = static_cast<std::uint32_t>(get(4, 4));
  f.block_align = static_cast<std::uint16_t>(get(12, 2));
  f.bits = static_cast<std::uint16_t>(get(14, 2));
  if (f.tag == kWavExtensible) {
    // The extensible body must hold the whole 16-byte sub-format that starts at offset 24; its
    // first two bytes are the actual tag.
    if (body.size() < 40) return std::nullopt;
    f.tag = static_cast<std::uint16_t>(get(24, 2));
  }
  return f;
}

// The 80-bit extended float of an AIFF sample rate, as an integer rate (0 when out of range).
std::uint32_t aiff_rate(const std::uint8_t* p) {
  const int exponent = static_cast<int>(get_be(p, 2) & 0x7FFF);
  const std::uint64_t mantissa = get_be(p + 2, 8);
  if ((p[0] & 0x80) || mantissa == 0) return 0;
  // The exponent is biased by 16383, and the 64-bit mantissa has its integer bit on top, hence the
  // further 63. For 44100 Hz the exponent is 16398 and the mantissa 44100 * 2^48; scaling by 2^-48
  // gives 44100.
  const long double v = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
  // The range is tested before the cast, which would be undefined outside it. An overflow to
  // infinity fails the test too; a fraction of a hertz is dropped by the cast.
  if (!(v >= 0 && v <= static_cast<long double>(std::numeric_limits<std::uint32_t>::max()))) return 0;
  return static_cast<std::uint32_t>(v);
}

// What a chunk walk found: the format and where the sample data lies (its declared size may
// reach past the image).
struct Layout {
  // Stays empty until a format chunk has been parsed; open_memory refuses a layout without one.
  std::optional<FmtInfo> fmt;
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;
  bool have_data = false;
  // The frame count a "fact" chunk declares; open_memory uses it only to shorten ADPCM streams.
  std::optional<std::uint64_t> fact_frames;
  bool big_endian = false;
  bool aiff_signed_8bit = false;
};

// RIFF, RIFX and RF64: 4-byte identifiers, 4-byte sizes, bodies padded to even sizes.
std::optional<Layout> walk_riff(Bytes image, bool big_endian, bool rf64) {
  if (image.size() < 12 || !tag_is(image.data() + 8, "WAVE")) return std::nullopt;
  Layout l;
  l.big_endian = big_endian;
  std::optional<std::uint64_t> ds64_data;
  std::uint64_t at = 12;
  // Offsets are 64-bit, so adding a 32-bit chunk size cannot wrap.
  while (at + 8 <= image.size()) {
    const std::uint8_t* h = image.data() + at;
    std::uint64_t size = big_endian ? get_be(h + 4, 4) : get_le(h + 4, 4);
    const std::uint64_t body = at + 8;
    if (rf64 && tag_is(h, "ds64") && body + 16 <= image.size()) {
      // The "ds64" body starts with the 8-byte RIFF size; the 8-byte size of the sample data
      // follows at offset 8.
      ds64_data = get_le(image.data() + body + 8, 8);
    }
    if (tag_is(h, "data")) {
      // In RF64 a 32-bit size of all ones says that the real one is in "ds64", which must
      // therefore come before the data chunk.
      if (rf64 && size == 0xFFFFFFFFu) {
        if (!ds64_data) return std::nullopt;
        size = *ds64_data;
      }
      // Recorded without a check against the image's end, so a cut-off file still opens;
      // open_memory limits the readable part. As the walk ends here, the "fmt " chunk has to come
      // first.
      l.data_offset = body;
      l.data_size = size;
      l.have_data = true;
      break;  // the samples come last that matter; nothing after them is read
    }
    // A chunk running past the image ends the walk with what was found so far. The test has to
    // stand before the subspan and the reads below, which rely on the whole body being present.
    if (body + size > image.size()) break;
    if (tag_is(h, "fmt ")) l.fmt = parse_fmt(image.subspan(body, size), big_endian);
    if (tag_is(h, "fact") && size >= 4) {
      l.fact_frames = big_endian ? get_be(image.data() + body, 4) : get_le(image.data() + body, 4);
    }
    // An odd body is followed by one pad byte its size does not count: size 5 moves on by 6.
    at = body + size + (size & 1);
  }
  return l;
}

// Wave64: 16-byte identifiers, 8-byte sizes that count the 24-byte header, 8-byte alignment.
std::optional<Layout> walk_w64(Bytes image) {
  // The 40 bytes are the file identifier (16), the file size (8) and the form identifier (16).
  if (image.size() < 40 || std::memcmp(image.data(), kW64Riff.data(), 16) != 0 ||
      std::memcmp(image.data() + 24, kW64Wave.data(), 16) != 0) {
    return std::nullopt;
  }
  Layout l;
  std::uint64_t at = 40;
  while (at + 24 <= image.size()) {
    const std::uint8_t* h = image.data() + at;
    const std::uint64_t size = get_le(h + 16, 8);
    // The size includes the 24-byte header, so a smaller one is malformed and would make body_size
    // wrap round to a huge number.
    if (size < 24) return std::nullopt;
    const std::uint64_t body = at + 24;
    const std::uint64_t body_size = size - 24;
    if (std::memcmp(h, kW64Data.data(), 16) == 0) {
      l.data_offset = body;
      l.data_size = body_size;
      l.have_data = true;
      break;
    }
    // Written as a subtraction because body + body_size could overflow with a 64-bit size. The
    // loop condition already ensures that body lies within the image.
    if (body_size > image.size() - body) break;
    if (std::memcmp(h, kW64Fmt.data(), 16) == 0) l.fmt = parse_fmt(image.subspan(body, body_size), false);
    if (std::memcmp(h, kW64Fact.data(), 16) == 0 && body_size >= 8) l.fact_frames = get_le(image.data() + body, 8);
    // Rounds up to the next multiple of 8: a chunk of 42 bytes takes 48. The sum starts at the
    // chunk's header, since the size counts it.
    const std::uint64_t padded = (size + 7) & ~std::uint64_t{7};
    if (padded < size) break;
    at += padded;
  }
  return l;
}

// AIFF and AIFF-C: big-endian chunks; "COMM" holds the format, "SSND" the samples.
std::optional<Layout> walk_aiff(Bytes image) {
  if (image.size() < 12) return std::nullopt;
  const bool aifc = tag_is(image.data() + 8, "AIFC");
  if (!aifc && !tag_is(image.data() + 8, "AIFF")) return std::nullopt;
  Layout l;
  l.big_endian = true;
  std::uint64_t at = 12;
  while (at + 8 <= image.size()) {
    const std::uint8_t* h = image.data() + at;
    const std::uint64_t size = get_be(h + 4, 4);
    const std::uint64_t body = at + 8;
    if (tag_is(h, "SSND")) {
      // The body opens with two 4-byte fields, of which the first is the distance from their end
      // to the first sample. A size below 8 would make the subtractions that follow wrap.
      if (size < 8 || body + 8 > image.size()) return std::nullopt;
      const std::uint64_t offset = get_be(image.data() + body, 4);
      if (offset > size - 8) return std::nullopt;
      l.data_offset = body + 8 + offset;
      l.data_size = size - 8 - offset;
      l.have_data = true;
      if (l.fmt) break;  // "COMM" may also follow the samples
      if (body + size > image.size()) break;
      at = body + size + (size & 1);
      continue;
    }
    if (body + size > image.size()) break;
    // The 18 bytes are channels (2), frame count (4), sample bits (2) and rate (10). The frame
    // count is not read: the length comes from the size of the sample data.
    if (tag_is(h, "COMM") && size >= 18) {
      const std::uint8_t* c = image.data() + body;
      FmtInfo f;
      f.channels = static_cast<std::uint16_t>(get_be(c, 2));
      const std::uint16_t sample_bits = static_cast<std::uint16_t>(get_be(c + 6, 2));
      f.rate = aiff_rate(c + 8);
      f.tag = kWavPcm;
      f.bits = sample_bits;
      // Samples fill whole bytes, so 12 bits take (12 + 7) / 8 = 2 bytes.
      std::uint32_t bytes = (sample_bits + 7u) / 8u;
      bool raw = false;
      if (aifc) {
        // AIFF-C puts a four-character compression type after the 18 common bytes.
        if (size < 22) return std::nullopt;
        const std::uint8_t* type = c + 18;
        struct TypeRow {
          std::string_view name;
          std::uint16_t tag;
          std::uint32_t bytes;  // 0: from the sample size
        };
        static constexpr std::array<TypeRow, 11> kTypes{{
            {"NONE", kWavPcm, 0}, {"raw ", kWavPcm, 0}, {"sowt", kWavPcm, 0},
            {"fl32", kWavIeeeFloat, 4}, {"FL32", kWavIeeeFloat, 4},
            {"fl64", kWavIeeeFloat, 8}, {"FL64", kWavIeeeFloat, 8},
            {"alaw", kWavAlaw, 1}, {"ALAW", kWavAlaw, 1},
            {"ulaw", kWavMulaw, 1}, {"ULAW", kWavMulaw, 1},
        }};
        const TypeRow* row = nullptr;
        for (const TypeRow& r : kTypes) {
          if (tag_is(type, r.name)) row = &r;
        }
        // A type not in the table is refused here rather than decoded as if it were PCM.
        if (!row) return std::nullopt;
        f.tag = row->tag;
        if (row->bytes) bytes = row->bytes;
        // Only the samples are little-endian with this type. The chunk fields stay big-endian, and
        // the walk reads them with get_be whatever this flag says.
        if (tag_is(type, "sowt")) l.big_endian = false;
        raw = tag_is(type, "raw ");
      }
      f.bits = static_cast<std::uint16_t>(bytes * 8);
      // block_align has 16 bits; a wider product would be cut silently and put the frames out of
      // step.
      if (bytes * f.channels > 0xFFFF) return std::nullopt;
      f.block_align = static_cast<std::uint16_t>(bytes * f.channels);
      // 8-bit AIFF samples are signed, while those of WAVE and of the "raw " type are unsigned;
      // read_pcm_like flips the top bit where this is set.
      l.aiff_signed_8bit = f.tag == kWavPcm && bytes == 1 && !raw;
      l.fmt = f;
    }
    at = body + size + (size & 1);
  }
  return l;
}

}  // namespace

// The first four bytes choose the container and its chunk walk. The fields found are then checked
// per sample format, because the readers divide by block_align_ and index by channel without
// further tests.
Result<WavCodec> WavCodec::open_memory(std::span<const std::uint8_t> image) {
  if (image.size() < 4) return engine_error("wav: too short");
  std::optional<Layout> layout;
  WavContainer kind = WavContainer::riff;
  const std::uint8_t* p = image.data();
  if (tag_is(p, "RIFF")) {
    layout = walk_riff(image, false, false);
  } else if (tag_is(p, "RIFX")) {
    kind = WavContainer::rifx;
    layout = walk_riff(image, true, false);
  } else if (tag_is(p, "RF64")) {
    kind = WavContainer::rf64;
    layout = walk_riff(image, false, true);
  } else if (tag_is(p, "riff")) {
    kind = WavContainer::w64;
    layout = walk_w64(image);
  } else if (tag_is(p, "FORM")) {
    kind = WavContainer::aiff;
    layout = walk_aiff(image);
  } else {
    return engine_error("wav: not a known container");
  }
  if (!layout || !layout->fmt || !layout->have_data) return engine_error("wav: no format or no data chunk");
  const FmtInfo& f = *layout->fmt;

  WavCodec c;
  c.container_ = kind;
  c.big_endian_ = layout->big_endian;
  c.aiff_signed_8bit_ = layout->aiff_signed_8bit;
  c.format_ = f.tag;
  c.channels_ = f.channels;
  c.rate_ = f.rate;
  c.bits_ = f.bits;
  c.block_align_ = f.block_align;
  if (f.channels == 0 || f.block_align == 0) return engine_error("wav: no channels or no block size");
  // The bytes from the data offset to the image's end, or 0 when the offset lies beyond it; the
  // subspan then starts at the end and is empty instead of out of range.
  const std::uint64_t available = image.size() - std::min<std::uint64_t>(layout->data_offset, image.size());
  c.data_ = image.subspan(static_cast<std::size_t>(image.size() - available),
                          static_cast<std::size_t>(std::min(available, layout->data_size)));

  switch (f.tag) {
    case kWavPcm:
    case kWavIeeeFloat:
    case kWavAlaw:
    case kWavMulaw:
      if (f.block_align % f.channels != 0) return engine_error("wav: block size does not divide by channels");
      // The sample width comes from the block size, not from the declared bits: 6 bytes for 2
      // channels means 3-byte samples.
      c.bytes_per_sample_ = f.block_align / f.channels;
      if (f.tag == kWavIeeeFloat && c.bytes_per_sample_ != 4 && c.bytes_per_sample_ != 8) {
        return engine_error("wav: float samples of neither 4 nor 8 bytes");
      }
      if ((f.tag == kWavAlaw || f.tag == kWavMulaw) && c.bytes_per_sample_ != 1) {
        return engine_error("wav: companded samples of more than one byte");
      }
      // Counted from the declared size, not from the bytes present, so a truncated image shows up
      // as a read that returns fewer frames than announced.
      c.total_frames_ = layout->data_size / f.block_align;
      break;
    case kWavImaAdpcm:
    case kWavMsAdpcm: {
      // decode_adpcm_block keeps its per-channel state in arrays of two, so more channels would
      // run past them.
      if (c.big_endian_ || f.channels > 2) return engine_error("wav: ADPCM layout not supported");
      const std::uint32_t header = (f.tag == kWavImaAdpcm ? 4u : 7u) * f.channels;
      if (f.block_align <= header) return engine_error("wav: ADPCM block too small");
      // Each byte after the header holds two 4-bit samples, and the header itself carries one
      // sample per channel for IMA and two for MS. A mono IMA block of 256 bytes gives 252 * 2 + 1
      // = 505 frames.
      const std::uint32_t extra = (f.block_align - header) * 2u / f.channels;
      c.frames_per_block_ = extra + (f.tag == kWavImaAdpcm ? 1u : 2u);
      // IMA data alternates between channels in runs of 4 bytes, so a block must hold a whole
      // number of such rounds.
      if (f.tag == kWavImaAdpcm && (f.block_align - header) % (4u * f.channels) != 0) {
        return engine_error("wav: IMA block not of whole nibble groups");
      }
      const std::uint64_t blocks = layout->data_size / f.block_align;
      if (blocks > std::numeric_limits<std::uint64_t>::max() / c.frames_per_block_) {
        return engine_error("wav: ADPCM data size out of range");
      }
      c.total_frames_ = blocks * c.frames_per_block_;
      // The last block is usually padded; the declared count cuts the padding off. A count above
      // what the blocks hold is ignored.
      if (layout->fact_frames && *layout->fact_frames < c.total_frames_) c.total_frames_ = *layout->fact_frames;
      // Room for one decoded block with its channels interleaved; decode_adpcm_block overwrites it
      // for each block.
      c.block_.resize(static_cast<std::size_t>(c.frames_per_block_) * f.channels);
      break;
    }
    default:
      return engine_error("wav: sample format not decoded");
  }
  return c;
}

// Writes up to `frames` interleaved frames, so out needs frames * channels floats. The request is
// cut to what remains of the total, and a smaller return value means the data ended early.
// Successive calls continue where the last one stopped.
std::uint64_t WavCodec::read_f32(float* out, std::uint64_t frames) {
  frames = std::min(frames, total_frames_ - next_frame_);
  const std::uint64_t got = (format_ == kWavImaAdpcm || format_ == kWavMsAdpcm)
                                ? read_adpcm(out, frames)
                                : read_pcm_like(out, frames);
  next_frame_ += got;
  return got;
}

std::uint64_t WavCodec::read_pcm_like(float* out, std::uint64_t frames) {
  // Only whole frames present in the data count, so the loop below needs no bounds check per
  // sample.
  const std::uint64_t whole = (data_.size() - cursor_) / block_align_;
  frames = std::min(frames, whole);
  const std::uint32_t n = bytes_per_sample_;
  const std::uint64_t samples = frames * channels_;
  for (std::uint64_t s = 0; s < samples; ++s) {
    const std::uint8_t* p = data_.data() + cursor_;
    cursor_ += n;
    // Starts as zeros, and samples wider than 8 bytes leave it so; in PCM they come out as 0.0.
    std::uint8_t b[8] = {};
    // Little-endian bytes of the sample, whatever the container's order.
    if (n <= 8) {
      for (std::uint32_t i = 0; i < n; ++i) b[i] = big_endian_ ? p[n - 1 - i] : p[i];
    }
    float v = 0.0f;
    switch (format_) {
      case kWavPcm:
        if (n == 1) {
          const std::uint8_t u = aiff_signed_8bit_ ? static_cast<std::uint8_t>(b[0] ^ 0x80) : b[0];
          // Maps 0..255 evenly onto -1..1, with both ends exact. The middle falls between 127 and
          // 128, so code 128 gives about 0.004, not 0.
          v = static_cast<float>(u) * (2.0f / 255.0f) - 1.0f;
        } else if (n == 2) {
          v = static_cast<float>(static_cast<std::int16_t>(get_le(b, 2))) * (1.0f / 32768.0f);
        } else if (n == 3) {
          // Moves the 24 bits to the top of the word and back down, so that the sign bit is
          // extended: 0xFFFFFF becomes -1.
          const std::int32_t x = static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(b, 3)) << 8) >> 8;
          v = static_cast<float>(x) * (1.0f / 8388608.0f);
        } else if (n == 4) {
          // A double holds every 32-bit integer exactly, which leaves the final cast as the only
          // rounding.
          v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(get_le(b, 4))) / 2147483648.0);
        } else if (n <= 8) {
          // For 5 to 8 bytes, the sample is shifted until its sign bit is the top bit of 64 (5
          // bytes move up by 24), so one divisor serves all these widths.
          const std::uint64_t top = get_le(b, static_cast<int>(n)) << (64 - 8 * n);
          v = static_cast<float>(static_cast<double>(static_cast<std::int64_t>(top)) / 9223372036854775808.0);
        }
        break;
      case kWavIeeeFloat:
        if (n == 4) {
          const auto bits = static_cast<std::uint32_t>(get_le(b, 4));
          std::memcpy(&v, &bits, 4);
        } else {
          const std::uint64_t bits = get_le(b, 8);
          double d = 0;
          std::memcpy(&d, &bits, 8);
          // A 64-bit sample may exceed what a float can hold; it then becomes an infinity.
          v = clamp_to_float(d);
        }
        break;
      case kWavAlaw:
        v = static_cast<float>(alaw_to_s16(b[0])) * (1.0f / 32768.0f);
        break;
      default:
        v = static_cast<float>(mulaw_to_s16(b[0])) * (1.0f / 32768.0f);
        break;
    }
    out[s] = v;
  }
  return frames;
}

// Decodes the block at the cursor into block_; false at the end of the data.
bool WavCodec::decode_adpcm_block() {
  const std::size_t left = data_.size() - cursor_;
  // The last block may be shorter than the rest; it is decoded as far as its bytes go, provided
  // its header is complete.
  const std::size_t size = std::min<std::size_t>(left, block_align_);
  const std::uint32_t ch = channels_;
  const std::uint32_t header = (format_ == kWavImaAdpcm ? 4u : 7u) * ch;
  if (size < header) return false;
  const std::uint8_t* p = data_.data() + cursor_;
  cursor_ += size;
  std::uint64_t frames = 0;
  if (format_ == kWavImaAdpcm) {
    std::array<int, 2> pred{};
    std::array<int, 2> index{};
    for (std::uint32_t c = 0; c < ch; ++c) {
      // Each channel's 4-byte header gives a starting value and a step index. The starting value
      // is itself the block's first sample. The index comes from the file, so it is clamped before
      // it can reach the step table.
      pred[c] = static_cast<std::int16_t>(get_le(p + 4 * c, 2));
      index[c] = std::clamp(static_cast<int>(p[4 * c + 2]), 0, 88);
      block_[c] = static_cast<std::int16_t>(pred[c]);
    }
    frames = 1;
    // Groups of 4 bytes per channel, 8 samples each, low nibble first.
    const std::size_t groups = (size - header) / (4 * ch);
    for (std::size_t g = 0; g < groups; ++g) {
      for (std::uint32_t c = 0; c < ch; ++c) {
        // In stereo the groups run 4 bytes left, 4 bytes right: group g of channel c starts (g * 2
        // + c) * 4 bytes after the header.
        const std::uint8_t* q = p + header + (g * ch + c) * 4;
        for (int i = 0; i < 8; ++i) {
          const int nib = (q[i / 2] >> ((i & 1) * 4)) & 0x0F;
          const int step = kImaSteps[static_cast<std::size_t>(index[c])];
          // Builds about step * (magnitude + 1/2) / 4 from shifts, as the format defines it,
          // truncation included: step 16 with code 5 gives 2 + 16 + 4 = 22.
          int diff = step >> 3;
          if (nib & 1) diff += step >> 2;
          if (nib & 2) diff += step >> 1;
          if (nib & 4) diff += step;
          if (nib & 8) diff = -diff;
          pred[c] = clamp16(pred[c] + diff);
          // Changed only after the difference has been computed: the new step applies to the
          // channel's next sample.
          index[c] = std::clamp(index[c] + kImaIndexStep[static_cast<std::size_t>(nib)], 0, 88);
          block_[(frames + g * 8 + static_cast<std::size_t>(i)) * ch + c] = static_cast<std::int16_t>(pred[c]);
        }
      }
    }
    frames += groups * 8;
  } else {
    std::array<int, 2> c1{}, c2{}, delta{}, s1{}, s2{};
    for (std::uint32_t c = 0; c < ch; ++c) {
      // The header groups its fields by kind, not by channel: all predictor bytes, then all steps,
      // then the newer samples, then the older ones, 7 bytes per channel in total.
      const std::uint8_t predictor = p[c];
      // The predictor indexes the coefficient table, so a value of 7 or more ends the decoding,
      // and the caller's read comes up short.
      if (predictor >= kMsCoefficients.size()) return false;
      c1[c] = kMsCoefficients[predictor][0];
      c2[c] = kMsCoefficients[predictor][1];
      delta[c] = static_cast<std::int16_t>(get_le(p + ch + 2 * c, 2));
      s1[c] = static_cast<std::int16_t>(get_le(p + 3 * ch + 2 * c, 2));
      s2[c] = static_cast<std::int16_t>(get_le(p + 5 * ch + 2 * c, 2));
      // The older of the two header samples is played first, although it is stored last.
      block_[c] = static_cast<std::int16_t>(s2[c]);
      block_[ch + c] = static_cast<std::int16_t>(s1[c]);
    }
    frames = 2;
    // High nibble first; channels alternate nibble by nibble.
    const std::size_t nibbles = (size - header) * 2;
    // Takes one nibble per channel per round and stops before an incomplete round.
    for (std::size_t k = 0; k + ch <= nibbles; k += ch) {
      for (std::uint32_t c = 0; c < ch; ++c) {
        const std::size_t at = k + c;
        const int raw = (p[header + at / 2] >> ((at & 1) ? 0 : 4)) & 0x0F;
        // The nibble is a signed 4-bit number: 15 means -1 and 8 means -8. The raw form is kept
        // for the adaptation table.
        const int nib = raw >= 8 ? raw - 16 : raw;
        // The shift takes out the 1/256 scale of the coefficients. The prediction uses the
        // decoder's own clamped output, so s2 and s1 must move on only after it.
        int predicted = ((s1[c] * c1[c]) + (s2[c] * c2[c])) >> 8;
        predicted = clamp16(predicted + nib * delta[c]);
        s2[c] = s1[c];
        s1[c] = predicted;
        // The step grows by up to 3 times per nibble: held where the next product still fits.
        delta[c] = std::clamp((kMsAdaptation[static_cast<std::size_t>(raw)] * delta[c]) >> 8, 16, kMsMaxDelta);
        block_[(frames + k / ch) * ch + c] = static_cast<std::int16_t>(predicted);
      }
    }
    frames += nibbles / ch;
  }
  // Never more than block_ was sized for.
  block_frames_ = std::min<std::uint64_t>(frames, frames_per_block_);
  block_used_ = 0;
  return true;
}

std::uint64_t WavCodec::read_adpcm(float* out, std::uint64_t frames) {
  std::uint64_t done = 0;
  while (done < frames) {
    // A new block is decoded only once the current one is used up, so a read may stop in the
    // middle of a block and the next one picks up there.
    if (block_used_ == block_frames_ && !decode_adpcm_block()) break;
    const std::uint64_t take = std::min(frames - done, block_frames_ - block_used_);
    for (std::uint64_t f = 0; f < take; ++f) {
      for (std::uint32_t c = 0; c < channels_; ++c) {
        out[(done + f) * channels_ + c] =
            static_cast<float>(block_[(block_used_ + f) * channels_ + c]) * (1.0f / 32768.0f);
      }
    }
    block_used_ += take;
    done += take;
  }
  return done;
}

Result<Samples> decode_wav_mono(const std::uint8_t* image, std::size_t size,
                                           std::int32_t* rate) {
  if (!image || size == 0) return engine_error("wav: no image");
  OSK_TRY(WavCodec codec, WavCodec::open_memory({image, size}));
  const std::uint64_t frames = codec.total_frames();
  const std::uint32_t channels = codec.channels();
  if (frames == 0) return engine_error("wav: no frames");
  if (codec.sample_rate() == 0) return engine_error("wav: sample rate 0");
  // The rate is handed out as a signed 32-bit number, so a larger one is refused rather than
  // turned negative.
  if (codec.sample_rate() > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return engine_error("wav: sample rate beyond 32 bits");
  }
  // A header may announce more frames than any image could hold; refuse before allocating
  // (the read would come up short anyway).
  const std::uint64_t per_frame_floor = codec.format_tag() == kWavImaAdpcm || codec.format_tag() == kWavMsAdpcm
                                            ? 0
                                            : codec.block_align();
  // Plain formats need block_align bytes for each frame, so the image's size limits the count they
  // can honestly announce.
  if (per_frame_floor != 0 && frames > size / per_frame_floor) return engine_error("wav: truncated image");
  // ADPCM packs two samples into a byte and adds a few from each header, so four frames per byte
  // is a generous ceiling. The second test keeps frames * channels * sizeof(float) within size_t.
  if (frames > size * 4 || frames > std::numeric_limits<std::size_t>::max() / sizeof(float) / channels) {
    return engine_error("wav: truncated image");
  }
  Samples interleaved(static_cast<std::size_t>(frames) * channels, 0.0f);
  const std::uint64_t got = codec.read_f32(interleaved.data(), frames);
  if (got != frames) return engine_error("wav: truncated image");

  Samples mono;
  if (channels == 1) {
    mono = std::move(interleaved);
  } else {
    mono.resize(static_cast<std::size_t>(frames));
    for (std::size_t f = 0; f < mono.size(); ++f) {
      // Channels are averaged, not summed, so the mix stays within the range of its inputs; equal
      // and opposite channels cancel to 0.
      double sum = 0;
      for (std::uint32_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
      mono[f] = static_cast<float>(sum / channels);
    }
    std::fill(interleaved.begin(), interleaved.end(), 0.0f);
  }
  // The caller may pass null when the rate is of no interest; it is written only once decoding has
  // succeeded.
  if (rate) *rate = static_cast<std::int32_t>(codec.sample_rate());
  return mono;
}

std::vector<std::uint8_t> encode_wav_f32_mono(std::span<const float> samples, std::uint32_t rate) {
  std::vector<std::uint8_t> out = wav_f32_mono_header(samples.size(), rate);
  out.reserve(out.size() + samples.size() * 4);
  for (float s : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &s, 4);
    // Written byte by byte from the low end, so the file is little-endian whatever the host's
    // order.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return out;
}

// Produces the 58 bytes that go before the samples, so a caller can write the header first and the
// data separately; encode_wav_f32_mono appends its samples to it.
std::vector<std::uint8_t> wav_f32_mono_header(std::uint64_t sample_count, std::uint32_t rate) {
  const std::uint64_t data_bytes = sample_count * 4;
  std::vector<std::uint8_t> out;
  auto tag = [&](std::string_view t) {
    for (char ch : t) out.push_back(static_cast<std::uint8_t>(ch));
  };
  auto le = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  tag("RIFF");
  // Everything after this field: the form tag, the "fmt " and "fact" chunks with their headers,
  // the data header and the data. For 1000 samples that is 50 + 4000 = 4050.
  le(4 + (8 + 18) + (8 + 4) + 8 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  // The 16 basic bytes plus the 2-byte length of an extension, which is written as 0 below.
  le(18, 4);
  le(kWavIeeeFloat, 2);
  le(1, 2);
  le(rate, 4);
  le(static_cast<std::uint64_t>(rate) * 4, 4);
  le(4, 2);
  le(32, 2);
  le(0, 2);
  tag("fact");
  le(4, 4);
  le(sample_count, 4);
  tag("data");
  le(data_bytes, 4);
  return out;
}

}  // namespace oskelo::engine
