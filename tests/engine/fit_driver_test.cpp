// The fit: a short training on a known system whose loss falls, the progress cadence, the
// refusals, and the entry point's sealed result.
#include <gtest/gtest.h>

#include <algorithm>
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

// One progress report, written down as it arrives. Epoch and iteration count from 1, which the
// cadence test needs to work out the step number.
struct Call {
  int epoch, epochs, iteration, iterations;
  double loss;
};

// Has the shape of the fit's progress callback. The user pointer carries the vector, which must
// outlive the training call.
void record(std::int32_t e, std::int32_t es, std::int32_t i, std::int32_t is, double loss, void* user) {
  static_cast<std::vector<Call>*>(user)->push_back({e, es, i, is, loss});
}

using Pair = testing::SignalPair;
using testing::reference_pair;

// Builds settings through the same clamping the entry point's values need, at 16 kHz so that the
// reference pair is not resampled.
FitSettings settings(int epochs, int iterations, int segment, int batch) {
  FitSettings s =
      std::move(clamp_fit_settings(16000, epochs, iterations, segment, batch, 0.01, 0, {0.75, 0.5, 0.5, 0.5, 0.7, 0.5}))
          .value();
  // A fixed seed makes runs repeatable and lets two fits with different batch sizes draw the same
  // segments.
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
  // The best epoch mean is held to the bound, as single batches differ and the last epoch need not
  // be the lowest. For a first loss of 1.0 it must be under 0.7.
  const double best = *std::min_element(fit.epoch_means.begin(), fit.epoch_means.end());
  EXPECT_LT(best, 0.7 * fit.first_loss) << "first " << fit.first_loss << ", best epoch " << best;
  EXPECT_LT(fit.epoch_means.back(), fit.epoch_means.front());
  // 4 epochs of 25 iterations are 100 steps, few enough for each one to be reported.
  ASSERT_EQ(calls.size(), 100u);
  // The first report carries the loss of the first step, the same number the result keeps as
  // first_loss.
  EXPECT_EQ(calls.front().loss, fit.first_loss);
  // The fold of knob 1 leaves the first layer of the preamp network without weights.
  for (double w : fit.model->registry().find(param_id(kPreampNetwork, 0, 0, kDenseWeights))->values) EXPECT_EQ(w, 0.0);
}

// A training step on several segments side by side (the fit's batches) gives each segment the
// loss it has alone and adds the gradients of all of them; a padding lane adds nothing.
TEST(SegmentStep, SegmentsSideBySideHaveTheirLossesAndGradientsAlone) {
  auto model = std::move(AmpModel::build(16000, kFitStageCount, 3u)).value();
  const Knobs knobs;
  FitLoss loss;
  constexpr std::size_t n = 512;
  const std::size_t lanes = chain_lanes();
  // One lane is left over as padding where there is more than one; with a single lane there is
  // none to spare.
  const std::size_t used = lanes > 1 ? lanes - 1 : 1;
  std::vector<Pair> pairs;
  // The padding lane gets a signal too. If it leaked into the sums, the gradients would differ,
  // which silence might hide.
  for (std::size_t l = 0; l < lanes; ++l) pairs.push_back(reference_pair(n, 30 + static_cast<std::uint32_t>(l)));

  SegmentStep alone(n);
  std::vector<double> losses_alone;
  // Cleared once before the loop and not inside it, so the single runs add up to the sum that the
  // joint run must give.
  model->registry().zero_gradients();
  for (std::size_t l = 0; l < used; ++l) {
    std::copy(pairs[l].input.begin(), pairs[l].input.end(), alone.input().begin());
    std::copy(pairs[l].output.begin(), pairs[l].output.end(), alone.target().begin());
    losses_alone.push_back(*alone.run(*model, knobs, loss));
  }
  // Copied, because the registry's gradients are cleared for the joint run.
  std::vector<Doubles> gradients_alone;
  for (const ParameterEntry& e : model->registry()) gradients_alone.push_back(e.gradient);

  SegmentStep side(n, lanes);
  for (std::size_t l = 0; l < lanes; ++l) {
    std::copy(pairs[l].input.begin(), pairs[l].input.end(), side.input(l).begin());
    std::copy(pairs[l].output.begin(), pairs[l].output.end(), side.target(l).begin());
  }
  // The mark of -1 shows afterwards which slots were written.
  std::vector<double> losses(lanes, -1.0);
  model->registry().zero_gradients();
  ASSERT_TRUE(side.run_lanes(*model, knobs, loss, used, losses).ok());
  for (std::size_t l = 0; l < used; ++l) EXPECT_NEAR(losses[l], losses_alone[l], 1e-9 * losses_alone[l]) << l;
  if (used < lanes) {
    EXPECT_EQ(losses[used], -1.0) << "the padding lane has no loss";
  }
  double worst = 0.0;
  // k counts entries in the registry's order, the same order in which the gradients were copied
  // above.
  std::size_t k = 0;
  for (const ParameterEntry& e : model->registry()) {
    for (std::size_t j = 0; j < e.size(); ++j) {
      const double a = e.gradient[j], b = gradients_alone[k][j];
      // The error is relative, with the divisor held at 1e-4 or more. Two gradients of 0 and 1e-13
      // then count as 1e-9 and not as a complete mismatch.
      worst = std::max(worst, std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-4}));
    }
    ++k;
  }
  EXPECT_LE(worst, 1e-8);
  // The number of used lanes must be from 1 to the lane count; both neighbours of that range are
  // refused.
  EXPECT_FALSE(side.run_lanes(*model, knobs, loss, 0, losses).ok());
  EXPECT_FALSE(side.run_lanes(*model, knobs, loss, lanes + 1, losses).ok());
}

