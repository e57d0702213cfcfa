// Writes the built-in reference capture signal (docs/reference-capture.md) as a WAV image, and a
// header with its size and digest so that a changed image recompiles the file that embeds it.
// Deterministic: a fixed-seed generator and plain arithmetic, the same bytes on every build.
//
//   oskelo_reference_capture_gen OUT.wav OUT_DIGEST.h
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kSamples = 764925;
constexpr double kPi = std::numbers::pi;

double db(double decibels) { return std::pow(10.0, decibels / 20.0); }

// splitmix64: a small generator with a fixed seed, so the noise is the same on every build.
class Noise {
 public:
  double uniform() {  // in [-1, 1)
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  std::uint64_t state_ = 0x4F534B454C4F5245ull;
};

class Signal {
 public:
  Signal() : x_(kSamples, 0.0) {}
  std::size_t at() const { return at_; }
  double& operator[](std::size_t i) { return x_[at_ + i]; }
  void skip(std::size_t n) { at_ += n; }
  const std::vector<double>& samples() const { return x_; }

 private:
  std::vector<double> x_;
  std::size_t at_ = 0;
};

// Raised-cosine fade in and out over `fade` samples of a segment of `n`.
double envelope(std::size_t i, std::size_t n, std::size_t fade) {
  if (i < fade) return 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fade));
  if (i + fade >= n) return 0.5 - 0.5 * std::cos(kPi * static_cast<double>(n - 1 - i) / static_cast<double>(fade));
  return 1.0;
}

void silence(Signal& s, std::size_t n) { s.skip(n); }

void noise_burst(Signal& s, Noise& noise, std::size_t n, double level) {
  for (std::size_t i = 0; i < n; ++i) s[i] = level * noise.uniform() * envelope(i, n, n / 2);
  s.skip(n);
}

// Exponential sweep from f0 to f1 Hz: equal time per octave.
void sweep(Signal& s, std::size_t n, double f0, double f1, double level) {
  const double t_total = static_cast<double>(n) / kRate;
  const double k = std::log(f1 / f0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double phase = 2.0 * kPi * f0 * t_total / k * (std::exp(t / t_total * k) - 1.0);
    s[i] = level * std::sin(phase) * envelope(i, n, 480);
  }
  s.skip(n);
}

// A 110 Hz tone in equal steps of level, each step faded so the steps do not click.
void staircase(Signal& s, std::size_t step, const std::vector<double>& levels_db) {
  for (const double l : levels_db) {
    for (std::size_t i = 0; i < step; ++i) {
      const double t = static_cast<double>(s.at() + i) / kRate;
      s[i] = db(l) * std::sin(2.0 * kPi * 110.0 * t) * envelope(i, step, 240);
    }
    s.skip(step);
  }
}

// Pink noise (Paul Kellet's refined filter over white noise) under a rising level, scaled so
// that its loudest sample reaches `peak`.
void pink_ramp(Signal& s, Noise& noise, std::size_t n, double from_db, double to_db, double peak) {
  std::array<double, 7> b{};
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = noise.uniform();
    b[0] = 0.99886 * b[0] + w * 0.0555179;
    b[1] = 0.99332 * b[1] + w * 0.0750759;
    b[2] = 0.96900 * b[2] + w * 0.1538520;
    b[3] = 0.86650 * b[3] + w * 0.3104856;
    b[4] = 0.55000 * b[4] + w * 0.5329522;
    b[5] = -0.7616 * b[5] - w * 0.0168980;
    const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
    b[6] = w * 0.115926;
    const double level = db(from_db + (to_db - from_db) * static_cast<double>(i) / static_cast<double>(n));
    v[i] = pink * level * envelope(i, n, 480);
  }
  double max = 0;
  for (const double x : v) max = std::max(max, std::abs(x));
  for (std::size_t i = 0; i < n; ++i) s[i] = v[i] * peak / max;
  s.skip(n);
}

// Plucked strings (Karplus-Strong): a noise-filled delay line of one period, averaged as it
// circulates. Each note starts at `onset` samples into the segment.
struct Pluck {
  double hz;
  std::size_t onset;
  double level;
};

void plucks(Signal& s, Noise& noise, std::size_t n, const std::vector<Pluck>& notes, double peak) {
  std::vector<double> v(n, 0.0);
  for (const Pluck& p : notes) {
    const auto period = static_cast<std::size_t>(std::lround(kRate / p.hz));
    std::vector<double> line(period);
    for (double& x : line) x = noise.uniform();
    std::size_t k = 0;
    for (std::size_t i = p.onset; i < n; ++i) {
      const std::size_t next = (k + 1) % period;
      const double out = line[k];
      line[k] = 0.498 * (line[k] + line[next]);
      k = next;
      v[i] += p.level * out;
    }
  }
  double max = 0;
  for (const double x : v) max = std::max(max, std::abs(x));
  for (std::size_t i = 0; i < n; ++i) s[i] = v[i] * peak / max * envelope(i, n, 480);
  s.skip(n);
}

