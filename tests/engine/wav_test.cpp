// The audio-image reader over hand-built images of every container and sample format it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/wav_codec.h"

namespace oskelo::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Assembles audio images in memory, field by field, and decodes them, so a test can set any header
// value, even a contradictory one. Small writers append integers and tags, the container builders
// wrap sample data in chunks, and the decoding helper turns a result into plain samples. The
// caller supplies sample bytes already in the order the container expects. The ADPCM encoders
// track the state a decoder would have, which lets a decoded tone be compared with its source.
void put(Bytes& b, std::uint64_t v, int n, bool big = false) {
  // Takes the low n bytes of v: 0x1234 in two bytes gives 34 12, or 12 34 when big. A negative
  // sample cast to 64 bits keeps its two's complement form this way.
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (big ? n - 1 - i : i))));
}
// Byte by byte: GCC 12 warns falsely about range inserts into small vectors.
void put_tag(Bytes& b, const char* t) {
  // Copies exactly four characters without a terminator, so short tags need their trailing space,
  // as in "fmt ".
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}
void append(Bytes& b, const Bytes& more) {
  for (std::uint8_t v : more) b.push_back(v);
}

// The values a format chunk is built from. Nothing checks that they agree with each other, which
// the refusal tests rely on. For PCM block_align is the size of one frame over all channels; for
// ADPCM it is the size of a whole block.
struct Fmt {
  std::uint16_t tag;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t block_align;
  std::uint16_t bits;
};

// Gives 16 bytes for the plain form and 40 for the extensible one, where the real tag moves into
// the sub-format and 0xFFFE takes its place.
Bytes fmt_body(const Fmt& f, bool big = false, bool extensible = false) {
  Bytes b;
  put(b, extensible ? 0xFFFE : f.tag, 2, big);
  put(b, f.channels, 2, big);
  put(b, f.rate, 4, big);
  // Widened before multiplying, so the product cannot wrap in 32 bits; put then keeps its low four
  // bytes.
  put(b, static_cast<std::uint64_t>(f.rate) * f.block_align, 4, big);
  put(b, f.block_align, 2, big);
  put(b, f.bits, 2, big);
  if (extensible) {
    // The 22 bytes that follow are 2 + 4 + 2 + 14. These fields are written low byte first
    // whatever big says, so the extensible form belongs in little-endian images.
    put(b, 22, 2);
    put(b, f.bits, 2);
    put(b, 0, 4);
    put(b, f.tag, 2);  // sub-format GUID: the tag, then the fixed tail
    const std::uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (std::uint8_t v : tail) b.push_back(v);
  }
  return b;
}

// Writes tag, 32-bit size, body and padding. The default of declared stands for the body's real
// size and cannot clash with a size that fits the field; another value lets a header announce more
// than it holds.
void chunk(Bytes& b, const char* id, const Bytes& body, bool big = false, std::uint64_t declared = ~0ull) {
  put_tag(b, id);
  put(b, declared == ~0ull ? body.size() : declared, 4, big);
  append(b, body);
  // The padding byte is not counted in the size: the 5-byte LIST body declares 5 and takes 6, and
  // a reader that forgets this misses the next tag by one.
  if (body.size() & 1) b.push_back(0);
}

// Only the data chunk's size follows declared; the outer size stays that of the real body. With
// big the headers are swapped, but data is copied as given.
Bytes riff(const Fmt& f, const Bytes& data, bool big = false, bool extensible = false, std::uint64_t declared = ~0ull) {
  Bytes body;
  put_tag(body, "WAVE");
  chunk(body, "LIST", Bytes{'I', 'N', 'F', 'O', 'x'}, big);  // an odd-sized chunk to step over
  chunk(body, "fmt ", fmt_body(f, big, extensible), big);
  chunk(body, "data", data, big, declared);
  Bytes b;
  put_tag(b, big ? "RIFX" : "RIFF");
  // The outer size counts "WAVE" and the chunks, not the 8 bytes of tag and size before them.
  put(b, body.size(), 4, big);
  append(b, body);
  return b;
}

