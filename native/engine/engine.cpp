// The C entry points: argument checks, decoding, resampling, the forward pass, and the one
// error text at the boundary.
#include "engine/engine.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/fit_driver.h"
#include "engine/nam_run.h"
#include "engine/resample.h"
#include "engine/wav_codec.h"
#include "engine/wavenet_forward.h"
#include "engine/wavenet_model.h"
#include "base/wiping_allocator.h"

namespace oskelo::engine {
namespace {

// Returned arrays carry their length in a header before the first sample, so that
// free_engine_array can wipe them without being told their size.
constexpr std::size_t kArrayHeader = 16;

// Makes one block of 16 + 4n bytes and returns the address just past the header, so three samples
// take 28 bytes. The count fills the first 8 bytes; the other 8 keep the samples at a 16-byte
// offset. The result must go back through delete_array, since it is not the address the allocation
// returned. Exhausted memory throws.
float* new_array(std::span<const float> values) {
  auto* raw = static_cast<unsigned char*>(::operator new(kArrayHeader + values.size_bytes()));
  const std::uint64_t count = values.size();
  std::memcpy(raw, &count, sizeof count);
  auto* data = reinterpret_cast<float*>(raw + kArrayHeader);
  std::copy(values.begin(), values.end(), data);
  return data;
}

// Accepts null, and otherwise only a pointer that new_array returned, since it steps back 16 bytes
// to find the count and the start of the block.
void delete_array(float* data) {
  if (!data) return;
  auto* raw = reinterpret_cast<unsigned char*>(data) - kArrayHeader;
  std::uint64_t count = 0;
  std::memcpy(&count, raw, sizeof count);
  // The wipe has to come before the release, while the block still belongs to this code.
  wipe_bytes(data, static_cast<std::size_t>(count) * sizeof(float));
  ::operator delete(raw);
}

// Writes on success too, as an empty string, so a reused buffer never keeps the text of an earlier
// failure. The text is the same for every failure; the detailed messages given to engine_error are
// not copied here. A null or zero-sized buffer is left alone.
void write_error_text(char* text, std::uint64_t capacity, bool failed) {
  if (!text || capacity == 0) return;
  // Keeps one byte for the terminator: a capacity of 8 takes at most 7 characters, and a capacity
  // of 1 just the terminator.
  const std::size_t n = failed ? std::min<std::uint64_t>(std::strlen(kEngineErrorText), capacity - 1) : 0;
  std::memcpy(text, kEngineErrorText, n);
  text[n] = '\0';
}

// The caller's own pointers, not owned here. Both entry points check them with outputs_given
// before building this, so run_model writes through them without testing.
struct RunOutputs {
  float** input;
  float** output;
  std::uint64_t* count;
  std::int32_t* rate;
};

// Brings the signal to the model's rate and runs it, storing the results.
Status run_model(Samples signal, std::int32_t signal_rate, const char* nam_file,
                 bool pad_history, const RunOutputs& out) {
  // The rate is held locally, so the caller's outputs stay untouched until everything that can
  // fail is done.
  std::int32_t run_rate = 0;
  OSK_TRY(Samples result, render_nam_file(signal, signal_rate, nam_file, pad_history, &run_rate));
  // By now render_nam_file has replaced the signal with its version at the run rate, so this array
  // matches the result sample for sample and one count serves both.
  float* in_array = new_array(signal);
  float* out_array = nullptr;
  // The first array is a raw pointer without an owner, so it would leak if the second allocation
  // threw. The exception is passed on for guarded to turn into a failure code.
  try {
    out_array = new_array(result);
  } catch (...) {
    delete_array(in_array);
    throw;
  }
  *out.input = in_array;
  *out.output = out_array;
  *out.count = signal.size();
  *out.rate = run_rate;
  return {};
}

// Runs an entry point's body and turns its outcome into 0 for success or 1 for failure. Exceptions
// stop here because they must not travel into a C caller. Argument checks sit inside the body too,
// so their failures also reach the error text.
template <class Fn>
std::int32_t guarded(char* error_text, std::uint64_t error_capacity, Fn&& fn) {
  bool ok = false;
  try {
    ok = fn().ok();
  } catch (...) {  // exhausted memory, or a failure inside a dependency
    ok = false;
  }
  write_error_text(error_text, error_capacity, !ok);
  return ok ? 0 : 1;
}

bool outputs_given(float** a, float** b, std::uint64_t* c, std::int32_t* d) { return a && b && c && d; }

}  // namespace

// The signal is both input and output: when the rates differ it is replaced by the resampled one,
// which the caller needs beside the result. The run rate is stored only on success.
Result<Samples> render_nam_file(Samples& signal, std::int32_t signal_rate, const char* nam_file, bool pad_history,
                                std::int32_t* run_rate) {
  if (signal_rate < 1) return engine_error("run: signal rate below 1");
  if (!sample_rate_in_range(signal_rate)) return engine_error("run: signal rate outside the engine's range");
  // Narrow file names are taken as the platform's standard library takes them.
  OSK_TRY(WaveNetModel model, load_nam_model(std::filesystem::path(std::string(nam_file))));
  // A model that states no rate runs at the signal's own rate, and then no resampling takes place.
  const std::int32_t rate = model.sample_rate.value_or(signal_rate);
  if (rate < 1) return engine_error("run: model rate below 1");
  if (!sample_rate_in_range(rate)) return engine_error("run: model rate outside the engine's range");
  // The length is worked out before resampling, so an oversized signal is refused before memory is
  // taken for it.
  if (rate != signal_rate && resampled_length(signal.size(), signal_rate, rate) > kMaxResampledSamples) {
    return engine_error("run: the resampled signal would be longer than the engine's limit");
  }
  if (rate != signal_rate) signal = resample_linear(signal, signal_rate, rate);
  // Checked after resampling so that it covers both a signal that arrived empty and one that
  // shrank to nothing.
  if (signal.empty()) return engine_error("run: empty signal after resampling");
  OSK_TRY(Samples result, nam_forward(model, signal, pad_history));
  // Any difference in length is refused, because run_model reports a single count for both arrays.
  if (result.size() != signal.size()) return engine_error("run: output shorter than the signal");
  *run_rate = rate;
  return result;
}

}  // namespace oskelo::engine

