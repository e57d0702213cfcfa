// The engine's entry points inside the library: running a WaveNet model file over a signal, and
// fitting the device's parametric amp model to a signal pair. They never throw: every failure
// is result 1 with the text "Error." in the caller's buffer.
#pragma once

#include <cstdint>

extern "C" {

// Runs the model file `nam_file` over a complete WAV image in memory. On success stores two
// arrays of *out_count floats (the signal as run, after resampling to the model's rate, and the
// model's output) that the caller releases with free_engine_array, their rate, sets the empty
// error text and gives 0. On failure gives 1, stores nothing through the output pointers and
// writes as much of "Error." as error_capacity - 1 allows (nothing when the buffer is null or
// its capacity 0).
std::int32_t run_nam_on_wav(const std::uint8_t* wav_data, std::uint64_t wav_size, const char* nam_file,
                            std::int32_t pad_history, float** out_input, float** out_output,
                            std::uint64_t* out_count, std::int32_t* out_rate, char* error_text,
                            std::uint64_t error_capacity);

// The same over `sample_count` float samples at `signal_rate` Hz.
std::int32_t run_nam_on_samples(const float* samples, std::uint64_t sample_count, std::int32_t signal_rate,
                                const char* nam_file, std::int32_t pad_history, float** out_input,
                                float** out_output, std::uint64_t* out_count, std::int32_t* out_rate,
                                char* error_text, std::uint64_t error_capacity);

// Called by the fit after training iterations: epoch (from 1), epochs, iteration within the
// epoch (from 1), iterations per epoch, the mean loss of that iteration's batch, and the
// caller's pointer unchanged. Called on the fit's thread; the fit waits for it.
typedef void (*FitProgressFn)(std::int32_t epoch, std::int32_t epochs, std::int32_t iteration,
                              std::int32_t iterations, double loss, void* user);

// Fits the parametric amp model to `output` as the response to `input` and writes the sealed
// DDPB payload to `result_path` as its last step (nothing is written on failure). Defaults and
// clamps: sample_rate <= 0 is 44100; epochs, iterations_per_epoch and batch_size below 1 are 1;
// segment_length <= 256 is 256; a learning_rate not above 0 is 0.002; normalize_mode is 0
// (peak), 1 (RMS) or 2 (none) and anything else fails. The six knobs are the model's knob
// settings (0..1). `progress`, when not null, receives `progress_user` unchanged.
std::int32_t fit_amp_model(const float* input, std::uint64_t input_count, std::int32_t input_rate,
                           const float* output, std::uint64_t output_count, std::int32_t output_rate,
                           const char* result_path, std::int32_t sample_rate, std::int32_t epochs,
                           std::int32_t iterations_per_epoch, std::int32_t segment_length,
                           std::int32_t batch_size, double learning_rate, std::int32_t normalize_mode,
                           double knob1, double knob2, double knob3, double knob4, double knob5, double knob6,
                           void* progress_user, FitProgressFn progress, char* error_text,
                           std::uint64_t error_capacity);

// Releases an array returned by the run functions (its samples are wiped first); null is a no-op.
void free_engine_array(float* array);

}  // extern "C"