// The 32-bit sizes hold 0xFFFFFFFF as a marker, and the true data size stands in the ds64 chunk,
// which therefore has to come before the data.
Bytes rf64(const Fmt& f, const Bytes& data) {
  Bytes body;
  put_tag(body, "WAVE");
  Bytes ds64;
  // The 64-bit size of the whole file is left at zero; the data size after it is the one filled
  // in.
  put(ds64, 0, 8);
  put(ds64, data.size(), 8);
  put(ds64, data.size() / f.block_align, 8);
  put(ds64, 0, 4);
  chunk(body, "ds64", ds64);
  chunk(body, "fmt ", fmt_body(f));
  chunk(body, "data", data, false, 0xFFFFFFFFu);
  Bytes b;
  put_tag(b, "RF64");
  put(b, 0xFFFFFFFFu, 4);
  append(b, body);
  return b;
}

// Chunks here carry 16-byte identifiers and 64-bit sizes and start at multiples of 8, unlike the
// 4-byte tags and even padding of RIFF.
Bytes w64_proper(const Fmt& f, const Bytes& data) {
  auto guid = [](const char* tag) {
    Bytes g;
    put_tag(g, tag);
    const std::uint8_t tail[] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    for (std::uint8_t v : tail) g.push_back(v);
    return g;
  };
  auto w64_chunk = [&](Bytes& b, const char* tag, const Bytes& body) {
    append(b, guid(tag));
    // The size includes the 24 bytes of identifier and size, but not the padding. The 3-byte chunk
    // starts at 40 and declares 27, so it ends at 67 and the next begins at 72.
    put(b, body.size() + 24, 8);
    append(b, body);
    while (b.size() % 8) b.push_back(0);
  };
  Bytes b = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  put(b, 0, 8);
  append(b, guid("wave"));
  w64_chunk(b, "fact", Bytes{1, 2, 3});  // 3 bytes: the next chunk starts at the 8-byte boundary
  w64_chunk(b, "fmt ", fmt_body(f));
  w64_chunk(b, "data", data);
  return b;
}

// An 80-bit extended float of an integer rate.
Bytes extended(std::uint32_t rate) {
  // Finds the highest set bit, so the rate must not be zero. For 44100 that is bit 15.
  int e = 31;
  while (!(rate & (1u << e))) --e;
  Bytes b;
  put(b, 16383 + e, 2, true);
  // This format stores its leading 1 explicitly, so the highest set bit is moved to bit 63. 44100
  // gets exponent 16383 + 15 and is shifted left by 48.
  put(b, static_cast<std::uint64_t>(rate) << (63 - e), 8, true);
  return b;
}

// Without a type this is plain AIFF; with one it is AIFC, and the type decides how data must be
// encoded, for example low byte first for "sowt".
Bytes aiff(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate, const Bytes& data, const char* type = nullptr) {
  Bytes comm;
  put(comm, channels, 2, true);
  put(comm, 0, 4, true);  // frame count: the reader goes by the data
  put(comm, bits, 2, true);
  append(comm, extended(rate));
  if (type) {
    put_tag(comm, type);
    comm.push_back(0);  // empty name, padded
    comm.push_back(0);
  }
  Bytes ssnd;
  // Offset and block size are both zero, so the samples follow directly.
  put(ssnd, 0, 4, true);
  put(ssnd, 0, 4, true);
  append(ssnd, data);
  Bytes body;
  put_tag(body, type ? "AIFC" : "AIFF");
  chunk(body, "SSND", ssnd, true);  // before COMM: the order is free
  chunk(body, "COMM", comm, true);
  Bytes b;
  put_tag(b, "FORM");
  put(b, body.size(), 4, true);
  append(b, body);
  return b;
}

// A failure is recorded without ending the test, as a function that returns a value cannot use
// ASSERT. The caller then gets an empty list, so tests that index the result assert its size
// first.
Samples decode(const Bytes& image, std::int32_t* rate = nullptr) {
  auto r = decode_wav_mono(image.data(), image.size(), rate);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : Samples{};
}

