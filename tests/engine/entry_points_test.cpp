// The run entry points: argument checks, the error text at the boundary, rates and ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/resample.h"
#include "engine/wav_codec.h"
#include "base/json.h"
#include "temp_dir.h"

namespace oskelo::engine {
namespace {

// A small model file (two layers of two channels) in the test's temporary folder.
class EntryPoints : public testing::TempDirTest {
 protected:
  // The rate goes in as given: a number, or null for a key that is present but empty. A discarded
  // value leaves the key out altogether.
  std::string model_file(const char* name, const Json& sample_rate) {
    Json m = {{"architecture", "WaveNet"},
              {"config",
               {{"layers",
                 {{{"input_size", 1}, {"condition_size", 1}, {"head_size", 1}, {"channels", 2},
                   {"kernel_size", 3}, {"dilations", {1, 2}}, {"gated", false}}}},
                {"head", nullptr}}}};
    if (!sample_rate.is_discarded()) m["sample_rate"] = sample_rate;
    // rechannel 2, two layers of (12 + 2 + 2 + 4 + 2), head rechannel 2 + 1
    m["weights"] = Json::array();
    // The loader needs a weight count that fits the config, here 2 + 44 + 3 = 49. The 12 is 2
    // input by 2 output channels by 3 taps, so a change of channels or kernel size changes this
    // sum. The values cycle through -0.1, -0.05, 0, 0.05 and 0.1.
    for (int i = 0; i < 2 + 2 * 22 + 3; ++i) m["weights"].push_back(0.05 * ((i % 5) - 2));
    const auto path = dir_ / name;
    // The temporary stream closes at the end of the statement, so the model is complete on disk
    // when its path is returned.
    std::ofstream(path) << m.dump();
    return path.string();
  }

};

// A discarded value differs from JSON null, which lets one parameter of model_file express both
// "no key" and "key without a value".
const Json kNoRate = Json(Json::value_t::discarded);

// Owns the two arrays a run hands out and frees them on any way out of a test, a failed ASSERT
// included. Both start null, so a test can see that a refused run stored nothing. A successful run
// needs a fresh object, since a second one would overwrite pointers that still have to be freed.
struct RunArrays {
  float* in = nullptr;
  float* out = nullptr;
  std::uint64_t count = 0;
  std::int32_t rate = 0;
  ~RunArrays() {
    free_engine_array(in);
    free_engine_array(out);
  }
};

TEST_F(EntryPoints, ErrorTextIsCutToTheBuffer) {
  const Samples signal(10, 0.1f);
  struct Row {
    std::uint64_t capacity;
    std::string want;
  };
  // The capacity counts the terminating NUL: 4 leaves room for "Err", and 7 is the exact fit for
  // "Error.".
  for (const Row& row : {Row{1, ""}, Row{4, "Err"}, Row{7, "Error."}, Row{8192, "Error."}}) {
    // The real buffer is 8192 bytes whatever capacity is claimed, so a write past the claim lands
    // in the 'x' fill, where it can be seen.
    std::vector<char> buffer(8192, 'x');
    RunArrays r;
    EXPECT_EQ(run_nam_on_samples(signal.data(), signal.size(), 48000, "/nonexistent.nam", 1, &r.in, &r.out,
                                 &r.count, &r.rate, buffer.data(), row.capacity),
              1);
    EXPECT_EQ(std::string(buffer.data()), row.want) << row.capacity;
    // The NUL sits at want.size(). For capacity 4 the next byte, index 4, is the first one outside
    // the claim; for 8192 the check shows that the rest is not padded with zeros.
    EXPECT_EQ(buffer[row.want.size() + 1], 'x') << "wrote past the terminating NUL";
  }
  // With a capacity of 0 there is no room even for the NUL, so no byte may change.
  char untouched[4] = {'a', 'b', 'c', 'd'};
  RunArrays r;
  EXPECT_EQ(run_nam_on_samples(signal.data(), signal.size(), 48000, "/nonexistent.nam", 1, &r.in, &r.out,
                               &r.count, &r.rate, untouched, 0),
            1);
  EXPECT_EQ(std::memcmp(untouched, "abcd", 4), 0);
  // A null text pointer is accepted whatever its capacity says: the run reports its failure
  // through the status alone.
  EXPECT_EQ(run_nam_on_samples(signal.data(), signal.size(), 48000, "/nonexistent.nam", 1, &r.in, &r.out,
                               &r.count, &r.rate, nullptr, 16),
            1);
}

TEST_F(EntryPoints, SuccessLeavesTheEmptyTextAndTheCallersSamplesAtTheModelsRate) {
  const std::string model = model_file("rate48k.nam", 48000);
  Samples signal(300);
  // A ramp gives neighbouring samples different values, so a shifted or reordered copy would fail
  // the memcmp below.
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = 0.001f * static_cast<float>(i) - 0.1f;
  // Capacity 1 is the smallest that can hold the empty text.
  for (std::uint64_t capacity : {1u, 64u}) {
    char text[64] = "stale";
    RunArrays r;
    ASSERT_EQ(run_nam_on_samples(signal.data(), signal.size(), 48000, model.c_str(), 1, &r.in, &r.out, &r.count,
                                 &r.rate, text, capacity),
              0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(r.count, signal.size());
    EXPECT_EQ(r.rate, 48000);
    // Equal rates leave nothing to resample, so the samples must come back bit for bit.
    EXPECT_EQ(std::memcmp(r.in, signal.data(), signal.size() * sizeof(float)), 0);
  }
}

TEST_F(EntryPoints, SignalIsResampledToTheModelsRate) {
  const std::string model = model_file("rate48k.nam", 48000);
  const Samples signal(100, 0.25f);
  RunArrays r;
  ASSERT_EQ(run_nam_on_samples(signal.data(), signal.size(), 24000, model.c_str(), 1, &r.in, &r.out, &r.count,
                               &r.rate, nullptr, 0),
            0);
  // r.in holds the signal as the model received it, so it is compared with the resampled samples,
  // not with the 24 kHz ones passed in.
  const Samples want = resample_linear(signal, 24000, 48000);
  // An ASSERT, because the memcmp below reads want.size() floats from r.in. The length is 100 *
  // 48000 / 24000 = 200.
  ASSERT_EQ(r.count, want.size());
  EXPECT_EQ(r.count, 200u);
  EXPECT_EQ(r.rate, 48000);
  EXPECT_EQ(std::memcmp(r.in, want.data(), want.size() * sizeof(float)), 0);
}

TEST_F(EntryPoints, WithoutAModelRateTheSignalsRateIsUsed) {
  // A missing key and a null one must mean the same. Both passes write to the same file name, the
  // second replacing the first.
  for (const Json& rate : {kNoRate, Json(nullptr)}) {
    const std::string model = model_file("norate.nam", rate);
    const Samples signal(50, 0.1f);
    RunArrays r;
    ASSERT_EQ(run_nam_on_samples(signal.data(), signal.size(), 22050, model.c_str(), 1, &r.in, &r.out, &r.count,
                                 &r.rate, nullptr, 0),
              0);
    EXPECT_EQ(r.rate, 22050);
    EXPECT_EQ(r.count, 50u);
  }
}

TEST_F(EntryPoints, WavImagesAreDecodedAndRun) {
  const std::string model = model_file("norate.nam", kNoRate);
  const Samples signal{0.1f, 0.2f, -0.3f, 0.4f};
  // A float WAV stores the samples without rounding, which is what allows the exact memcmp below.
  const auto image = encode_wav_f32_mono(signal, 44100);
  RunArrays r;
  ASSERT_EQ(run_nam_on_wav(image.data(), image.size(), model.c_str(), 1, &r.in, &r.out, &r.count, &r.rate, nullptr, 0),
            0);
  EXPECT_EQ(r.rate, 44100);
  ASSERT_EQ(r.count, 4u);
  EXPECT_EQ(std::memcmp(r.in, signal.data(), sizeof(float) * 4), 0);
  // The image ends inside the size field that follows the RIFF tag, so there is no format or data
  // to read.
  const std::uint8_t garbage[] = {'R', 'I', 'F', 'F', 0, 0};
  // A second object, since r still owns the arrays of the successful run.
  RunArrays bad;
  EXPECT_EQ(run_nam_on_wav(garbage, sizeof garbage, model.c_str(), 1, &bad.in, &bad.out, &bad.count, &bad.rate,
                           nullptr, 0),
            1);
  EXPECT_EQ(bad.in, nullptr);
}

// A short WAV at a rate no recording has would resample into hundreds of millions of samples:
// the run refuses it, as it refuses a model rate outside the engine's range; the ends of the
// range still run.
TEST_F(EntryPoints, RatesOutsideTheEngineRangeAreRefused) {
  const Samples signal(3500, 0.25f);  // a 14 KB image of floats
  struct Case {
    std::int32_t wav_rate;
    Json model_rate;
    std::int32_t want;
  };
  // The accepted range is 1000 to 768000 with both ends included, for the WAV and the model alike.
  // At 1 Hz the 3500 samples would become 3500 * 48000 = 168 million; at 1000 Hz they become
  // 168000. The row without a model rate needs no resampling and is still refused.
  const Case cases[] = {
      {1, 48000, 1}, {999, 48000, 1}, {768001, 48000, 1}, {1, kNoRate, 1},
      {48000, 1, 1}, {48000, 800000, 1},
      {1000, 48000, 0}, {768000, 48000, 0}, {48000, 768000, 0},
  };
  for (const Case& c : cases) {
    const std::string model = model_file("m.nam", c.model_rate);
    const auto image = encode_wav_f32_mono(signal, static_cast<std::uint32_t>(c.wav_rate));
    RunArrays r;
    // The starting text must be replaced in both outcomes, by "Error." or by the empty string.
    char text[16] = "untouched";
    EXPECT_EQ(run_nam_on_wav(image.data(), image.size(), model.c_str(), 1, &r.in, &r.out, &r.count, &r.rate, text,
                             sizeof text),
              c.want)
        << c.wav_rate << " Hz into " << c.model_rate.dump();
    EXPECT_STREQ(text, c.want ? "Error." : "");
  }
}

TEST_F(EntryPoints, ArgumentRefusals) {
  const std::string model = model_file("rate48k.nam", 48000);
  const Samples s(20, 0.1f);
  const auto image = encode_wav_f32_mono(s, 48000);
  // One object serves all the calls because none may succeed; its fields, checked at the end, then
  // speak for the whole list.
  RunArrays r;
  char t[16];
  // A signal rate of 0 fails even though the model gives a rate.
  EXPECT_EQ(run_nam_on_samples(s.data(), s.size(), 0, model.c_str(), 1, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  // From here on each call spoils one argument and leaves the others valid, so a refusal can only
  // be due to that argument.
  EXPECT_EQ(run_nam_on_samples(s.data(), s.size(), -5, model.c_str(), 1, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_EQ(run_nam_on_samples(nullptr, s.size(), 48000, model.c_str(), 1, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_EQ(run_nam_on_samples(s.data(), 0, 48000, model.c_str(), 1, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_EQ(run_nam_on_samples(s.data(), s.size(), 48000, nullptr, 1, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_EQ(run_nam_on_samples(s.data(), s.size(), 48000, "", 1, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_EQ(run_nam_on_samples(s.data(), s.size(), 48000, model.c_str(), 1, nullptr, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_EQ(run_nam_on_samples(s.data(), s.size(), 48000, model.c_str(), 1, &r.in, &r.out, &r.count, nullptr, t, 16), 1);
  EXPECT_EQ(run_nam_on_wav(nullptr, 10, model.c_str(), 1, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_EQ(run_nam_on_wav(image.data(), 0, model.c_str(), 1, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_EQ(run_nam_on_wav(image.data(), image.size(), model.c_str(), 1, &r.in, nullptr, &r.count, &r.rate, t, 16), 1);
  // Without padding the output is shorter than the signal, which the run refuses.
  EXPECT_EQ(run_nam_on_samples(s.data(), s.size(), 48000, model.c_str(), 0, &r.in, &r.out, &r.count, &r.rate, t, 16), 1);
  EXPECT_STREQ(t, "Error.");
  // A refused run leaves the caller's outputs at their starting values, so freeing them afterwards
  // is harmless.
  EXPECT_EQ(r.in, nullptr);
  EXPECT_EQ(r.out, nullptr);
  EXPECT_EQ(r.count, 0u);
  // Freeing null must be allowed: the destructor of RunArrays does it after each refused run.
  free_engine_array(nullptr);
}

}  // namespace
}  // namespace oskelo::engine
