// The trainable values of the parametric amp model: one registry of parameter arrays with their
// gradients and Adam moments, the initial-value generator, and the parameter keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/wiping_allocator.h"
#include "engine/samples.h"
#include "base/result.h"

namespace oskelo::engine {

// Doubles wiped on release: signals inside the fit and parameter arrays.
using Doubles = std::vector<double, WipingAllocator<double>>;

// A parameter's key: (section << 48) | (sub-index << 32) | (instance << 16) | parameter index.
// The payload writer and the knob fold find parameters by these keys, so they are stable.
using ParamId = std::uint64_t;

constexpr ParamId param_id(std::uint64_t section, std::uint64_t sub, std::uint64_t instance, std::uint64_t index) {
  return (section << 48) | (sub << 32) | (instance << 16) | index;
}

// Parameter indexes within a block.
enum ParamIndex : std::uint64_t {
  kDenseWeights = 1,
  kDenseBias = 2,
  kFilterFrequency = 3,
  kFilterQ = 4,
  kFilterGain = 5,
  kFilterSlope = 6,
  kGruInputWeights = 7,
  kGruRecurrentWeights = 8,
  kGruInputBias = 9,
  kGruRecurrentBias = 10,
  kScalarA = 11,
  kScalarB = 12,
  kScalarC = 13,
  kScalarD = 14,
};

struct ParameterEntry {
  ParamId id = 0;
  std::vector<std::int64_t> shape;
  Doubles values;
  Doubles gradient;
  Doubles first_moment;
  Doubles second_moment;

  std::size_t size() const { return values.size(); }
};

// The values of every entry, in registry order.
using ParameterSnapshot = std::vector<Doubles>;

struct AdamSettings {
  double learning_rate = 0.002;
  double beta1 = 0.9;
  double beta2 = 0.999;
  double epsilon = 1e-8;
};

// Parameters in registration order; entries never move, so blocks keep plain pointers to them.
class ParameterRegistry {
 public:
  // A new entry of `shape` with every value `initial` and zero gradient and moments. Fails on a
  // repeated id, an empty shape or a dimension below 1.
  Result<ParameterEntry*> add(ParamId id, std::vector<std::int64_t> shape, double initial);

  ParameterEntry* find(ParamId id);
  const ParameterEntry* find(ParamId id) const;

  std::size_t size() const { return entries_.size(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  void zero_gradients();
  // One Adam step at step number t (from 1): the raw gradient, bias-corrected moments.
  void adam_step(const AdamSettings& s, std::int64_t t);

  // Copies every entry's values into `into`, reusing its storage when the shapes already match.
  void snapshot(ParameterSnapshot& into) const;
  // Puts the values of a snapshot back; false (and nothing changed) when it does not match the
  // registry entry for entry.
  bool restore(const ParameterSnapshot& from);

  void clear();

 private:
  std::deque<ParameterEntry> entries_;
  std::unordered_map<ParamId, std::size_t> index_;
};

// The generator of initial values: MT19937, seeded from the system's random device unless a
// seed is given (tests).
class InitRandom {
 public:
  explicit InitRandom(std::optional<std::uint32_t> seed = std::nullopt);
  // Uniform in [0, 1) with 53 bits: two draws a, b give (b * 2^21 + (a >> 11)) * 2^-53.
  double uniform();
  // Uniform in [-e, e).
  double uniform_symmetric(double e) { return uniform() * 2.0 * e - e; }
  std::mt19937& engine() { return gen_; }

 private:
  std::mt19937 gen_;
};

// One value from the system's random device.
std::uint32_t random_device_seed();

}  // namespace oskelo::engine
