// Progress of the model import and conversion jobs on the import port (operation 2): one event
// per job step and one per reported training iteration, fire and forget.
#pragma once

#include <cstdint>

namespace oskelo::nam {

// The steps of a job as the application labels them (no phase text is sent).
enum ImportPhase : std::uint8_t {
  kPhaseStarted = 1,
  kPhaseReadingInput = 3,
  kPhaseRendering = 4,
  kPhaseFitting = 5,
  kPhaseDelivering = 6,  // uploading to the slot or writing the file
  kPhaseDone = 7,
};

// {"phase_id": phase, "progress": fraction}; the fraction clamped to 0 .. 1.
void post_import_phase(std::uint8_t phase, double progress);

// A training event: phase 5 with the engine's counters as it reported them, and the loss (null
// when it is not finite).
void post_training_progress(double progress, std::int32_t epoch, std::int32_t epochs, std::int32_t iteration,
                            std::int32_t iterations, bool loss_finite, double loss);

// The part of the job's progress the fit fills: training events run from `base` to
// `base + span` as the epochs and iterations go by.
struct FitProgressRange {
  double base = 0.05;
  double span = 0.85;
};

// The engine's progress callback; `user` is a FitProgressRange (null: nothing is posted).
extern "C" void fit_progress_callback(std::int32_t epoch, std::int32_t epochs, std::int32_t iteration,
                                      std::int32_t iterations, double loss, void* user);

}  // namespace oskelo::nam
