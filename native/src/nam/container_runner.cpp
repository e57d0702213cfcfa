// The container runner: file, architecture, model, rate, resampling and the pass, in that order.
#include "nam/container_runner.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "nam/container_forward.h"
#include "nam/container_model.h"
#include "nam/model_files.h"
#include "base/text.h"

namespace oskelo::nam {
namespace {

// Longest signal the runner resamples to: about 93 minutes at 48 kHz. A model file stating a
// rate far above the signal's would otherwise ask for any amount of memory.
constexpr std::uint64_t kMaxRunSamples = std::uint64_t{1} << 28;

Result<WipedBytes> read_text_file(std::string_view path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !is_valid_utf8(std::string_view(bytes->data(), bytes->size()))) return nam_code("E_W_002");
  return std::move(*bytes);
}

// The model's stated rate when it is a usable number, else the signal's.
Result<std::uint32_t> run_rate(const std::optional<double>& model_rate, std::int32_t signal_rate) {
  std::int64_t rate = signal_rate;
  if (model_rate && *model_rate > 0 && std::isfinite(*model_rate)) {
    const double r = std::round(*model_rate);
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    rate = r >= kMax ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int64_t>(r);
  }
  if (rate < 1) return nam_code("E_2034");
  return static_cast<std::uint32_t>(rate);
}

// Linear interpolation to the run rate, positions in double precision and the fraction as a float.
Result<FloatList> resample(const float* x, std::uint64_t count, std::uint32_t from, std::uint32_t to) {
  if (from == to) return FloatList(x, x + count);
  const double r = static_cast<double>(to) / static_cast<double>(from);
  const double length = std::max(1.0, std::round(static_cast<double>(count) * r));
  if (length > static_cast<double>(kMaxRunSamples)) return nam_code("E_W_020");
  FloatList out(static_cast<std::size_t>(length));
  const std::uint64_t last = count - 1;
  for (std::size_t j = 0; j < out.size(); ++j) {
    const double p = static_cast<double>(j) / r;
    const double base = std::floor(p);
    const std::uint64_t i0 = std::min(static_cast<std::uint64_t>(base), last);
    const std::uint64_t i1 = std::min(i0 + 1, last);
    const float frac = static_cast<float>(p - base);
    out[j] = x[i0] + (x[i1] - x[i0]) * frac;
  }
  return out;
}

Result<NamRunResult> run(const float* samples, std::uint64_t count, std::uint32_t rate, std::string_view path) {
  if (count == 0) return nam_code("E_2033");
  const auto signal_rate = static_cast<std::int32_t>(rate);
  if (signal_rate < 1) return nam_code("E_2031");
  OSK_TRY(const WipedBytes text, read_text_file(path));
  auto parsed = read_nam_file(std::string_view(text.data(), text.size()));
  if (!parsed) return nam_code("E_W_003");
  OSK_TRY(const NamFile file, resolve_container(std::move(parsed).value()));
  OSK_TRY(const NamModel model, build_nam_model(file));
  OSK_TRY(const std::uint32_t ran_at, run_rate(model.sample_rate, signal_rate));
  OSK_TRY(FloatList input, resample(samples, count, rate, ran_at));
  OSK_TRY(FloatList output, run_nam_model(model, input));
  if (output.size() < input.size()) {
    input = FloatList(input.end() - static_cast<std::ptrdiff_t>(output.size()), input.end());
  }
  return NamRunResult{std::move(input), std::move(output), ran_at, NamRunner::container};
}

}  // namespace

Result<NamRunResult> run_container_model(const float* samples, std::uint64_t count, std::uint32_t rate,
                                         std::string_view model_path) {
  try {
    return run(samples, count, rate, model_path);
  } catch (const std::bad_alloc&) {
    return nam_code("E_W_020");
  }
}

}  // namespace oskelo::nam
