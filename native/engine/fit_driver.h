// The fit: both signals brought to the fitting rate, aligned and scaled, a fresh amp model
// trained with Adam on random segments, the parameters of the best epoch kept, and the result
// exported as a DDPB payload in a sealed frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/amp_chain.h"
#include "engine/engine.h"
#include "engine/fit_loss.h"
#include "base/result.h"

namespace oskelo::engine {

// The preamp's stage count of the device's model.
inline constexpr std::int32_t kFitStageCount = 4;

struct FitSettings {
  std::int32_t sample_rate = 44100;
  std::int32_t epochs = 1;
  std::int32_t iterations_per_epoch = 1;
  std::int32_t segment_length = 256;
  std::int32_t batch_size = 1;
  double learning_rate = 0.002;
  std::int32_t normalize_mode = 0;  // NormalizeMode
  Knobs knobs;
  FitProgressFn progress = nullptr;
  void* progress_user = nullptr;
  // Repeatable initial values and segment draws; unseeded (the system's random device) when empty.
  std::optional<std::uint32_t> seed;
};

// The entry point's defaults and clamps: a rate of 0 or less becomes 44100; epochs, iterations
// and batch size below 1 become 1; a segment length of 256 or less becomes 256; a learning rate
// that is not above 0 (or not a number) becomes 0.002; knobs 1 to 6 as given, the seventh 0.5.
// A normalize mode other than 0, 1 or 2 is refused.
Result<FitSettings> clamp_fit_settings(std::int32_t sample_rate, std::int32_t epochs, std::int32_t iterations,
                                       std::int32_t segment_length, std::int32_t batch_size, double learning_rate,
                                       std::int32_t normalize_mode, const std::array<double, 6>& knobs);

struct FitResult {
  std::unique_ptr<AmpModel> model;  // folded, with the best epoch's parameters
  std::int32_t align_lag = 0;
  double level_scale = 1.0;
  std::vector<double> epoch_means;
  double first_loss = 0.0;  // the first iteration's batch mean
};

// Trains the model; nothing is written.
Result<FitResult> train_amp_model(std::span<const float> input, std::int32_t input_rate,
                                  std::span<const float> output, std::int32_t output_rate, const FitSettings& s);

// Trains and writes the sealed frame to `result_path` as the last step.
Result<FitResult> fit_amp_model_to(std::span<const float> input, std::int32_t input_rate,
                                   std::span<const float> output, std::int32_t output_rate, const FitSettings& s,
                                   const char* result_path);

// One training iteration's work on `lanes` segments at once (a power of two up to
// chain_lanes()), with every buffer it needs taken once: the segment pairs, their
// double-precision copy, the prediction and the loss's gradient in both precisions, and the
// chain's cache.
class SegmentStep {
 public:
  explicit SegmentStep(std::size_t segment_length, std::size_t lanes = 1);
  std::size_t lanes() const { return lanes_; }
  std::span<float> input(std::size_t lane = 0) { return input_[lane]; }
  std::span<float> target(std::size_t lane = 0) { return target_[lane]; }
  // Forward, loss and backward over the segment now in input() and target(); the gradients
  // add into the model's registry. Gives the segment's loss.
  Result<double> run(AmpModel& model, const Knobs& knobs, FitLoss& loss);
  // The same for the segments of the first `used` lanes, run through the chain together; their
  // losses go into `losses` in lane order. The other lanes are padding and add nothing.
  Status run_lanes(AmpModel& model, const Knobs& knobs, FitLoss& loss, std::size_t used, std::span<double> losses);

 private:
  std::size_t length_;
  std::size_t lanes_;
  std::vector<Samples> input_, target_;
  Doubles x_;  // the segments interleaved, as the chain takes them
  Samples prediction_;
  Samples gradient_;
  Doubles dy_;
  ChainCache cache_;
};

}  // namespace oskelo::engine
