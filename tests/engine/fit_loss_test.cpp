// The fit's loss against central differences, the transform path against the direct sums, the
// frame rules, and the training segments.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/fit_loss.h"
#include "gradient_check.h"

namespace oskelo::engine {
namespace {

Samples float_signal(std::size_t n, unsigned seed, double level = 0.5) {
  const Doubles d = testing::test_signal(n, seed, level);
  return Samples(d.begin(), d.end());
}

// Central difference of the loss over one float sample; the step is the one the float
// actually took.
template <class Loss>
double loss_slope(Loss&& loss, Samples& p, std::size_t i) {
  const float original = p[i];
  p[i] = original + 1e-3f;
  const double h_up = static_cast<double>(p[i]) - original;
  const double up = loss();
  p[i] = original - 1e-3f;
  const double h_down = static_cast<double>(original) - p[i];
  const double down = loss();
  p[i] = original;
  return (up - down) / (h_up + h_down);
}

// The loss reports the mean over the window sizes, while each window size's gradient is added
// in full: the gradient is that of the time term plus the sum of the STFT terms, which
// weighs the STFT terms three times as heavily in training as in the reported figure.
TEST(FitLoss, GradientIsThatOfTheTimeTermPlusEveryStftTerm) {
  FitLoss loss;
  FitLoss time_only(FitLossSettings{{}, 1e-9});
  Samples p = float_signal(4096, 1);
  const Samples t = float_signal(4096, 2);
  Samples grad;
  const double reported = *loss.evaluate(p, t, grad);
  const Samples analytic = grad;
  Samples scratch;
  auto stft_term = [&](int n) {
    Samples g(p.size(), 0.0f);
    return *stft_l1_fft(p, t, n, 1e-9, g);
  };
  auto objective = [&] { return *time_only.evaluate(p, t, scratch) + stft_term(128) + stft_term(512) + stft_term(2048); };
  EXPECT_NEAR(reported, *time_only.evaluate(p, t, scratch) + (stft_term(128) + stft_term(512) + stft_term(2048)) / 3.0,
              1e-12);
  for (std::size_t i : {0u, 5u, 700u, 2047u, 3000u, 4095u}) {
    testing::expect_gradient(analytic[i], loss_slope(objective, p, i), 2e-2, 2e-7, "sample " + std::to_string(i));
  }
}

TEST(FitLoss, TransformAndDirectSumsAgree) {
  const Samples p = float_signal(700, 3);
  const Samples t = float_signal(700, 4);
  for (int n : {1, 2, 8, 64, 128}) {
    Samples g_fft(p.size(), 0.0f), g_dft(p.size(), 0.0f);
    const double a = *stft_l1_fft(p, t, n, 1e-9, g_fft);
    const double b = *stft_l1_dft(p, t, n, 1e-9, g_dft);
    EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(a))) << n;
    for (std::size_t i = 0; i < p.size(); ++i) ASSERT_NEAR(g_fft[i], g_dft[i], 1e-6) << n << " at " << i;
  }
  Samples g(p.size(), 0.0f);
  EXPECT_FALSE(stft_l1_fft(p, t, 96, 1e-9, g).ok()) << "not a power of two";
  EXPECT_FALSE(stft_l1_fft(p, t, 0, 1e-9, g).ok());
  EXPECT_TRUE(stft_l1_dft(p, t, 96, 1e-9, g).ok());
  EXPECT_FALSE(stft_l1_dft(p, Samples(5), 96, 1e-9, g).ok()) << "lengths differ";
}

// Constant signals make every frame alike, so the loss does not depend on the frame count F
// while the gradient of sample 1, which only the first frame covers, falls as 1 / F.
TEST(FitLoss, FramesFollowTheHopAndRepeatTheLastSample) {
  struct Case {
    int window;
    std::size_t length;
    double frames;
  };
  for (const Case c : {Case{2048, 4096, 5}, Case{128, 4096, 125}, Case{512, 1000, 4}, Case{4, 10, 7}}) {
    auto run = [&](std::size_t n, double* g1) {
      const Samples p(n, 0.25f), t(n, 0.0f);
      Samples g(n, 0.0f);
      const double l = *stft_l1_fft(p, t, c.window, 1e-9, g);
      *g1 = g[1];
      return l;
    };
    double g_one = 0.0, g_many = 0.0;
    const double one = run(static_cast<std::size_t>(c.window), &g_one);
    const double many = run(c.length, &g_many);
    EXPECT_NEAR(many, one, 1e-12) << c.window;
    if (c.length >= static_cast<std::size_t>(c.window)) {
      EXPECT_NEAR(g_many * c.frames, g_one, 1e-6 * std::fabs(g_one)) << c.window;  // gradients are floats
    }
  }
  // Shorter than the window: one frame whose missing samples repeat the last sample, so the
  // loss is that of a whole window of the constant.
  const Samples p(100, 0.25f), t(100, 0.0f), pw(128, 0.25f), tw(128, 0.0f);
  Samples g(100, 0.0f), gw(128, 0.0f);
  EXPECT_NEAR(*stft_l1_fft(p, t, 128, 1e-9, g), *stft_l1_fft(pw, tw, 128, 1e-9, gw), 1e-12);
}

TEST(FitLoss, EqualSignalsLeaveOnlyTheTimeTermsSign) {
  FitLoss loss;
  const Samples p = float_signal(1024, 5);
  Samples grad;
  const double l = *loss.evaluate(p, p, grad);
  EXPECT_NEAR(l, 0.0, 1e-9);
  EXPECT_FALSE(loss.evaluate(p, Samples(1023), grad).ok());
}

TEST(TrainingSegments, DrawsWithinTheSignalAndRefusesBadLengths) {
  Samples in(1000), out(1000);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(i);
    out[i] = -static_cast<float>(i);
  }
  auto segments = *TrainingSegments::create(in, out, 48000, 10, 3u);
  Samples a(10), b(10);
  std::set<float> starts;
  for (int k = 0; k < 200; ++k) {
    segments.draw(a, b);
    ASSERT_GE(a[0], 0.0f);
    ASSERT_LE(a[0], 990.0f);
    for (std::size_t i = 0; i < 10; ++i) {
      ASSERT_EQ(a[i], a[0] + static_cast<float>(i));
      ASSERT_EQ(b[i], -a[i]) << "input and output from the same start";
    }
    starts.insert(a[0]);
  }
  EXPECT_GT(starts.size(), 100u);
  auto whole = *TrainingSegments::create(in, out, 48000, 1000, 3u);
  Samples wa(1000), wb(1000);
  whole.draw(wa, wb);
  EXPECT_EQ(wa[0], 0.0f) << "a segment as long as the signal is the signal";

  EXPECT_FALSE(TrainingSegments::create(in, Samples(999), 48000, 10).ok());
  EXPECT_FALSE(TrainingSegments::create(in, out, 48000, 0).ok());
  EXPECT_FALSE(TrainingSegments::create(in, out, 48000, 1001).ok());
}

}  // namespace
}  // namespace oskelo::engine
