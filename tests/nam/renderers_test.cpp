// The renderers: the runner order and its fall-back, the engine runner's codes, mono WAV input,
// the built-in reference capture, and the two runners agreeing on plain WaveNet files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/wavenet_model.h"
#include "model_fixtures.h"
#include "nam/container_model.h"
#include "nam/container_runner.h"
#include "nam/model_files.h"
#include "nam/reference_capture.h"
#include "nam/renderers.h"

namespace oskelo::nam {
namespace {

using namespace testing;

const std::string kTestData = OSKELO_NAM_TESTDATA;

// An error's message is the code itself, so success and refusal can both be compared as one
// string.
std::string code_of(const Result<NamRunResult>& r) { return r ? std::string("ok") : r.error().message; }

// All else keeps the ModelShape defaults, so the bottleneck alone decides which runner can play
// the file.
Json extended_only_model() {
  ModelShape s;
  s.arrays[0].bottleneck = 1;  // a bottleneck: the engine refuses the file
  return wavenet_file(s);
}

// A file the engine refuses must fall to the container runner, and a code comes out only when
// neither plays it. Each case runs over given samples and over the built-in capture, and the
// outcome must be the same for both.
TEST(Renderers, TryTheRunnersInTheirOrderAndFallBack) {
  TempFolder dir;
  ModelShape broken_inner;
  Json broken_container = container_file({submodel(1.0, wavenet_file(broken_inner))});
  // Without head_size in its inner model the container cannot be played, and the caller sees only
  // the closing code E_2035.
  broken_container["config"]["submodels"][0]["model"]["config"]["layers"][0].erase("head_size");
  struct Case {
    const char* name;
    Json file;
    std::string outcome;  // the runner that played it, or the code
  };
  const Case cases[] = {
      {"plain_wavenet_by_the_engine", wavenet_file({}), "engine"},
      {"extended_options_by_the_fall_back", extended_only_model(), "container"},
      {"container_by_the_container_runner", container_file({submodel(1.0, wavenet_file({}))}), "container"},
      {"container_neither_plays", broken_container, "E_2035"},
      {"other_architecture", Json{{"architecture", "LSTM"}, {"config", Json::object()}}, "E_2035"},
  };
  const auto x = test_signal(500);
  for (const Case& c : cases) {
    const std::string path = dir.write(std::string(c.name) + ".nam", c.file);
    for (const bool reference : {false, true}) {
      const auto r = reference ? render_nam_over_reference(path) : render_nam_over_samples(x.data(), x.size(), 48000, path);
      const std::string got = r ? (r->runner == NamRunner::engine ? "engine" : "container") : r.error().message;
      EXPECT_EQ(got, c.outcome) << c.name << (reference ? " over the reference" : " over samples");
      if (r) {
        EXPECT_EQ(r->input.size(), reference ? kReferenceCaptureSamples : x.size());
        EXPECT_EQ(r->output.size(), r->input.size());
      }
    }
  }
  // A missing file gives the same code as a file that neither runner plays.
  EXPECT_EQ(code_of(render_nam_over_samples(x.data(), x.size(), 48000, (dir.path() / "absent.nam").string())),
            "E_2035");
}

TEST(Renderers, EngineRunnerCodes) {
  TempFolder dir;
  const std::string model = dir.write("m.nam", wavenet_file({}));
  const std::string refused = dir.write("x.nam", extended_only_model());
  const auto x = test_signal(100);
  struct Case {
    const char* name;
    std::size_t count;
    std::uint32_t rate;
    std::string path;
    std::string code;
  };
  // Each failing row changes one argument of the last row, which plays, so its code can come only
  // from that change. The byte 0xff never occurs in UTF-8. The NUL is added as a std::string of
  // length 1, because a plain literal would end there.
  const Case cases[] = {
      {"no_samples", 0, 48000, model, "E_7010"},
      {"rate_below_one", 100, 0, model, "E_7011"},
      {"path_not_utf8", 100, 48000, model + "\xff", "E_7012"},
      {"path_with_nul", 100, 48000, model + std::string(1, '\0') + "x", "E_7013"},
      {"engine_refuses", 100, 48000, refused, "E_7014"},
      {"plays", 100, 48000, model, "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of(render_with_engine_samples(x.data(), c.count, c.rate, c.path)), c.code) << c.name;
  }
  // The capture leaves no samples or rate to refuse, so only the path and model codes are tried.
  EXPECT_EQ(code_of(render_with_engine_reference(model + "\xff")), "E_7012");
  EXPECT_EQ(code_of(render_with_engine_reference(refused)), "E_7014");
}

// A RIFF/WAVE image: format chunk, then a data chunk with `data` as given.
std::string wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const std::string& data) {
  std::string out;
  // RIFF numbers go least significant byte first; u32 is built from two u16 calls, low half first.
  auto u16 = [&](std::uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk and
  // 8 for the data header make 36.
  u32(static_cast<std::uint32_t>(36 + data.size()));
  out += "WAVEfmt ";
  u32(16);
  u16(format);
  u16(channels);
  u32(rate);
  u32(rate * align);
  u16(align);
  u16(bits);
  out += "data";
  u32(static_cast<std::uint32_t>(data.size()));
  return out + data;
}

// The low byte comes first: -32768 is 0x8000 as unsigned and gives the bytes 00 80.
std::string le16(std::int16_t v) {
  return {static_cast<char>(static_cast<std::uint16_t>(v) & 0xFF), static_cast<char>(static_cast<std::uint16_t>(v) >> 8)};
}
// The bytes keep the host's order, which is the order of WAV on a little-endian machine.
std::string f32(float v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

TEST(Renderers, ReadWavFileMono) {
  TempFolder dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string outcome;  // the samples, or a code
  };
  // Integer samples are divided by half their range: 16384 / 32768 = 0.5, averaged with 0, gives
  // 0.25. Eight-bit samples have 128 as zero, so 0xff gives (255 - 128) / 128 = 0.992188. The
  // 24-bit bytes 00 00 80 are -8388608, which over 8388608 is -1. In frame_cut_short_dropped the
  // lone 5 has no second channel and goes, leaving 100 / 32768. Byte strings with NULs are given a
  // length, or they would end at the first NUL.
  const Case cases[] = {
      {"stereo_opposites_cancel", wav(1, 2, 48000, 16, le16(32767) + le16(-32767) + le16(16384) + le16(0)), "0 0.25"},
      {"most_negative_16_bit", wav(1, 1, 44100, 16, le16(-32768)), "-1"},
      {"float_clamped", wav(3, 1, 48000, 32, f32(1.5f) + f32(-0.25f) + f32(-3.0f)), "1 -0.25 -1"},
      {"eight_bit_signed_after_offset", wav(1, 1, 8000, 8, std::string("\xff\x00\x80", 3)), "0.992188 -1 0"},
      {"twenty_four_bit", wav(1, 1, 48000, 24, std::string("\x00\x00\x80\x00\x00\x40", 6)), "-1 0.5"},
      {"three_channels_averaged", wav(3, 3, 48000, 32, f32(0.3f) + f32(0.6f) + f32(0.9f)), "0.6"},
      {"frame_cut_short_dropped", wav(1, 2, 48000, 16, le16(100) + le16(100) + le16(5)), "0.00305176"},
      {"header_without_samples", wav(1, 1, 48000, 16, ""), "E_2033"},
      {"rate_zero", wav(1, 1, 0, 16, le16(1)), "E_2031"},
      {"text_file", "this is not a WAV file", "E_2030"},
  };
  for (const Case& c : cases) {
    const auto r = read_wav_file_mono(dir.write_bytes(std::string(c.name) + ".wav", c.bytes));
    std::string got;
    if (r) {
      for (const float v : r->samples) {
        char b[32];
        // Six significant digits hide float rounding, so the average of three channels prints as
        // 0.6.
        std::snprintf(b, sizeof b, "%s%g", got.empty() ? "" : " ", v);
        got += b;
      }
    } else {
      got = r.error().message;
    }
    EXPECT_EQ(got, c.outcome) << c.name;
  }
  EXPECT_EQ(read_wav_file_mono((dir.path() / "absent.wav").string()).error().message, "E_2030");
  EXPECT_EQ(read_wav_file_mono(dir.write_bytes("r.wav", wav(1, 1, 22050, 16, le16(1))))->rate, 22050u);
}

TEST(ReferenceCapture, IsTheStatedImage) {
  const auto image = reference_capture_wav();
  ASSERT_EQ(image.size(), 2294856u);
  auto u32 = [&](std::size_t at) {
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<std::uint32_t>(image[at + 3]) << 24;
  };
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(image[at] | image[at + 1] << 8); };
  auto tag = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(image.data() + at), 4); };
  EXPECT_EQ(tag(0), "RIFF");
  EXPECT_EQ(u32(4), image.size() - 8);
  EXPECT_EQ(tag(8), "WAVE");
  EXPECT_EQ(tag(12), "JUNK");
  // The 28 bytes of JUNK put the format chunk at 12 + 8 + 28 = 48 and the data header at 48 + 8 +
  // 16 = 72.
  EXPECT_EQ(u32(16), 28u);
  EXPECT_EQ(tag(48), "fmt ");
  EXPECT_EQ(u32(52), 16u);
  EXPECT_EQ(u16(56), 1u);       // integer PCM
  EXPECT_EQ(u16(58), 1u);       // mono
  EXPECT_EQ(u32(60), 48000u);   // rate
  EXPECT_EQ(u32(64), 144000u);  // bytes per second
  EXPECT_EQ(u16(68), 3u);       // block align
  EXPECT_EQ(u16(70), 24u);      // bits
  EXPECT_EQ(tag(72), "data");
  // At 3 bytes a frame this is 764925 frames, about 15.9 seconds. The count is odd and RIFF pads
  // chunks to an even length, so 80 + 2294775 + 1 = 2294856, the image size checked above.
  EXPECT_EQ(u32(76), 2294775u);
  EXPECT_EQ(image.back(), 0u);  // the pad byte