Bytes le_samples(std::initializer_list<std::int64_t> values, int bytes, bool big = false) {
  Bytes b;
  for (std::int64_t v : values) put(b, static_cast<std::uint64_t>(v), bytes, big);
  return b;
}

TEST(WavPcm, IntegerWidths) {
  // 8-bit samples are unsigned: value * (2 / 255) - 1, in single precision.
  const auto bytes = decode(riff({1, 1, 8000, 1, 8}, Bytes{255, 0, 128}));
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_EQ(bytes[0], 1.0f);
  EXPECT_EQ(bytes[1], -1.0f);
  // 128 gives 256 / 255 - 1, so the midpoint of unsigned samples is slightly above zero.
  EXPECT_NEAR(bytes[2], 1.0f / 255.0f, 1e-7f);
  EXPECT_EQ(decode(riff({1, 1, 8000, 2, 16}, le_samples({16384, -32768}, 2))), (Samples{0.5f, -1.0f}));
  // Low byte first: 0x800000 is the most negative 24-bit value and 0x400000 is half of full scale,
  // so the sign has to be extended from bit 23.
  EXPECT_EQ(decode(riff({1, 1, 8000, 3, 24}, Bytes{0x00, 0x00, 0x80, 0x00, 0x00, 0x40})),
            (Samples{-1.0f, 0.5f}));
  const auto wide = decode(riff({1, 1, 8000, 4, 32}, le_samples({2147483647, -1073741824}, 4)));
  ASSERT_EQ(wide.size(), 2u);
  // 2147483647 has more digits than a float holds and may round to 1.0, but must not pass it.
  EXPECT_NEAR(wide[0], 1.0f, 1e-7f);
  EXPECT_LE(wide[0], 1.0f);
  EXPECT_EQ(wide[1], -0.5f);
  EXPECT_EQ(decode(riff({1, 1, 8000, 8, 64}, le_samples({std::int64_t{1} << 62}, 8))), (Samples{0.5f}));
  // Six bytes match no native integer type: 2^46 / 2^47 is 0.5.
  EXPECT_EQ(decode(riff({1, 1, 8000, 6, 48}, le_samples({std::int64_t{1} << 46}, 6))), (Samples{0.5f}));
}

TEST(WavPcm, ChannelsAreAveragedAlike) {
  // Two frames of +0.5 and -0.5 cancel; reading the channels in sequence instead would give four
  // samples.
  EXPECT_EQ(decode(riff({1, 2, 8000, 4, 16}, le_samples({16384, -16384, 16384, -16384}, 2))),
            (Samples{0.0f, 0.0f}));
  EXPECT_EQ(decode(riff({1, 3, 8000, 6, 16}, le_samples({16384, 16384, -8192}, 2))),
            (Samples{static_cast<float>((0.5 + 0.5 - 0.25) / 3)}));
}

TEST(WavFormats, FloatsAndCompandedSamples) {
  Bytes f32;
  for (float v : {0.25f, -2.0f}) {
    std::uint32_t bits;
    // The bit pattern is copied and then written by put, so the image does not depend on the byte
    // order of the host.
    std::memcpy(&bits, &v, 4);
    put(f32, bits, 4);
  }
  // -2.0 lies beyond full scale and comes back as it is: float samples are not clamped.
  EXPECT_EQ(decode(riff({3, 1, 48000, 4, 32}, f32)), (Samples{0.25f, -2.0f}));
  Bytes f64;
  for (double v : {0.125, 1e300}) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put(f64, bits, 8);
  }
  const auto doubles = decode(riff({3, 1, 48000, 8, 64}, f64));
  ASSERT_EQ(doubles.size(), 2u);
  EXPECT_EQ(doubles[0], 0.125f);
  // 1e300 does not fit a float and becomes infinity; the file is not refused for it.
  EXPECT_TRUE(std::isinf(doubles[1]));
  // G.711: A-law 0xD5 and 0x55 are +-8, 0xAA is +32256; mu-law 0x80 is +32124, 0xFF is 0.
  EXPECT_EQ(decode(riff({6, 1, 8000, 1, 8}, Bytes{0xD5, 0x55, 0xAA})),
            (Samples{8.0f / 32768, -8.0f / 32768, 32256.0f / 32768}));
  // 0x00 mirrors 0x80 with the sign reversed, and 0x7F is the negative zero, which compares equal
  // to 0.0f.
  EXPECT_EQ(decode(riff({7, 1, 8000, 1, 8}, Bytes{0x80, 0x00, 0xFF, 0x7F})),
            (Samples{32124.0f / 32768, -32124.0f / 32768, 0.0f, 0.0f}));
}

