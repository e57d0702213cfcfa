#include "nam/import_progress.h"

#include <algorithm>
#include <cmath>

#include "boundary/ports.h"

namespace oskelo::nam {
namespace {

double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

void post_import_phase(std::uint8_t phase, double progress) {
  post_event(import_progress_port, Json{{"phase_id", phase}, {"progress", clamp01(progress)}});
}

void post_training_progress(double progress, std::int32_t epoch, std::int32_t epochs, std::int32_t iteration,
                            std::int32_t iterations, bool loss_finite, double loss) {
  Json event{{"e", epoch},      {"i", iteration},     {"phase_id", kPhaseFitting},
             {"progress", clamp01(progress)}, {"te", epochs}, {"ti", iterations}};
  event["loss"] = loss_finite ? Json(loss) : Json(nullptr);
  post_event(import_progress_port, event);
}

extern "C" void fit_progress_callback(std::int32_t epoch, std::int32_t epochs, std::int32_t iteration,
                                      std::int32_t iterations, double loss, void* user) {
  if (user == nullptr) return;
  const auto& range = *static_cast<const FitProgressRange*>(user);
  const double per_epoch = iterations >= 2 ? iterations : 1;
  const double total_epochs = epochs >= 2 ? epochs : 1;
  const double done_epochs = epoch >= 1 ? epoch - 1 : 0;
  const double fraction = std::clamp<double>(iteration, 0, per_epoch) / per_epoch;
  const double progress = range.base + range.span * (fraction + done_epochs) / total_epochs;
  post_training_progress(progress, epoch, epochs, iteration, iterations, std::isfinite(loss), loss);
}

}  // namespace oskelo::nam
