// The fit: a short training on a known system whose loss falls, the progress cadence, the
// refusals, and the entry point's sealed result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ddpb.h"
#include "engine/engine.h"
#include "engine/fit_driver.h"
#include "engine/resample.h"
#include "reference_pair.h"
#include "seal/sealed_frame.h"
#include "temp_dir.h"

namespace oskelo::engine {
namespace {

struct Call {
  int epoch, epochs, iteration, iterations;
  double loss;
};

void record(std::int32_t e, std::int32_t es, std::int32_t i, std::int32_t is, double loss, void* user) {
  static_cast<std::vector<Call>*>(user)->push_back({e, es, i, is, loss});
}

using Pair = testing::SignalPair;
using testing::reference_pair;

FitSettings settings(int epochs, int iterations, int segment, int batch) {
  FitSettings s =
      std::move(clamp_fit_settings(16000, epochs, iterations, segment, batch, 0.01, 0, {0.75, 0.5, 0.5, 0.5, 0.7, 0.5}))
          .value();
  s.seed = 17u;
  return s;
}

TEST(Fit, LossFallsOnAKnownSystem) {
  const Pair pair = reference_pair(16000);
  std::vector<Call> calls;
  FitSettings s = settings(4, 25, 1024, 2);
  s.progress = &record;
  s.progress_user = &calls;
  const FitResult fit = std::move(train_amp_model(pair.input, 16000, pair.output, 16000, s)).value();
  ASSERT_EQ(fit.epoch_means.size(), 4u);
  const double best = *std::min_element(fit.epoch_means.begin(), fit.epoch_means.end());
  EXPECT_LT(best, 0.7 * fit.first_loss) << "first " << fit.first_loss << ", best epoch " << best;
  EXPECT_LT(fit.epoch_means.back(), fit.epoch_means.front());
  ASSERT_EQ(calls.size(), 100u);
  EXPECT_EQ(calls.front().loss, fit.first_loss);
  // The fold of knob 1 leaves the first layer of the preamp network without weights.
  for (double w : fit.model->registry().find(param_id(kPreampNetwork, 0, 0, kDenseWeights))->values) EXPECT_EQ(w, 0.0);
}

TEST(Fit, ReportsProgressAtTheCadence) {
  const Pair pair = reference_pair(400);
  struct Case {
    int epochs, iterations;
    std::size_t calls;
  };
  for (const Case c : {Case{2, 50, 100}, Case{5, 100, 101}, Case{1, 1, 1}, Case{3, 70, 106}}) {
    std::vector<Call> calls;
    FitSettings s = settings(c.epochs, c.iterations, 256, 1);
    s.progress = &record;
    s.progress_user = &calls;
    ASSERT_TRUE(train_amp_model(pair.input, 16000, pair.output, 16000, s).ok());
    ASSERT_EQ(calls.size(), c.calls) << c.epochs << " x " << c.iterations;
    const long total = static_cast<long>(c.epochs) * c.iterations, cadence = std::max(1L, total / 100);
    for (const Call& k : calls) {
      const long step = static_cast<long>(k.epoch - 1) * c.iterations + k.iteration;
      EXPECT_TRUE(step == 1 || step % cadence == 0 || step == total) << step;
      EXPECT_EQ(k.epochs, c.epochs);
      EXPECT_EQ(k.iterations, c.iterations);
    }
    EXPECT_EQ(calls.back().epoch, c.epochs);
    EXPECT_EQ(calls.back().iteration, c.iterations);
  }
}

TEST(Fit, NeedsOneSegmentOfAlignedSignal) {
  for (const std::size_t n : {256u, 255u}) {
    const Pair pair = reference_pair(n);
    // The pair against itself aligns with no lag, so the aligned length is n.
    const auto fit = train_amp_model(pair.input, 16000, pair.input, 16000, settings(1, 1, 256, 1));
    EXPECT_EQ(fit.ok(), n == 256) << n;
  }
  const Pair pair = reference_pair(1000);
  EXPECT_FALSE(train_amp_model(pair.input, 0, pair.output, 16000, settings(1, 1, 256, 1)).ok());
  EXPECT_FALSE(train_amp_model({}, 16000, pair.output, 16000, settings(1, 1, 256, 1)).ok());
  // Resampled from 8 kHz to the fit's 16 kHz, 200 samples become 400: enough for a segment.
  const Pair low = reference_pair(200);
  EXPECT_TRUE(train_amp_model(low.input, 8000, low.output, 8000, settings(1, 1, 256, 1)).ok());
}

TEST(FitSettings, ClampsAndDefaults) {
  const FitSettings s = *clamp_fit_settings(0, 0, -3, 100, 0, -1.0, 1, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  EXPECT_EQ(s.sample_rate, 44100);
  EXPECT_EQ(s.epochs, 1);
  EXPECT_EQ(s.iterations_per_epoch, 1);
  EXPECT_EQ(s.segment_length, 256);
  EXPECT_EQ(s.batch_size, 1);
  EXPECT_EQ(s.learning_rate, 0.002);
  EXPECT_EQ(s.knobs.k[5], 0.6);
  EXPECT_EQ(s.knobs.k[6], 0.5);
  EXPECT_EQ(clamp_fit_settings(1, 1, 1, 1, 1, std::nan(""), 2, {}).value().learning_rate, 0.002);
  EXPECT_FALSE(clamp_fit_settings(1, 1, 1, 1, 1, 0.1, 3, {}).ok());
  EXPECT_FALSE(clamp_fit_settings(1, 1, 1, 1, 1, 0.1, -1, {}).ok());
}

// ---- the entry point ----

class FitEntry : public testing::TempDirTest {
 protected:
  int fit(const Pair& p, const std::string& path, int normalize, char* error, std::size_t capacity,
          int segment = 256) {
    return fit_amp_model(p.input.data(), p.input.size(), 16000, p.output.data(), p.output.size(), 16000,
                         path.c_str(), 16000, 1, 2, segment, 1, 0.01, normalize, 0.75, 0.5, 0.5, 0.5, 0.7, 0.5,
                         nullptr, nullptr, error, capacity);
  }

};

TEST_F(FitEntry, WritesASealedPayloadOfTheDevicesLayout) {
  Pair pair = reference_pair(3000);
  // The response is the input three samples late.
  pair.output = pair.input;
  pair.output.insert(pair.output.begin(), 3, 0.0f);
  pair.output.resize(pair.input.size());
  const std::string path = (dir_ / "model.bin").string();
  char error[16] = "junk";
  ASSERT_EQ(fit(pair, path, 2, error, sizeof error), 0);
  EXPECT_STREQ(error, "");
  std::ifstream in(path, std::ios::binary);
  const seal::Bytes frame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(frame.size(), 12242u + 60u);
  EXPECT_EQ(seal::check_frame(frame), seal::SealStatus::ok);
  seal::Bytes payload;
  ASSERT_EQ(seal::open_frame(frame, payload), seal::SealStatus::ok);
  ASSERT_EQ(payload.size(), 12242u);
  EXPECT_EQ(std::string(payload.begin(), payload.begin() + 4), "DDPB");
  std::uint32_t rate = 0;
  std::int32_t lag = 0;
  float scale = 0;
  std::memcpy(&rate, payload.data() + 6, 4);
  std::memcpy(&lag, payload.data() + 40, 4);
  std::memcpy(&scale, payload.data() + 44, 4);
  EXPECT_EQ(rate, 16000u);
  EXPECT_EQ(lag, cross_correlate_fft(pair.input, pair.output).lag);
  EXPECT_EQ(std::abs(lag), 3);
  EXPECT_EQ(scale, 1.0f) << "normalize mode 2 leaves the level alone";
}

TEST_F(FitEntry, FailuresWriteNothingAndSayError) {
  const Pair pair = reference_pair(1000);
  struct Case {
    const char* what;
    std::string path;
    int normalize;
    int segment;
  };
  const std::vector<Case> cases{
      {"unknown normalize mode", (dir_ / "a.bin").string(), 3, 256},
      {"shorter than a segment", (dir_ / "b.bin").string(), 0, 4000},
      {"folder that does not exist", (dir_ / "none" / "c.bin").string(), 0, 256},
  };
  for (const Case& c : cases) {
    char error[64] = "junk";
    EXPECT_EQ(fit(pair, c.path, c.normalize, error, sizeof error, c.segment), 1) << c.what;
    EXPECT_STREQ(error, "Error.") << c.what;
    EXPECT_FALSE(std::filesystem::exists(c.path)) << c.what;
  }
  char small[4] = "xyz";
  EXPECT_EQ(fit(pair, "", 0, small, sizeof small), 1) << "an empty result path";
  EXPECT_STREQ(small, "Err");
  EXPECT_EQ(fit_amp_model(nullptr, 10, 16000, pair.output.data(), 10, 16000, "x", 0, 1, 1, 256, 1, 0.0, 0, 0.5, 0.5,
                          0.5, 0.5, 0.5, 0.5, nullptr, nullptr, nullptr, 0),
            1);
}

}  // namespace
}  // namespace oskelo::engine
