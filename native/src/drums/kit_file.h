// Kits for the drum machine's drive: the table of the 31 drum sounds a kit folder may hold, the
// checks each sample's WAV header must pass, and the kit file that lists the usable samples.
// The samples themselves go to the drive unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace oskelo::drums {

struct DrumSample {
  std::string_view name;  // the source folder holds it as <name>.wav
  bool required;
};

// The row is the sample id.
inline constexpr std::array<DrumSample, 31> drum_sample_table{{
    {"kick", true},       {"snare", true},      {"sidestick", false},    {"clap", false},
    {"tom_low", false},   {"tom_mid", false},   {"tom_high", false},     {"hat_closed", true},
    {"hat_pedal", false}, {"hat_open", true},   {"crash", true},         {"ride", false},
    {"splash", false},    {"china", false},     {"cowbell", false},      {"tambourine", false},
    {"shaker", false},    {"bongo", false},     {"conga", false},        {"timbale", false},
    {"agogo", false},     {"cabasa", false},    {"maracas", false},      {"whistle", false},
    {"vibraslap", false}, {"guiro", false},     {"claves", false},       {"woodblock", false},
    {"cuica", false},     {"triangle_mute", false}, {"triangle_open", false},
}};

inline constexpr std::uint32_t kKitMaxFramesPerSample = 176'400;
inline constexpr std::uint64_t kKitSampleBudgetBytes = 8 * 1024 * 1024;  // at 8 bytes a frame
inline constexpr std::size_t kKitFileMaxBytes = 16'384;

// How the device groups a sound (kick 0, snares 1, closed hats and shakers 2, ...; 7 the rest),
// and which sounds cut each other off (1 the hi-hats and shakers, 2 the triangles, 0 none).
std::uint8_t drum_sample_class(std::string_view name);
std::uint8_t drum_choke_group(std::string_view name);

struct WavHeader {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint64_t samples = 0;  // over all channels
};

// The header of a RIFF WAVE file (PCM, float or extensible; the data chunk's length taken as it
// says), read without the sample data. "e" for anything else, a file with no channels included.
Result<WavHeader> read_wav_header(const std::filesystem::path& path);

// One sample the kit will carry, in table order.
struct KitSample {
  std::uint8_t id = 0;
  std::string file_name;
  std::filesystem::path source;
};

struct KitContent {
  std::vector<KitSample> samples;
  std::vector<std::uint8_t> kit_file;
};

// Checks the samples of `src_dir` against the table and builds the kit file: "e" when a required
// sample is missing, a WAV file is refused or too long (over 176,400 frames), has fewer than 16
// or more than 31 bits or no sample rate, or the kit passes its 8 MiB budget. Reads headers only.
Result<KitContent> collect_kit(const std::filesystem::path& src_dir);

}  // namespace oskelo::drums
