// amp-fit INPUT.wav TARGET.wav MODEL.bin [options]: fits the device's parametric amp model to
// TARGET as the amp's response to INPUT and writes the model as a sealed frame. A progress bar
// runs on the terminal; the first and the final loss are printed at the end. Failures are one
// line on stderr and a non-zero exit.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "engine/engine_error.h"
#include "engine/fit_driver.h"
#include "engine/resample.h"
#include "engine/wav_codec.h"

namespace {

using namespace oskelo::engine;
using oskelo::Result;

// The values in parentheses repeat the defaults in Options, so a default changed there has to be
// changed here too.
constexpr const char* kUsage =
    "usage: amp-fit INPUT.wav TARGET.wav MODEL.bin [options]\n"
    "  --epochs N          training epochs (5)\n"
    "  --iterations N      iterations per epoch (100)\n"
    "  --batch N           segments per iteration (8)\n"
    "  --segment N         samples per segment (4096)\n"
    "  --rate HZ           sample rate of the fit (48000)\n"
    "  --learning-rate X   Adam step size (0.002)\n"
    "  --normalize MODE    peak, rms or none (peak)\n"
    "  --knobs K1,...,K6   the six knob settings, 0..1 (0.75,0.5,0.5,0.5,0.7,0.5)\n"
    "  --seed N            repeatable initial values and segments (default: random)\n";

int fail(const std::string& line) {
  std::fprintf(stderr, "amp-fit: %s\n", line.c_str());
  return 1;
}

// Accepts the text only when the whole of it is one number: for "12x" from_chars stores 12 but
// stops at the x, so ptr is not end and the result is false. Empty text and numbers too large for
// T fail through ec. `out` may already be written when false comes back.
template <class T>
bool parse_number(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool parse_knobs(std::string_view text, std::array<double, 6>& knobs) {
  for (std::size_t i = 0; i < knobs.size(); ++i) {
    const std::size_t comma = text.find(',');
    const bool last = i + 1 == knobs.size();
    // A comma must follow each knob but the sixth, which must have none after it. Five values fail
    // at i = 4, where the comma is missing; seven values or a trailing comma fail at i = 5, where
    // one is found.
    if ((comma == std::string_view::npos) != last) return false;
    if (!parse_number(text.substr(0, comma), knobs[i])) return false;
    if (!last) text.remove_prefix(comma + 1);
  }
  return true;
}

struct Options {
  std::int32_t epochs = 5, iterations = 100, batch = 8, segment = 4096, rate = 48000;
  double learning_rate = 0.002;
  std::int32_t normalize = kNormalizePeak;
  std::array<double, 6> knobs{0.75, 0.5, 0.5, 0.5, 0.7, 0.5};
  std::optional<std::uint32_t> seed;
};

// Reads the options after the three paths; an error text when one is unknown or malformed.
std::string parse_options(int argc, char** argv, Options& o) {
  // Options come in name and value pairs after argv[0] and the three paths, so i takes the name
  // and the ++i below its value. A repeated option overwrites the earlier one. Numbers are checked
  // only for form here; clamp_fit_settings receives them afterwards.
  for (int i = 4; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return "missing value after " + std::string(name);
    const std::string_view value = argv[++i];
    bool ok = true;
    if (name == "--epochs") ok = parse_number(value, o.epochs);
    else if (name == "--iterations") ok = parse_number(value, o.iterations);
    else if (name == "--batch") ok = parse_number(value, o.batch);
    else if (name == "--segment") ok = parse_number(value, o.segment);
    else if (name == "--rate") ok = parse_number(value, o.rate);
    else if (name == "--learning-rate") ok = parse_number(value, o.learning_rate);
    else if (name == "--knobs") ok = parse_knobs(value, o.knobs);
    else if (name == "--seed") ok = parse_number(value, o.seed.emplace());
    else if (name == "--normalize") {
      if (value == "peak") o.normalize = kNormalizePeak;
      else if (value == "rms") o.normalize = kNormalizeRms;
      else if (value == "none") o.normalize = kNormalizeNone;
      else ok = false;
    } else {
      return "unknown option " + std::string(name);
    }
    if (!ok) return "bad value for " + std::string(name) + ": " + std::string(value);
  }
  return {};
}

// The progress bar: one line on stderr, redrawn in place.
struct Bar {
  bool terminal = false;
};

void draw(std::int32_t epoch, std::int32_t epochs, std::int32_t iteration, std::int32_t iterations, double loss,
          void* user) {
  if (!static_cast<Bar*>(user)->terminal) return;
  constexpr int kWidth = 30;
  // Epochs count from 1. The casts come first so that the products are computed in double and
  // cannot overflow 32 bits. Epoch 3 of 5, iteration 50 of 100 gives (200 + 50) / 500 = 0.5, which
  // is 15 marks and 50%.
  const double done = (static_cast<double>(epoch - 1) * iterations + iteration) /
                      (static_cast<double>(epochs) * iterations);
  const int filled = static_cast<int>(done * kWidth + 0.5);
  // The precisions cut `filled` marks and `kWidth - filled` dots from the two literals, so a wider
  // kWidth needs longer literals. The leading carriage return without a newline redraws over the
  // previous state.
  std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  epoch %d/%d  iteration %d/%d  loss %.5f", filled,
               "##############################", kWidth - filled, "..............................",
               static_cast<int>(done * 100 + 0.5), epoch, epochs, iteration, iterations, loss);
  std::fflush(stderr);
}

// On either failure the line to print is left in `failure`, already naming the path; main prints
// that and not the returned error.
Result<Samples> read_wav(const char* path, std::int32_t* rate, std::string& failure) {
  auto image = oskelo::read_file(path, UINT64_MAX, oskelo::Error("too large"));
  if (!image) {
    failure = std::string("cannot read ") + path + ": " + image.error().message;
    return engine_error(failure);
  }
  auto decoded = decode_wav_mono(image->data(), image->size(), rate);
  if (!decoded) failure = std::string(path) + ": " + engine_error_detail(decoded.error());
  return decoded;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Options o;
  if (const std::string bad = parse_options(argc, argv, o); !bad.empty()) {
    std::fprintf(stderr, "amp-fit: %s\n%s", bad.c_str(), kUsage);
    return 2;
  }
  std::string failure;
  std::int32_t in_rate = 0, out_rate = 0;
  auto input = read_wav(argv[1], &in_rate, failure);
  if (!input) return fail(failure);
  auto target = read_wav(argv[2], &out_rate, failure);
  if (!target) return fail(failure);

  // The first five arguments are all std::int32_t, so the compiler will not notice a swap: segment
  // comes before batch here, the reverse of their order in Options.
  auto settings = clamp_fit_settings(o.rate, o.epochs, o.iterations, o.segment, o.batch, o.learning_rate,
                                     o.normalize, o.knobs);
  if (!settings) return fail(engine_error_detail(settings.error()));
  Bar bar{isatty(STDERR_FILENO) == 1};
  settings->progress = &draw;
  // `bar` must outlive the fit, since draw reads it through this pointer.
  settings->progress_user = &bar;
  settings->seed = o.seed;

  const auto start = std::chrono::steady_clock::now();
  auto fit = fit_amp_model_to(*input, in_rate, *target, out_rate, *settings, argv[3]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ends the redrawn line before a failure or the result is printed.
  if (bar.terminal) std::fputc('\n', stderr);
  if (!fit) return fail(engine_error_detail(fit.error()));

  // The lowest epoch mean, not the last: means of 0.30, 0.12 and 0.15 report 0.12. front() needs
  // at least one mean.
  double final_loss = fit->epoch_means.front();
  for (double m : fit->epoch_means) final_loss = std::min(final_loss, m);
  std::printf("%s: first loss %.6f, final loss %.6f (best epoch mean), lag %d samples, scale %.6g, %.1f s\n", argv[3],
              fit->first_loss, final_loss, fit->align_lag, fit->level_scale, seconds);
  return 0;
}