using namespace oskelo::engine;

// The WAV image supplies the signal rate through the decoder. On success the caller owns two
// arrays and must release each with free_engine_array.
extern "C" std::int32_t run_nam_on_wav(const std::uint8_t* wav_data, std::uint64_t wav_size, const char* nam_file,
                                       std::int32_t pad_history, float** out_input, float** out_output,
                                       std::uint64_t* out_count, std::int32_t* out_rate, char* error_text,
                                       std::uint64_t error_capacity) {
  return guarded(error_text, error_capacity, [&]() -> oskelo::Status {
    if (!wav_data || wav_size == 0) return engine_error("run: no WAV image");
    if (!nam_file || !*nam_file) return engine_error("run: no model file");
    if (!outputs_given(out_input, out_output, out_count, out_rate)) return engine_error("run: missing outputs");
    std::int32_t rate = 0;
    OSK_TRY(Samples signal, decode_wav_mono(wav_data, static_cast<std::size_t>(wav_size), &rate));
    return run_model(std::move(signal), rate, nam_file, pad_history != 0,
                     {out_input, out_output, out_count, out_rate});
  });
}

// Differs from the WAV entry only in where the signal and its rate come from. The returned input
// is at the run rate, so it can differ in length from the samples passed in.
extern "C" std::int32_t run_nam_on_samples(const float* samples, std::uint64_t sample_count,
                                           std::int32_t signal_rate, const char* nam_file,
                                           std::int32_t pad_history, float** out_input, float** out_output,
                                           std::uint64_t* out_count, std::int32_t* out_rate, char* error_text,
                                           std::uint64_t error_capacity) {
  return guarded(error_text, error_capacity, [&]() -> oskelo::Status {
    if (!samples || sample_count == 0 || signal_rate < 1) return engine_error("run: no samples or no rate");
    if (!nam_file || !*nam_file) return engine_error("run: no model file");
    if (!outputs_given(out_input, out_output, out_count, out_rate)) return engine_error("run: missing outputs");
    // Works on a copy, because the run may replace the signal while the caller's buffer is const.
    Samples signal(samples, samples + sample_count);
    return run_model(std::move(signal), signal_rate, nam_file, pad_history != 0,
                     {out_input, out_output, out_count, out_rate});
  });
}

// Returns no arrays: the fit is given the result path, and the caller gets only the code and error
// text. Knobs 1 to 6 are parameters; knob 7 is not among them.
extern "C" std::int32_t fit_amp_model(const float* input, std::uint64_t input_count, std::int32_t input_rate,
                                      const float* output, std::uint64_t output_count, std::int32_t output_rate,
                                      const char* result_path, std::int32_t sample_rate, std::int32_t epochs,
                                      std::int32_t iterations_per_epoch, std::int32_t segment_length,
                                      std::int32_t batch_size, double learning_rate, std::int32_t normalize_mode,
                                      double knob1, double knob2, double knob3, double knob4, double knob5,
                                      double knob6, void* progress_user, FitProgressFn progress, char* error_text,
                                      std::uint64_t error_capacity) {
  return guarded(error_text, error_capacity, [&]() -> oskelo::Status {
    if (!input || !output || input_count == 0 || output_count == 0) return engine_error("fit: no signals");
    if (!result_path || !*result_path) return engine_error("fit: no result path");
    // The raw settings pass through the clamping step first, and the fit sees only what it
    // returns.
    OSK_TRY(FitSettings s, clamp_fit_settings(sample_rate, epochs, iterations_per_epoch, segment_length, batch_size,
                                              learning_rate, normalize_mode,
                                              {knob1, knob2, knob3, knob4, knob5, knob6}));
    // The callback and its user pointer are added afterwards, as they are not among the clamped
    // values.
    s.progress = progress;
    s.progress_user = progress_user;
    OSK_TRY(const FitResult fit,
            fit_amp_model_to({input, static_cast<std::size_t>(input_count)}, input_rate,
                             {output, static_cast<std::size_t>(output_count)}, output_rate, s, result_path));
    (void)fit;
    return {};
  });
}

// Call it once for each returned array; null is ignored.
extern "C" void free_engine_array(float* array) { delete_array(array); }