  const auto decoded = decode_reference_wav();
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->rate, 48000u);
  ASSERT_EQ(decoded->samples.size(), kReferenceCaptureSamples);
  // Silence first (the alignment finds the burst that follows), no clipping anywhere.
  float peak = 0;
  // The peak is bounded from both sides, so a decoder that scaled the samples by half would fail
  // the lower bound.
  for (const float v : decoded->samples) peak = std::max(peak, std::abs(v));
  EXPECT_LT(peak, 0.9f);
  EXPECT_GT(peak, 0.7f);
  // 24000 samples are half a second at 48000. The ASSERT stops at the first sample that is not
  // zero instead of reporting each one.
  for (std::size_t i = 0; i < 24000; ++i) ASSERT_EQ(decoded->samples[i], 0.0f) << i;
}

// Where a file is plain WaveNet both runners play it; apart from the loudness gain, which only
// the container runner applies, they agree.
TEST(Renderers, BothRunnersAgreeOnPlainWaveNet) {
  TempFolder dir;
  ModelShape gated;
  gated.arrays[0].gated = true;
  gated.arrays[0].activation = "ReLU";
  ModelShape deep;
  deep.arrays[0].channels = 4;
  deep.arrays[0].head_out = 3;
  deep.arrays[0].dilations = {1, 4, 16};
  // The shapes must chain: input_size here equals the first array's channels, 4, and channels
  // equals the first array's head_out, 3, because that head output is what this array's sum starts
  // from. The leading 2 of the head shape matches head_out here.
  ArrayShape second;
  second.input_size = 4;
  second.channels = 3;
  second.head_out = 2;
  second.dilations = {2, 8};
  second.activation = "LeakyReLU";
  deep.arrays.push_back(second);
  deep.head = HeadShape{2, 3, 1, 2, "Tanh"};
  deep.head_scale = 0.5f;
  deep.loudness = -14.5;
  const std::pair<std::string, std::size_t> models[] = {
      {kTestData + "/wavenet.nam", 20000},
      {kTestData + "/wavenet_a1_standard.nam", 4000},
      {dir.write("gated.nam", wavenet_file(gated)), 3000},
      {dir.write("deep.nam", wavenet_file(deep)), 3000},
  };
  for (const auto& [path, count] : models) {
    const auto x = test_signal(count, 5);
    const auto by_engine = render_with_engine_samples(x.data(), x.size(), 48000, path);
    const auto by_container = run_container_model(x.data(), x.size(), 48000, path);
    ASSERT_TRUE(by_engine.ok()) << path << ": " << code_of(by_engine);
    ASSERT_TRUE(by_container.ok()) << path << ": " << code_of(by_container);
    auto file = read_json_file(path);
    ASSERT_TRUE(file);
    const Json* loudness = file->contains("metadata") ? &(*file)["metadata"]["loudness"] : nullptr;
    // The gain aims at a loudness of -18: for the deep model's -14.5 it is 10^(-3.5 / 20), about
    // 0.668. A file without a numeric loudness has gain 1.
    const float gain = loudness && loudness->is_number()
                           ? std::pow(10.0f, (-18.0f - static_cast<float>(loudness->get<double>())) / 20.0f)
                           : 1.0f;
    ASSERT_EQ(by_engine->output.size(), by_container->output.size());
    EXPECT_EQ(by_engine->input, by_container->input);
    double worst = 0;
    for (std::size_t t = 0; t < count; ++t) {
      // The gain is divided out before comparing, and only the largest difference is kept, so a
      // failure reports one number for the file.
      worst = std::max(worst, static_cast<double>(std::abs(by_container->output[t] / gain - by_engine->output[t])));
    }
    EXPECT_LT(worst, 1e-4) << path;
  }
}

}  // namespace
}  // namespace oskelo::nam
