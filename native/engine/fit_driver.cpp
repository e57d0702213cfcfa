// The training loop.
#include "engine/fit_driver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "engine/engine_error.h"
#include "engine/fit_export.h"
#include "engine/resample.h"

namespace oskelo::engine {

Result<FitSettings> clamp_fit_settings(std::int32_t sample_rate, std::int32_t epochs, std::int32_t iterations,
                                       std::int32_t segment_length, std::int32_t batch_size, double learning_rate,
                                       std::int32_t normalize_mode, const std::array<double, 6>& knobs) {
  FitSettings s;
  s.sample_rate = sample_rate <= 0 ? 44100 : sample_rate;
  s.epochs = std::max(epochs, 1);
  s.iterations_per_epoch = std::max(iterations, 1);
  s.segment_length = std::max(segment_length, 256);
  s.batch_size = std::max(batch_size, 1);
  s.learning_rate = learning_rate > 0.0 ? learning_rate : 0.002;
  if (normalize_mode < kNormalizePeak || normalize_mode > kNormalizeNone) {
    return engine_error("fit: unknown normalize mode");
  }
  s.normalize_mode = normalize_mode;
  for (std::size_t j = 0; j < knobs.size(); ++j) s.knobs.k[j] = knobs[j];
  s.knobs.k[6] = 0.5;
  return s;
}

SegmentStep::SegmentStep(std::size_t n, std::size_t lanes)
    : length_(n),
      lanes_(lanes),
      input_(lanes, Samples(n)),
      target_(lanes, Samples(n)),
      x_(n * lanes),
      prediction_(n),
      gradient_(n),
      dy_(n * lanes) {}

Result<double> SegmentStep::run(AmpModel& model, const Knobs& knobs, FitLoss& loss) {
  double value = 0.0;
  OSK_TRY_STATUS(run_lanes(model, knobs, loss, 1, std::span<double>(&value, 1)));
  return value;
}

Status SegmentStep::run_lanes(AmpModel& model, const Knobs& knobs, FitLoss& loss, std::size_t used,
                              std::span<double> losses) {
  const std::size_t n = length_;
  const std::size_t L = lanes_;
  if (used < 1 || used > L || losses.size() < used) return engine_error("fit: lanes out of range");
  for (std::size_t l = 0; l < L; ++l) {
    const Samples& in = input_[l];
    for (std::size_t i = 0; i < n; ++i) x_[i * L + l] = l < used ? in[i] : 0.0;
  }
  OSK_TRY(const std::span<const double> y, model.forward_lanes(x_, L, knobs, cache_));
  std::fill(dy_.begin(), dy_.end(), 0.0);
  for (std::size_t l = 0; l < used; ++l) {
    for (std::size_t i = 0; i < n; ++i) prediction_[i] = static_cast<float>(y[i * L + l]);
    OSK_TRY(losses[l], loss.evaluate(prediction_, target_[l], gradient_));
    for (std::size_t i = 0; i < n; ++i) dy_[i * L + l] = gradient_[i];
  }
  OSK_TRY(const auto dx, model.backward_lanes(dy_, used, knobs, cache_));
  (void)dx;
  return {};
}

namespace {

// Seeds of the model's and the segments' generators from the one seed of the settings.
std::optional<std::uint32_t> model_seed(const FitSettings& s) { return s.seed; }
std::optional<std::uint32_t> segment_seed(const FitSettings& s) {
  if (!s.seed) return std::nullopt;
  return *s.seed ^ 0x9E3779B9u;
}

// The smallest lane count the chain takes for n segments.
std::size_t lanes_for(std::size_t n) {
  std::size_t lanes = 1;
  while (lanes < n) lanes *= 2;
  return lanes;
}

}  // namespace

Result<FitResult> train_amp_model(std::span<const float> input, std::int32_t input_rate,
                                  std::span<const float> output, std::int32_t output_rate, const FitSettings& s) {
  if (input.empty() || output.empty()) return engine_error("fit: an empty signal");
  if (input_rate < 1 || output_rate < 1) return engine_error("fit: a signal rate below 1");
  FitResult result;
  {
    AlignedSignals aligned;
    {
      Samples in(input.begin(), input.end());
      Samples out(output.begin(), output.end());
      if (input_rate != s.sample_rate) in = resample_linear(in, input_rate, s.sample_rate);
      if (output_rate != s.sample_rate) out = resample_linear(out, output_rate, s.sample_rate);
      aligned = align_by_xcorr(in, out, s.normalize_mode);
    }  // the copies are wiped here, before training
    result.align_lag = aligned.lag;
    result.level_scale = aligned.scale;
    if (aligned.input.size() < static_cast<std::size_t>(s.segment_length)) {
      return engine_error("fit: the aligned signals are shorter than one segment");
    }
    OSK_TRY(TrainingSegments segments,
            TrainingSegments::create(std::move(aligned.input), std::move(aligned.output), s.sample_rate,
                                     s.segment_length, segment_seed(s)));
    OSK_TRY(result.model, AmpModel::build(s.sample_rate, kFitStageCount, model_seed(s)));
    AmpModel& model = *result.model;
    FitLoss loss;
    // The batch runs through the chain as many segments at a time as it takes (a batch smaller
    // than a lane count padded up to it), and what is left of a larger batch that does not
    // divide evenly through a second, narrower step.
    const auto batch = static_cast<std::size_t>(s.batch_size);
    const std::size_t wide = lanes_for(std::min(batch, chain_lanes()));
    const std::size_t rest = batch > wide ? batch % wide : 0;
    SegmentStep step(static_cast<std::size_t>(s.segment_length), wide);
    std::optional<SegmentStep> rest_step;
    if (rest != 0) rest_step.emplace(static_cast<std::size_t>(s.segment_length), lanes_for(rest));
    std::vector<double> losses(wide);
    ParameterSnapshot best_values;
    bool have_best = false;
    const AdamSettings adam{s.learning_rate, 0.9, 0.999, 1e-8};
    const std::int64_t total = static_cast<std::int64_t>(s.iterations_per_epoch) * s.epochs;
    const std::int64_t cadence = std::max<std::int64_t>(1, total / 100);
    std::int64_t steps = 0;
    double best = std::numeric_limits<double>::infinity();
    const double fold_value = 2.0 * s.knobs.k[0] - 1.0;
    result.epoch_means.reserve(static_cast<std::size_t>(s.epochs));

    for (std::int32_t e = 1; e <= s.epochs; ++e) {
      double epoch_sum = 0.0;
      for (std::int32_t j = 0; j < s.iterations_per_epoch; ++j) {
        model.registry().zero_gradients();
        double batch_sum = 0.0;
        for (std::size_t b = 0; b < batch;) {
          const std::size_t used = std::min(wide, batch - b);
          SegmentStep& st = used == wide || !rest_step ? step : *rest_step;
          for (std::size_t l = 0; l < used; ++l) segments.draw(st.input(l), st.target(l));
          OSK_TRY_STATUS(st.run_lanes(model, s.knobs, loss, used, losses));
          for (std::size_t l = 0; l < used; ++l) batch_sum += losses[l];
          b += used;
        }
        const double mean = batch_sum / s.batch_size;
        ++steps;
        model.registry().adam_step(adam, steps);
        epoch_sum += mean;
        if (steps == 1) result.first_loss = mean;
        if (s.progress && (steps == 1 || steps % cadence == 0 || steps == total)) {
          s.progress(e, s.epochs, j + 1, s.iterations_per_epoch, mean, s.progress_user);
        }
      }
      const double epoch_mean = epoch_sum / s.iterations_per_epoch;
      result.epoch_means.push_back(epoch_mean);
      if (best > epoch_mean) {
        best = epoch_mean;
        fold_knob_layer(model, fold_value);
        model.registry().snapshot(best_values);
        have_best = true;
      }
    }
    if (have_best && !model.registry().restore(best_values)) return engine_error("fit: the best snapshot does not fit");
    fold_knob_layer(model, fold_value);
    segments.release();
  }
  return result;
}

Result<FitResult> fit_amp_model_to(std::span<const float> input, std::int32_t input_rate,
                                   std::span<const float> output, std::int32_t output_rate, const FitSettings& s,
                                   const char* result_path) {
  if (!result_path || !*result_path) return engine_error("fit: no result path");
  OSK_TRY(FitResult fit, train_amp_model(input, input_rate, output, output_rate, s));
  OSK_TRY_STATUS(export_fitted_model(*fit.model, s.knobs, fit.level_scale, fit.align_lag, result_path));
  return fit;
}

}  // namespace oskelo::engine