TEST(WavContainers, EveryKindReadsTheSameSamples) {
  const Samples want{0.5f, -0.25f, 0.0f};
  const Fmt f{1, 1, 44100, 2, 16};
  const Bytes le = le_samples({16384, -8192, 0}, 2);
  const Bytes be = le_samples({16384, -8192, 0}, 2, true);
  struct Row {
    const char* name;
    Bytes image;
  };
  // All rows hold the same three samples at the same rate, so a difference points to the
  // container. Big-endian containers take the swapped bytes, except "sowt".
  const Row rows[] = {
      {"riff", riff(f, le)},
      {"riff_extensible", riff(f, le, false, true)},
      {"rifx", riff(f, be, true)},
      {"rf64", rf64(f, le)},
      {"w64", w64_proper(f, le)},
      {"aiff", aiff(1, 16, 44100, be)},
      {"aifc_none", aiff(1, 16, 44100, be, "NONE")},
      {"aifc_sowt", aiff(1, 16, 44100, le, "sowt")},
  };
  for (const Row& row : rows) {
    std::int32_t rate = 0;
    auto r = decode_wav_mono(row.image.data(), row.image.size(), &rate);
    ASSERT_TRUE(r.ok()) << row.name;
    EXPECT_EQ(*r, want) << row.name;
    EXPECT_EQ(rate, 44100) << row.name;
  }
}

TEST(WavContainers, AiffSampleTypes) {
  // The signed range is moved up by 128 before scaling: 0x7F becomes 255 and gives 1, 0x80 becomes
  // 0 and gives -1.
  const auto signed_bytes = decode(aiff(1, 8, 8000, Bytes{0x7F, 0x80, 0x00}));  // read like unsigned
  ASSERT_EQ(signed_bytes.size(), 3u);
  EXPECT_EQ(signed_bytes[0], 1.0f);
  EXPECT_EQ(signed_bytes[1], -1.0f);
  EXPECT_NEAR(signed_bytes[2], 1.0f / 255.0f, 1e-7f);
  EXPECT_EQ(decode(aiff(1, 8, 8000, Bytes{255, 0}, "raw ")), (Samples{1.0f, -1.0f}));  // unsigned
  Bytes f32;
  float v = -0.75f;
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put(f32, bits, 4, true);
  EXPECT_EQ(decode(aiff(1, 32, 8000, f32, "fl32")), (Samples{-0.75f}));
  // The header says 16 bits, yet one byte makes one sample: for companded types the width comes
  // from the type.
  EXPECT_EQ(decode(aiff(1, 16, 8000, Bytes{0x80}, "ulaw")), (Samples{32124.0f / 32768}));
  EXPECT_EQ(decode(aiff(1, 16, 8000, Bytes{0xD5}, "alaw")), (Samples{8.0f / 32768}));
  const Bytes unknown = aiff(1, 16, 8000, Bytes{0, 0}, "ima4");
  EXPECT_FALSE(decode_wav_mono(unknown.data(), unknown.size(), nullptr).ok());
}

// Test encoders for the two ADPCM formats, written from the published algorithms: decoding
// what they produce must give back the signal they were fed, up to the coding error.
std::vector<std::int16_t> test_tone(std::size_t n, double phase) {
  // The slope is at most 12000 * 0.05 = 600 per sample, which the encoders' steps must be able to
  // follow.
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(12000 * std::sin(0.05 * static_cast<double>(i) + phase));
  return s;
}

// Step sizes by index. There are 89, hence the clamp to 0..88 in ima_encode.
constexpr int kImaStep[89] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60,
                              66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
                              408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707,
                              1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484,
                              7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385,
                              24623, 27086, 29794, 32767};
