// Small generated source files for the drum machine's tests: standard MIDI files built event by
// event, WAV files with a chosen header and counting samples, and whole song and kit folders.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/hex.h"
#include "drums/song_file.h"
#include "wav_image.h"

namespace oskelo::drums::testing {

using oskelo::Bytes;

// MIDI files are big-endian.
inline void be16(Bytes& b, std::uint16_t v) { b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}); }
inline void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// One MIDI track: raw event bytes after each delta time.
class Track {
 public:
  Track& delta(std::uint32_t d) {
    Bytes q{static_cast<std::uint8_t>(d & 0x7F)};
    while (d >>= 7) q.insert(q.begin(), static_cast<std::uint8_t>(0x80 | (d & 0x7F)));
    bytes_.insert(bytes_.end(), q.begin(), q.end());
    return *this;
  }
  Track& raw(std::initializer_list<std::uint8_t> b) {
    bytes_.insert(bytes_.end(), b);
    return *this;
  }
  Track& event(std::uint32_t d, std::initializer_list<std::uint8_t> b) { return delta(d).raw(b); }
  Track& drum(std::uint32_t d, std::uint8_t note, std::uint8_t velocity) { return event(d, {0x99, note, velocity}); }
  Track& tempo(std::uint32_t d, std::uint32_t us) {
    return event(d, {0xFF, 0x51, 3, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                     static_cast<std::uint8_t>(us)});
  }
  Track& metre(std::uint32_t d, std::uint8_t nn, std::uint8_t dd) { return event(d, {0xFF, 0x58, 4, nn, dd, 24, 8}); }
  Track& end(std::uint32_t d) { return event(d, {0xFF, 0x2F, 0}); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline Bytes midi_file(std::vector<Track> tracks, std::uint16_t division = 480, std::uint16_t format = 1) {
  Bytes f{'M', 'T', 'h', 'd'};
  be32(f, 6);
  be16(f, format);
  be16(f, static_cast<std::uint16_t>(tracks.size()));
  be16(f, division);
  for (const Track& t : tracks) {
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    be32(f, static_cast<std::uint32_t>(t.bytes().size()));
    f.insert(f.end(), t.bytes().begin(), t.bytes().end());
  }
  return f;
}

struct WavShape {
  std::uint16_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint32_t frames = 4;
  std::uint16_t format = 1;
};

// A RIFF WAVE file whose samples count up from 1, so copies can be told apart.
inline Bytes wav_file(const WavShape& s) {
  const std::uint32_t data = (s.bits + 7u) / 8u * s.channels * s.frames;
  Bytes samples(data);
  for (std::uint32_t i = 0; i < data; ++i) samples[i] = static_cast<std::uint8_t>(i + 1);
  return oskelo::testing::wav_image({.tag = s.format, .channels = s.channels, .rate = s.rate, .bits = s.bits}, samples);
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "oskelo-drums-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A song folder: seven sections, each a bar of kick and snare with its own accent.
inline void put_song(const std::filesystem::path& dir, std::uint8_t accent) {
  for (const DrumSection& s : drum_section_table) {
    Track t;
    t.tempo(0, 500'000).drum(0, 36, accent).drum(480, 38, static_cast<std::uint8_t>(s.id * 10)).end(1440);
    write_file(dir / (std::string(s.name) + ".mid"), midi_file({t}));
  }
}

// A kit folder with the required samples and one more.
inline void put_kit(const std::filesystem::path& dir) {
  for (const char* n : {"kick", "snare", "hat_closed", "hat_open", "crash", "clap"}) {
    write_file(dir / (std::string(n) + ".wav"), wav_file({.frames = 64}));
  }
}

}  // namespace oskelo::drums::testing