// A batch wider than one chain pass runs as full passes and a narrower one for the rest. With
// a step too small to move any parameter, one iteration over a batch of B segments sees the
// segments that B iterations of one segment see, so its loss is their mean.
TEST(Fit, ABatchWiderThanAPassAveragesEverySegmentOnce) {
  const Pair pair = reference_pair(4000);
  // With 4 lanes the batches are 7, one full pass and 3 segments left over, and 8, two full passes
  // with no rest.
  for (const int batch : {static_cast<int>(chain_lanes()) + 3, 2 * static_cast<int>(chain_lanes())}) {
    FitSettings one_at_a_time = settings(1, batch, 256, 1);
    FitSettings together = settings(1, 1, 256, batch);
    // Set after the clamping. Such a step vanishes in rounding when added to a parameter, so the
    // model stays the same throughout.
    one_at_a_time.learning_rate = together.learning_rate = 1e-300;
    const FitResult a = std::move(train_amp_model(pair.input, 16000, pair.output, 16000, one_at_a_time)).value();
    const FitResult b = std::move(train_amp_model(pair.input, 16000, pair.output, 16000, together)).value();
    // The left side is the loss of one step over the whole batch, the right side the mean over as
    // many single steps.
    EXPECT_NEAR(b.first_loss, a.epoch_means[0], 1e-9 * a.epoch_means[0]) << batch;
  }
}

