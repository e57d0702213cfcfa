// The model loaders: the engine's WaveNet loader, which must refuse what it cannot run within
// its limits, and the ".nam" reader of the import path. A model the loader accepts runs over a
// short signal, from silent histories.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/wavenet_forward.h"
#include "engine/wavenet_model.h"
#include "nam/nam_records.h"

using namespace oskelo;
using namespace oskelo::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto model = wavenet_model_from_text(text)) {
    if (model->receptive_field > kMaxReceptiveField) __builtin_trap();
    std::uint64_t history = 0;
    for (const auto& a : model->layer_arrays) history += a.history_values;
    if (history > kMaxHistoryValues) __builtin_trap();
    // Small models only, so that each input stays quick; the limits above bound the rest.
    if (history <= (1u << 18) && model->receptive_field <= 4096) {
      const std::vector<float> signal(96, 0.25f);
      (void)nam_forward(*model, signal, true);
    }
  }
  (void)nam::read_nam_file(text);
  return 0;
}
