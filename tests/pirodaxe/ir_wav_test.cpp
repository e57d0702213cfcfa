// WAV images to IR slot samples: frame limit, channel mean, scaling per sample width, linear
// resampling to 44.1 kHz, and what the conversion refuses.
#include "pirodaxe/ir_wav.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "wav_image.h"

namespace oskelo::pirodaxe {
namespace {

using oskelo::testing::wav_image;
using oskelo::testing::WavFormat;

Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes b;
  for (auto s : samples) put_u16le(b, static_cast<std::uint16_t>(s));
  return b;
}

Bytes f32(const std::vector<float>& samples) {
  Bytes b;
  for (float s : samples) put_u32le(b, std::bit_cast<std::uint32_t>(s));
  return b;
}

// A ramp of `frames` mono 16-bit samples, value 4 * i.
std::vector<std::int16_t> ramp(std::size_t frames) {
  std::vector<std::int16_t> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = static_cast<std::int16_t>(4 * i);
  return v;
}

std::vector<float> convert(const Bytes& image) {
  auto r = ir_samples_from_wav(image);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : std::vector<float>{};
}

TEST(IrWav, LengthsAfterResampling) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t frames;
    std::size_t taps;
  };
  const Case cases[] = {
      {48000, 2, 2000, 941},  // 1024 frames read
      {22050, 1, 300, 600},
      {44100, 1, 5000, 1024},
      {44100, 1, 1, 1},
      {22050, 1, 1, 2},       // both taps are the one frame
      {22050, 1, 4096, 1024}, // doubled, then cut
      {48000, 1, 100, 92},
      {192000, 1, 3, 1},      // fewer taps than frames, never none
  };
  for (const Case& c : cases) {
    const std::vector<std::int16_t> mono = ramp(c.frames);
    std::vector<std::int16_t> interleaved;
    for (auto s : mono) interleaved.insert(interleaved.end(), c.channels, s);
    const auto taps = convert(wav_image({1, c.channels, c.rate, 16}, pcm16(interleaved)));
    EXPECT_EQ(taps.size(), c.taps) << c.rate << " Hz, " << c.frames << " frames";
  }
}

TEST(IrWav, MeanOfChannelsAndLinearInterpolation) {
  // Stereo 22050 Hz: frame values (0 + 8192) / 2 and (16384 + 0) / 2 after scaling by 2^-15.
  const auto half = convert(wav_image({1, 2, 22050, 16}, pcm16({0, 8192, 16384, 0})));
  ASSERT_EQ(half.size(), 4u);
  EXPECT_FLOAT_EQ(half[0], 0.125f);
  EXPECT_FLOAT_EQ(half[1], (0.125f + 0.25f) / 2);  // halfway between the frames
  EXPECT_FLOAT_EQ(half[2], 0.25f);
  EXPECT_FLOAT_EQ(half[3], 0.25f);  // past the last pair: the last value

  // 48 kHz: tap j lies at j * 48000/44100 frames.
  const auto ramped = convert(wav_image({1, 1, 48000, 16}, pcm16(ramp(100))));
  const double step = 4.0 / 32768.0;
  for (std::size_t j : {1u, 50u, 90u}) {
    EXPECT_NEAR(ramped[j], step * static_cast<double>(j) * 48000.0 / 44100.0, 1e-7) << j;
  }
  EXPECT_FLOAT_EQ(ramped[91], static_cast<float>(step * 99));  // beyond frame 98: the last value
}

TEST(IrWav, EverySampleWidthScalesToTheSameRange) {
  struct Case {
    const char* what;
    WavFormat format;
    Bytes data;
    std::vector<float> taps;
  };
  const Case cases[] = {
      // Unsigned bytes around 128: silence is 0, not an offset.
      {"8-bit", {1, 1, 44100, 8}, {128, 128, 255, 0, 192}, {0.0f, 0.0f, 127.0f / 128, -1.0f, 0.5f}},
      {"8-bit stereo", {1, 2, 44100, 8}, {128, 192, 0, 255}, {0.25f, -1.0f / 256}},
      {"16-bit", {1, 1, 44100, 16}, pcm16({-32768, 16384, 0}), {-1.0f, 0.5f, 0.0f}},
      {"24-bit", {1, 1, 44100, 24}, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}, {0.5f, -1.0f}},
      {"32-bit", {1, 1, 44100, 32}, {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x20}, {-0.5f, 0.25f}},
      {"float", {3, 1, 44100, 32}, f32({0.75f, -2.0f, 1e-6f}), {0.75f, -2.0f, 1e-6f}},
      {"float stereo", {3, 2, 44100, 32}, f32({0.5f, -0.25f}), {0.125f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(wav_image(c.format, c.data)), c.taps) << c.what;
  }
}

TEST(IrWav, Refusals) {
  struct Case {
    const char* what;
    Bytes image;
    std::string error;  // empty: any text other than "e"
  };
  const Case cases[] = {
      {"not an audio image", Bytes{'R', 'I', 'F', 'X', 0, 0}, ""},
      {"A-law", wav_image({6, 1, 44100, 8}, {1, 2, 3}), "Unsupported WAV sample format: integer PCM or 32-bit float only"},
      {"64-bit float", wav_image({3, 1, 44100, 64}, Bytes(16, 0)), "Unsupported WAV sample format: integer PCM or 32-bit float only"},
      {"no channels", wav_image({1, 0, 44100, 16}, Bytes(4, 0)), ""},
      {"no frames", wav_image({1, 1, 44100, 16}, {}), "e"},
      {"sample rate 0", wav_image({1, 1, 0, 16}, pcm16({1, 2})), "e"},
      {"fewer frames than announced", wav_image({1, 1, 44100, 16}, pcm16({1, 2, 3}), 20), "e"},
  };
  for (const Case& c : cases) {
    const auto r = ir_samples_from_wav(c.image);
    ASSERT_FALSE(r) << c.what;
    if (c.error.empty()) {
      EXPECT_NE(r.error().message, "e") << c.what;
      EXPECT_FALSE(r.error().message.empty()) << c.what;
    } else {
      EXPECT_EQ(r.error().message, c.error) << c.what;
    }
  }
}

TEST(IrWav, SlotBytesAreLittleEndianFloats) {
  const float taps[] = {1.0f, -0.5f};
  EXPECT_EQ(ir_slot_bytes(taps), (Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF}));
}

}  // namespace
}  // namespace oskelo::pirodaxe