TEST(Fit, ReportsProgressAtTheCadence) {
  const Pair pair = reference_pair(400);
  struct Case {
    int epochs, iterations;
    std::size_t calls;
  };
  // A report comes at step 1, at each multiple of the cadence and at the last step. 500 steps have
  // a cadence of 5, so 1 + 100 reports; 210 steps have a cadence of 2, so 1 + 105; for 100 steps
  // the cadence is 1 and step 1 is already a multiple.
  for (const Case c : {Case{2, 50, 100}, Case{5, 100, 101}, Case{1, 1, 1}, Case{3, 70, 106}}) {
    std::vector<Call> calls;
    FitSettings s = settings(c.epochs, c.iterations, 256, 1);
    s.progress = &record;
    s.progress_user = &calls;
    ASSERT_TRUE(train_amp_model(pair.input, 16000, pair.output, 16000, s).ok());
    ASSERT_EQ(calls.size(), c.calls) << c.epochs << " x " << c.iterations;
    // Fewer than 100 steps would divide to 0, and a cadence of 0 would break the remainder below,
    // so it is at least 1.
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
  // The shortest signal that still holds one segment, and one sample less.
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
  // Out-of-range values are pulled to a limit or a default: a rate of 0 becomes 44100, -3
  // iterations become 1, a segment of 100 becomes 256 and a learning rate of -1 becomes 0.002.
  const FitSettings s = *clamp_fit_settings(0, 0, -3, 100, 0, -1.0, 1, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  EXPECT_EQ(s.sample_rate, 44100);
  EXPECT_EQ(s.epochs, 1);
  EXPECT_EQ(s.iterations_per_epoch, 1);
  EXPECT_EQ(s.segment_length, 256);
  EXPECT_EQ(s.batch_size, 1);
  EXPECT_EQ(s.learning_rate, 0.002);
  EXPECT_EQ(s.knobs.k[5], 0.6);
  // Six knobs are passed in, and the ones after them keep their middle position.
  EXPECT_EQ(s.knobs.k[6], 0.5);
  // NaN compares false with everything, so a check such as "at most zero" alone would let it
  // through.
  EXPECT_EQ(clamp_fit_settings(1, 1, 1, 1, 1, std::nan(""), 2, {}).value().learning_rate, 0.002);
  // The normalize mode is a choice and not a quantity: outside 0 to 2 it is refused, not moved to
  // the nearest mode.
  EXPECT_FALSE(clamp_fit_settings(1, 1, 1, 1, 1, 0.1, 3, {}).ok());
  EXPECT_FALSE(clamp_fit_settings(1, 1, 1, 1, 1, 0.1, -1, {}).ok());
}

// ---- the entry point ----

class FitEntry : public testing::TempDirTest {
 protected:
  // Runs the entry point with a tiny fit, one epoch of two iterations, so a test can vary the
  // path, mode, error buffer and segment alone.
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
  // Three zeros in front delay the signal, and the resize drops the last three samples to keep the
  // lengths equal.
  pair.output.insert(pair.output.begin(), 3, 0.0f);
  pair.output.resize(pair.input.size());
  const std::string path = (dir_ / "model.bin").string();
  char error[16] = "junk";
  ASSERT_EQ(fit(pair, path, 2, error, sizeof error), 0);
  EXPECT_STREQ(error, "");
  std::ifstream in(path, std::ios::binary);
  const seal::Bytes frame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Sealing adds 60 bytes, so the file has 12302.
  ASSERT_EQ(frame.size(), 12242u + 60u);
  EXPECT_EQ(seal::check_frame(frame), seal::SealStatus::ok);
  seal::Bytes payload;
  ASSERT_EQ(seal::open_frame(frame, payload), seal::SealStatus::ok);
  ASSERT_EQ(payload.size(), 12242u);
  EXPECT_EQ(std::string(payload.begin(), payload.begin() + 4), "DDPB");
  std::uint32_t rate = 0;
  std::int32_t lag = 0;
  float scale = 0;
  // The fields lie at fixed byte offsets, and 6 is not a multiple of 4, so they are copied out
  // instead of read through a cast pointer.
  std::memcpy(&rate, payload.data() + 6, 4);
  std::memcpy(&lag, payload.data() + 40, 4);
  std::memcpy(&scale, payload.data() + 44, 4);
  EXPECT_EQ(rate, 16000u);
  // The stored lag must have the sign that the correlation itself gives; the next check fixes only
  // its size.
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
  // Each row breaks one condition: mode 3 is past the last mode, 1000 samples cannot hold a
  // segment of 4000, and the folder "none" is never created.
  const std::vector<Case> cases{
      {"unknown normalize mode", (dir_ / "a.bin").string(), 3, 256},
      {"shorter than a segment", (dir_ / "b.bin").string(), 0, 4000},
      {"folder that does not exist", (dir_ / "none" / "c.bin").string(), 0, 256},
  };
  for (const Case& c : cases) {
    // Old text in the buffer shows that a failure really writes its message.
    char error[64] = "junk";
    EXPECT_EQ(fit(pair, c.path, c.normalize, error, sizeof error, c.segment), 1) << c.what;
    EXPECT_STREQ(error, "Error.") << c.what;
    EXPECT_FALSE(std::filesystem::exists(c.path)) << c.what;
  }
  // Four bytes hold three letters and the NUL, so the message is cut to "Err".
  char small[4] = "xyz";
  EXPECT_EQ(fit(pair, "", 0, small, sizeof small), 1) << "an empty result path";
  EXPECT_STREQ(small, "Err");
  // A null signal is refused, and with a null error buffer of capacity 0 the status is the sole
  // report.
  EXPECT_EQ(fit_amp_model(nullptr, 10, 16000, pair.output.data(), 10, 16000, "x", 0, 1, 1, 256, 1, 0.0, 0, 0.5, 0.5,
                          0.5, 0.5, 0.5, 0.5, nullptr, nullptr, nullptr, 0),
            1);
}

}  // namespace
}  // namespace oskelo::engine
