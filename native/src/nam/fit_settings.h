// The settings of one fit as the model jobs hand them to the engine, and the operations'
// overrides of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "nam/fit_overrides.h"

namespace oskelo::nam {

struct FitSettings {
  double learning_rate = 0.001;
  double knob1 = 0.75;
  double knob2 = 0.5;
  double knob3 = 0.5;
  double knob4 = 0.5;
  double knob5 = 0.7;
  double knob6 = 0.5;
  std::uint32_t sample_rate = 48000;
  std::uint32_t epochs = 5;                  // "e"
  std::uint32_t iterations_per_epoch = 100;  // "sp"
  std::uint32_t segment_length = 4096;       // "sl"
  std::uint32_t batch_size = 8;
  std::uint32_t normalize_mode = 0;  // peak
};

// "e", "sp" and "sl" in that order: a value below 1 refuses with "E_2001", "E_2002" or "E_2003"
// at the first such value; a value of 1 or more replaces the setting (the engine bounds it).
Status apply_fit_overrides(const FitOverrides& overrides, FitSettings& settings);

// The output file's name (without ".bin"): the trimmed name when one is given, else the model
// file's stem; every character other than an ASCII letter or digit, '-', '.' and '_' becomes
// '_', underscores at both ends go, and an empty result is "p".
std::string safe_output_name(std::string_view model_path, const std::optional<std::string>& name);

}  // namespace oskelo::nam
