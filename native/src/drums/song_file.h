// Songs for the drum machine's drive: the seven section patterns read from standard MIDI files
// and written as pattern files at 960 ticks per quarter note, and the fixed song file naming them.
// Pure functions over bytes; the storage pass writes what they build.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace oskelo::drums {

struct DrumSection {
  std::string_view name;  // also the file stem: <name>.mid in the source, <name>.opat on the drive
  std::uint8_t id;
};

// The seven sections of a song, in the order they are converted and listed.
inline constexpr std::array<DrumSection, 7> drum_section_table{{
    {"intro", 1},
    {"part_a", 2},
    {"fill_a", 3},
    {"transition", 4},
    {"part_b", 5},
    {"fill_b", 6},
    {"outro", 7},
}};

inline constexpr std::uint16_t kPatternTicksPerQuarter = 960;
inline constexpr std::size_t kPatternMaxEvents = 512;
inline constexpr std::size_t kMidiFileMinBytes = 22;
inline constexpr std::size_t kMidiFileMaxBytes = 32 * 1024;

// A MIDI variable-length quantity: one to four bytes, each read before `end`; "e" when the
// quantity runs into `end` or a fourth byte still has bit 7 set. Advances `pos`.
Result<std::uint32_t> read_vlq(std::span<const std::uint8_t> file, std::size_t& pos, std::size_t end);

// One standard MIDI file (format 0 or 1, ticks-per-quarter division) converted to a pattern file:
// its note-ons on channel 10, the first tempo and time signature, the length rounded up to whole
// eighth-note steps. "e" for anything the device cannot take.
Result<std::vector<std::uint8_t>> midi_to_pattern(std::span<const std::uint8_t> file);

// The song file: the seven section entries, the two part steps and the pattern file names.
std::vector<std::uint8_t> build_song_file();

}  // namespace oskelo::drums
