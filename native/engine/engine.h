// The engine's entry points inside the library: running a WaveNet model file over a signal.
// They never throw: every failure is result 1 with the text "Error." in the caller's buffer.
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

// Releases an array returned by the run functions (its samples are wiped first); null is a no-op.
void free_engine_array(float* array);

}  // extern "C"
