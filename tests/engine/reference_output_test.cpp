// The engine's run over the real model files against the reference runtime's rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/wav_codec.h"
#include "engine/wavenet_forward.h"
#include "engine/wavenet_model.h"
#include "naive_wavenet.h"

namespace oskelo::engine {
namespace {

const std::string kData = OSKELO_NAM_TESTDATA;

// A file that cannot be opened gives an empty vector and no error, which is why the first test
// checks for emptiness.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReferenceOutput, WaveNetOverInputMatchesTheReferenceRuntime) {
  const auto wav = read_file(kData + "/input.wav");
  const auto reference_image = read_file(kData + "/wavenet.input.reference.wav");
  ASSERT_FALSE(wav.empty());
  std::int32_t ref_rate = 0;
  auto reference = decode_wav_mono(reference_image.data(), reference_image.size(), &ref_rate);
  ASSERT_TRUE(reference.ok());

  // run_nam_on_wav sets both pointers on success, and the arrays are then handed back through
  // free_engine_array.
  float* in = nullptr;
  float* out = nullptr;
  std::uint64_t count = 0;
  std::int32_t rate = 0;
  // Filled beforehand, so the empty string expected after the call must have been written by it.
  char error[64] = "x";
  const std::string model = kData + "/wavenet.nam";
  ASSERT_EQ(run_nam_on_wav(wav.data(), wav.size(), model.c_str(), 1, &in, &out, &count, &rate, error, sizeof error), 0);
  EXPECT_STREQ(error, "");
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(ref_rate, 48000);
  // Both lengths are settled before the loop, which indexes the two renderings by the same count.
  ASSERT_EQ(count, reference->size());
  ASSERT_EQ(count, 96000u);
  double worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Compared as doubles, and only the largest difference is kept, so a failure names the worst
    // sample.
    const double d = std::fabs(static_cast<double>(out[i]) - (*reference)[i]);
    if (d > worst) {
      worst = d;
      worst_at = i;
    }
  }
  EXPECT_LE(worst, 1e-4) << "at sample " << worst_at;
  // The signal as run is the input itself: the model's rate is the file's.
  std::int32_t in_rate = 0;
  auto decoded = decode_wav_mono(wav.data(), wav.size(), &in_rate);
  ASSERT_TRUE(decoded.ok());
  // Compared bit by bit: even a resampling that changed values by a rounding error would show.
  EXPECT_EQ(std::memcmp(in, decoded->data(), count * sizeof(float)), 0);
  free_engine_array(in);
  free_engine_array(out);
}

// The standard-size model, whose many layers would add up any error of the fast tanh, against
// the definition computed with std:: maths, in every kernel table.
TEST(ReferenceOutput, StandardModelMatchesTheDefinition) {
  auto model = load_nam_model(kData + "/wavenet_a1_standard.nam");
  ASSERT_TRUE(model.ok());
  const auto wav = read_file(kData + "/input.wav");
  auto signal = decode_wav_mono(wav.data(), wav.size(), nullptr);
  ASSERT_TRUE(signal.ok());
  // A stretch with the guitar playing, a few receptive fields long.
  const std::span<const float> part(signal->data() + 24000, 12000);
  // Padded history on both sides gives one output for each of the 12000 samples, so the two
  // results line up by index.
  const Samples want = testing::naive_forward(*model, part, true);
  // The generic table runs everywhere. The vector tables join only where the processor supports
  // them, since running their instructions elsewhere would crash the test.
  std::vector<const Kernels*> tables{&generic_kernels()};
  if (avx2_kernels_supported()) tables.push_back(&avx2_kernels());
  if (avx512_kernels_supported()) tables.push_back(&avx512_kernels());
  for (const Kernels* k : tables) {
    auto got = nam_forward(*model, part, true, *k);
    ASSERT_TRUE(got.ok());
    double worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(double((*got)[i]) - want[i]));
    // The kernel's name in the message tells which table drifted.
    EXPECT_LE(worst, 1e-4) << k->name;
  }
}

TEST(ReferenceOutput, LstmModelIsRefusedWithTheLoadersError) {
  const auto wav = read_file(kData + "/input.wav");
  // Made-up values that are never dereferenced or freed. They prove that a refused run returns 1,
  // writes the error text and leaves all four results as the caller set them.
  float* in = reinterpret_cast<float*>(0x1);
  float* out = reinterpret_cast<float*>(0x2);
  std::uint64_t count = 7;
  std::int32_t rate = 9;
  char error[64] = "x";
  const std::string model = kData + "/lstm.nam";
  EXPECT_EQ(run_nam_on_wav(wav.data(), wav.size(), model.c_str(), 1, &in, &out, &count, &rate, error, sizeof error), 1);
  EXPECT_STREQ(error, "Error.");
  EXPECT_EQ(in, reinterpret_cast<float*>(0x1));
  EXPECT_EQ(out, reinterpret_cast<float*>(0x2));
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(rate, 9);
}

}  // namespace
}  // namespace oskelo::engine