// Looked up by the low three bits of a nibble: small differences lower the step index by one,
// large ones raise it by up to 8.
constexpr int kImaIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Each block starts with a 4-byte header per channel, then the channels take turns with 4 bytes,
// which is 8 samples. The encoder predicts from the value a decoder will have rebuilt, not from
// the true sample, so coding errors do not pile up.
Bytes ima_encode(const std::vector<std::vector<std::int16_t>>& ch, std::uint16_t block_align) {
  const std::size_t c = ch.size();
  // Two samples to a byte after the headers, plus the one in the header: 256 bytes of mono give
  // 252 * 2 + 1 = 505.
  const std::size_t per_block = (block_align - 4 * c) * 2 / c + 1;
  Bytes out;
  // Step 40 is 337, and one nibble can move the prediction by up to 42 + 337 + 168 + 84 = 631,
  // just enough for the tone.
  std::vector<int> index(c, 40);  // a step near the tone's slope; carried on through the headers
  for (std::size_t start = 0; start < ch[0].size(); start += per_block) {
    std::vector<int> pred(c);
    for (std::size_t k = 0; k < c; ++k) {
      pred[k] = ch[k][start];
      put(out, static_cast<std::uint16_t>(pred[k]), 2);
      out.push_back(static_cast<std::uint8_t>(index[k]));
      out.push_back(0);
    }
    for (std::size_t g = 0; g < (per_block - 1) / 8; ++g) {
      for (std::size_t k = 0; k < c; ++k) {
        std::uint8_t bytes[4] = {};
        for (int i = 0; i < 8; ++i) {
          const std::size_t at = start + 1 + g * 8 + static_cast<std::size_t>(i);
          // A last block that is not full is filled up with silence.
          const int x = at < ch[k].size() ? ch[k][at] : 0;
          const int step = kImaStep[index[k]];
          int diff = x - pred[k];
          int nib = 0;
          if (diff < 0) {
            nib = 8;
            diff = -diff;
          }
          // The sum repeats the decoder's truncating shifts. With step 337 a difference of 200
          // sets only bit 2, since 200 >= 168 leaves 32, below 84; the decoder then moves by 42 +
          // 168 = 210.
          int delta = step >> 3;
          if (diff >= step) { nib |= 4; diff -= step; delta += step; }
          if (diff >= step >> 1) { nib |= 2; diff -= step >> 1; delta += step >> 1; }
          if (diff >= step >> 2) { nib |= 1; delta += step >> 2; }
          pred[k] = std::clamp(pred[k] + ((nib & 8) ? -delta : delta), -32768, 32767);
          index[k] = std::clamp(index[k] + kImaIndex[nib & 7], 0, 88);
          // The earlier sample goes into the low half of the byte.
          bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] | (nib << ((i & 1) * 4)));
        }
        for (std::uint8_t v : bytes) out.push_back(v);
      }
    }
  }
  return out;
}

