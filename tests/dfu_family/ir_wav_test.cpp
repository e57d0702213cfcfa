// WAV images to device impulse responses: channel means, integer scaling, 8-bit centring,
// resampling and the cut to 1024 values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dfu_family/ir_wav.h"
#include "wav_fixture.h"

namespace oskelo::dfu_family {
namespace {

void put(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data) {
  return testing::wav_image(tag, channels, rate, bits, data);
}

Bytes floats(const std::vector<float>& v) {
  Bytes b;
  for (float f : v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    put(b, bits, 4);
  }
  return b;
}

std::vector<float> values(const Bytes& device_bytes) {
  std::vector<float> out(device_bytes.size() / 4);
  std::memcpy(out.data(), device_bytes.data(), device_bytes.size());
  return out;
}

TEST(DfuFamilyIrWav, StereoSixteenBitIsTheScaledChannelMean) {
  Bytes data;
  for (int f = 0; f < 2000; ++f) {
    put(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(f)), 2);
    put(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(-3 * f)), 2);
  }
  const auto ir = ir_bytes_from_wav(wav(1, 2, 44100, 16, data));
  ASSERT_TRUE(ir.ok()) << ir.error().message;
  ASSERT_EQ(ir->size(), 4096u);  // 1024 values: 64 chunks of 64 bytes
  const auto v = values(*ir);
  for (std::size_t f : {0, 1, 511, 1023}) {
    const float x = static_cast<float>(f);
    EXPECT_FLOAT_EQ(v[f], (x / 32768.0f + (-3.0f * x) / 32768.0f) / 2.0f) << f;
  }
}

TEST(DfuFamilyIrWav, EightBitSamplesAreCentred) {
  // Silence, the extremes and one step either side: stored unsigned, read as x - 128.
  const auto ir = ir_bytes_from_wav(wav(1, 1, 44100, 8, Bytes{128, 128, 0, 255, 129, 127}));
  ASSERT_TRUE(ir.ok()) << ir.error().message;
  EXPECT_EQ(values(*ir), (std::vector<float>{0.0f, 0.0f, -1.0f, 127.0f / 128.0f, 1.0f / 128.0f, -1.0f / 128.0f}));
}

TEST(DfuFamilyIrWav, ResamplingToTheDeviceRate) {
  // 48 kHz, 100 frames: ceil(100 * 44100 / 48000) = 92 values, the last one the last frame.
  std::vector<float> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 100.0f;
  const auto ir = ir_bytes_from_wav(wav(3, 1, 48000, 32, floats(ramp)));
  ASSERT_TRUE(ir.ok()) << ir.error().message;
  const auto v = values(*ir);
  ASSERT_EQ(v.size(), 92u);
  EXPECT_FLOAT_EQ(v.back(), 0.99f);
  EXPECT_NEAR(v[1], 48000.0f / 44100.0f / 100.0f, 1e-6f);  // between frames 1 and 2

  // 22.05 kHz, 5000 frames: 4096 are read, doubled, cut to 1024, so frames 0 to 512 count.
  std::vector<float> long_ramp(5000);
  for (std::size_t i = 0; i < long_ramp.size(); ++i) long_ramp[i] = static_cast<float>(i);
  const auto slow = resample_to_ir_rate(std::vector<float>(long_ramp.begin(), long_ramp.begin() + 4096), 22050);
  ASSERT_TRUE(slow.ok());
  ASSERT_EQ(slow->size(), 1024u);
  EXPECT_FLOAT_EQ(slow->at(1023), 511.5f);
  const auto file = ir_bytes_from_wav(wav(3, 1, 22050, 32, floats(long_ramp)));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(values(*file), *slow);
}

TEST(DfuFamilyIrWav, ShortAndBadFiles) {
  const auto one = ir_bytes_from_wav(wav(3, 1, 44100, 32, floats({0.25f})));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(values(*one), std::vector<float>{0.25f});

  // Half a stereo frame is dropped, so nothing is left.
  EXPECT_EQ(ir_bytes_from_wav(wav(1, 2, 44100, 16, Bytes{1, 0})).error().message, "e");
  EXPECT_EQ(ir_bytes_from_wav(wav(1, 1, 0, 16, Bytes{1, 0})).error().message, "e");
  const auto not_wav = ir_bytes_from_wav(Bytes{'n', 'o', 'p', 'e', 0, 0});
  ASSERT_FALSE(not_wav.ok());
  EXPECT_NE(not_wav.error().message, "e");  // the reader says what is wrong
  EXPECT_EQ(ir_bytes_from_wav(wav(6, 1, 8000, 8, Bytes{0xD5})).error().message,
            "Unsupported WAV sample format: integer PCM or 32-bit float only");

  const auto missing = ir_bytes_from_wav_file("/nonexistent/ir.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

}  // namespace
}  // namespace oskelo::dfu_family