void two_tone(Signal& s, std::size_t n, double f0, double f1, double level) {
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    s[i] = level * (std::sin(2.0 * kPi * f0 * t) + std::sin(2.0 * kPi * f1 * t)) * envelope(i, n, 480);
  }
  s.skip(n);
}

// Short noise clicks that decay within a few milliseconds, at falling levels.
void transients(Signal& s, Noise& noise, std::size_t n, int count) {
  const std::size_t gap = n / static_cast<std::size_t>(count);
  for (int c = 0; c < count; ++c) {
    const double level = db(-3.0 - 4.0 * c);
    for (std::size_t i = 0; i < gap; ++i) {
      s[static_cast<std::size_t>(c) * gap + i] = level * noise.uniform() * std::exp(-static_cast<double>(i) / 96.0);
    }
  }
  s.skip(n);
}

std::vector<double> build() {
  Signal s;
  Noise noise;
  silence(s, 24000);                                  // 0.000 s
  noise_burst(s, noise, 2400, db(-12));               // 0.500 s: a sharp correlation peak
  silence(s, 12000);                                  // 0.550 s
  sweep(s, 144000, 20.0, 20000.0, db(-18));           // 0.800 s
  sweep(s, 144000, 20.0, 20000.0, db(-6));            // 3.800 s
  staircase(s, 12000, {-42, -36, -30, -24, -18, -12, -6, -2});  // 6.800 s
  pink_ramp(s, noise, 72000, -36, -6, db(-3));        // 8.800 s
  const double e2 = 82.41, a2 = 110.0, d3 = 146.83, g3 = 196.0, b3 = 246.94, e4 = 329.63;
  std::vector<Pluck> notes;
  const double single[] = {e2, a2, d3, g3, b3, e4};
  for (std::size_t i = 0; i < 6; ++i) notes.push_back({single[i], i * 16000, 1.0 - 0.1 * static_cast<double>(i)});
  const double major[] = {e2, 123.47, e2 * 2, 207.65, b3, e4};           // E major, strummed
  const double minor[] = {a2, 164.81, 220.0, 261.63, e4};                // A minor, strummed softly
  for (std::size_t i = 0; i < 6; ++i) notes.push_back({major[i], 96000 + i * 480, 1.0});
  for (std::size_t i = 0; i < 5; ++i) notes.push_back({minor[i], 144000 + i * 720, 0.35});
  plucks(s, noise, 192000, notes, db(-2));            // 10.300 s
  two_tone(s, 48000, 220.0, 277.18, db(-12));         // 14.300 s: intermodulation
  transients(s, noise, 14400, 6);                     // 15.300 s
  silence(s, kSamples - s.at());                      // 15.600 s to the end
  return s.samples();
}

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}
void put_tag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// RIFF, WAVE, a 28-byte JUNK chunk, the format chunk (24-bit integer PCM, mono, 48 kHz), the
// data chunk and its pad byte: 2,294,856 bytes.
std::vector<std::uint8_t> wav_image(const std::vector<double>& x) {
  constexpr std::uint32_t kData = kSamples * 3;
  std::vector<std::uint8_t> out;
  put_tag(out, "RIFF");
  put_u32(out, 4 + (8 + 28) + (8 + 16) + (8 + kData + 1));
  put_tag(out, "WAVE");
  put_tag(out, "JUNK");
  put_u32(out, 28);
  out.insert(out.end(), 28, 0);
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);           // integer PCM
  put_u16(out, 1);           // mono
  put_u32(out, kRate);
  put_u32(out, kRate * 3);   // bytes per second
  put_u16(out, 3);           // block align
  put_u16(out, 24);          // bits per sample
  put_tag(out, "data");
  put_u32(out, kData);
  for (const double v : x) {
    const long q = std::clamp(std::lround(v * 8388607.0), -8388608L, 8388607L);
    const auto bits = static_cast<std::uint32_t>(q);
    out.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
  }
  out.push_back(0);  // chunks are padded to an even size
  return out;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: oskelo_reference_capture_gen OUT.wav OUT_DIGEST.h\n");
    return 2;
  }
  const std::vector<std::uint8_t> image = wav_image(build());
  std::FILE* wav = std::fopen(argv[1], "wb");
  if (!wav || std::fwrite(image.data(), 1, image.size(), wav) != image.size() || std::fclose(wav) != 0) {
    std::fprintf(stderr, "oskelo_reference_capture_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  std::FILE* digest = std::fopen(argv[2], "w");
  if (!digest ||
      std::fprintf(digest,
                   "// Written by oskelo_reference_capture_gen: the embedded image's size and digest.\n"
                   "#pragma once\n#define OSKELO_REFERENCE_CAPTURE_SIZE %zu\n"
                   "#define OSKELO_REFERENCE_CAPTURE_DIGEST 0x%016llxull\n",
                   image.size(), static_cast<unsigned long long>(fnv1a(image))) < 0 ||
      std::fclose(digest) != 0) {
    std::fprintf(stderr, "oskelo_reference_capture_gen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