// The header takes 7 bytes per channel, grouped by field and not by channel: predictors, steps,
// newer samples, older samples. As in ima_encode, the state follows the decoded values.
Bytes ms_encode(const std::vector<std::vector<std::int16_t>>& ch, std::uint16_t block_align) {
  static constexpr int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
  const std::size_t c = ch.size();
  // The header holds two samples per channel, so 256 bytes of mono give 249 * 2 + 2 = 500. A block
  // needs at least those two in the signal.
  const std::size_t per_block = (block_align - 7 * c) * 2 / c + 2;
  Bytes out;
  for (std::size_t start = 0; start < ch[0].size(); start += per_block) {
    std::vector<int> delta(c, 16), s1(c), s2(c);
    for (std::size_t k = 0; k < c; ++k) out.push_back(1);  // predictor 1: (512, -256)
    for (std::size_t k = 0; k < c; ++k) put(out, 16, 2);
    for (std::size_t k = 0; k < c; ++k) {
      // The second sample of the block is stored before the first, though it is played after it.
      s1[k] = ch[k][start + 1];
      put(out, static_cast<std::uint16_t>(s1[k]), 2);
    }
    for (std::size_t k = 0; k < c; ++k) {
      s2[k] = ch[k][start];
      put(out, static_cast<std::uint16_t>(s2[k]), 2);
    }
    std::vector<int> nibbles;
    for (std::size_t i = 2; i < per_block; ++i) {
      for (std::size_t k = 0; k < c; ++k) {
        const std::size_t at = start + i;
        const int x = at < ch[k].size() ? ch[k][at] : 0;
        // Extends the line through the last two samples, 2 * s1 - s2: after 90 and 100 it predicts
        // 110.
        const int predicted = (s1[k] * 512 - s2[k] * 256) >> 8;
        int nib = static_cast<int>(std::lround(static_cast<double>(x - predicted) / delta[k]));
        nib = std::clamp(nib, -8, 7);
        const int value = std::clamp(predicted + nib * delta[k], -32768, 32767);
        s2[k] = s1[k];
        s1[k] = value;
        // The step is scaled by the factor over 256 and never falls below 16. A step of 100
        // becomes 300 after nibble -8, which indexes entry 8 with 768.
        delta[k] = std::max(16, (kAdapt[nib & 15] * delta[k]) >> 8);
        nibbles.push_back(nib & 15);
      }
    }
    for (std::size_t i = 0; i < nibbles.size(); i += 2) {
      // The earlier nibble goes into the high half, the reverse of ima_encode. Pairing needs an
      // even count, which whole blocks of the tested sizes give.
      out.push_back(static_cast<std::uint8_t>((nibbles[i] << 4) | nibbles[i + 1]));
    }
  }
  return out;
}

TEST(WavAdpcm, DecodesWhatTheEncodersWrote) {
  for (int channels : {1, 2}) {
    const std::uint16_t ima_align = static_cast<std::uint16_t>(256 * channels);
    const std::size_t ima_block = (ima_align - 4u * channels) * 2 / channels + 1;
    const std::uint16_t ms_align = static_cast<std::uint16_t>(256 * channels);
    const std::size_t ms_block = (ms_align - 7u * channels) * 2 / channels + 2;
    struct Row {
      std::uint16_t tag;
      std::uint16_t align;
      std::size_t per_block;
    };
    // Tag 17 selects the IMA layout and tag 2 the Microsoft one.
    for (const Row& row : {Row{17, ima_align, ima_block}, Row{2, ms_align, ms_block}}) {
      std::vector<std::vector<std::int16_t>> signal;
      for (int k = 0; k < channels; ++k) signal.push_back(test_tone(3 * row.per_block, 0.0));  // equal: the mean is the tone
      const Bytes data = row.tag == 17 ? ima_encode(signal, row.align) : ms_encode(signal, row.align);
      const auto decoded = decode(riff({row.tag, static_cast<std::uint16_t>(channels), 22050, row.align, 4}, data));
      ASSERT_EQ(decoded.size(), 3 * row.per_block) << row.tag << " " << channels;
      double worst = 0;
      for (std::size_t i = 0; i < decoded.size(); ++i) {
        worst = std::max(worst, std::fabs(decoded[i] - signal[0][i] / 32768.0));
      }
      // 0.03 of full scale is about 983 units, against a tone of 12000.
      EXPECT_LT(worst, 0.03) << "tag " << row.tag << ", channels " << channels;
      EXPECT_EQ(decoded[0], signal[0][0] / 32768.0f) << "the header sample is exact";
    }
  }
}

// Nibbles that keep the step growing (a loud block, or a header's largest step) hold the step
// where it still multiplies within range: the block decodes, clamped at full scale.
TEST(WavAdpcm, AnEverGrowingMsStepStaysInRange) {
  Bytes data{1};   // predictor 1
  put(data, 0x7FFF, 2);  // the largest initial step
  put(data, 0, 2);
  put(data, 0, 2);
  // After 7 header bytes, 249 bytes hold 498 nibbles. A step growing about 2.4 times for each
  // would leave the range of a 32-bit int after some 13 of them, so the decoder has to hold it.
  data.resize(256, 0x77);  // nibble 7 throughout: the step grows by 614/256 each time
  const auto decoded = decode(riff({2, 1, 22050, 256, 4}, data));
  ASSERT_EQ(decoded.size(), (256u - 7u) * 2u + 2u);
  EXPECT_EQ(decoded.back(), 32767 / 32768.0f);
}

// Each row breaks one rule, and all must end in the same message, so a caller cannot tell the
// causes apart.
TEST(WavRefusals, EveryFailureIsTheEngineError) {
  const Fmt f{1, 1, 8000, 2, 16};
  Bytes truncated = riff(f, Bytes(1998, 0), false, false, 2000);  // announces 1000 frames, holds 999
  Bytes no_fmt;
  put_tag(no_fmt, "RIFF");
  put(no_fmt, 12, 4);
  put_tag(no_fmt, "WAVE");
  chunk(no_fmt, "data", Bytes{0, 0});
  Bytes no_data;
  put_tag(no_data, "RIFF");
  // 28 is "WAVE", the 8-byte chunk header and the 16-byte body.
  put(no_data, 28, 4);
  put_tag(no_data, "WAVE");
  chunk(no_data, "fmt ", fmt_body(f));
  // The lower-case tag begins a 16-byte identifier, of which only 8 bytes are there.
  Bytes wave64_without_rest = {'r', 'i', 'f', 'f', 0, 0, 0, 0};
  struct Row {
    const char* name;
    Bytes image;
  };
  const Row rows[] = {
      {"unknown_container", Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"too_short", Bytes{'R', 'I'}},
      {"not_wave", [] { Bytes b{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}; return b; }()},
      {"no_format_chunk", no_fmt},
      {"no_data_chunk", no_data},
      {"unknown_format_tag", riff({0x55, 1, 8000, 1, 8}, Bytes{1, 2})},
      {"truncated", truncated},
      {"empty_data", riff(f, Bytes{})},
      {"no_channels", riff({1, 0, 8000, 2, 16}, Bytes{0, 0})},
      {"rate_zero", riff({1, 1, 0, 2, 16}, Bytes{0, 0})},
      {"block_align_not_divisible", riff({1, 2, 8000, 3, 12}, Bytes{0, 0, 0})},
      {"float_of_three_bytes", riff({3, 1, 8000, 3, 24}, Bytes{0, 0, 0})},
      {"wave64_identifier_cut", wave64_without_rest},
      {"huge_announced_size", riff(f, Bytes{0, 0}, false, false, 0xFFFFFFF0u)},
  };
  for (const Row& row : rows) {
    auto r = decode_wav_mono(row.image.data(), row.image.size(), nullptr);
    ASSERT_FALSE(r.ok()) << row.name;
    EXPECT_EQ(r.error().message, "Error.") << row.name;
  }
  // Null with a nonzero size and, below, a good pointer with size zero are both refused before any
  // header is read.
  EXPECT_FALSE(decode_wav_mono(nullptr, 10, nullptr).ok());
  const Bytes ok = riff(f, Bytes{0, 0});
  EXPECT_FALSE(decode_wav_mono(ok.data(), 0, nullptr).ok());
}

TEST(WavRates, ReturnedAsStored) {
  std::int32_t rate = 0;
  // An unusual rate is passed on without rounding to a common one.
  decode(riff({1, 1, 12345, 2, 16}, Bytes{0, 0}), &rate);
  EXPECT_EQ(rate, 12345);
}

TEST(WavWriter, FloatMonoImagesReadBackExactly) {
  // 1.5 would be lost by clamping and 1e-20 by a detour through integers, so equality shows the
  // floats are stored as they are.
  const Samples samples{0.0f, 1.5f, -0.125f, 1e-20f};
  const auto image = encode_wav_f32_mono(samples, 96000);
  auto codec = WavCodec::open_memory(image);
  ASSERT_TRUE(codec.ok());
  EXPECT_EQ(codec->format_tag(), kWavIeeeFloat);
  EXPECT_EQ(codec->bits_per_sample(), 32);
  std::int32_t rate = 0;
  EXPECT_EQ(decode(image, &rate), samples);
  EXPECT_EQ(rate, 96000);
}

}  // namespace
}  // namespace oskelo::engine
