// Parameter registry, the Adam step, snapshots and the initial-value generator.
#include "engine/fit_params.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_error.h"

namespace oskelo::engine {

// Holds the trainable arrays in a deque with a map from id to position, so pointers handed out
// survive later additions. Gradients stay in place after adam_step until zero_gradients clears
// them. Snapshots carry values alone and match entries by position, so restore leaves the Adam
// moments as they are.
Result<ParameterEntry*> ParameterRegistry::add(ParamId id, std::vector<std::int64_t> shape, double initial) {
  // Each check comes before the entry is made, so a refused call leaves the registry unchanged.
  if (index_.contains(id)) return engine_error("registry: a parameter id registered twice");
  if (shape.empty()) return engine_error("registry: a parameter without dimensions");
  std::size_t count = 1;
  for (std::int64_t d : shape) {
    if (d < 1) return engine_error("registry: a dimension below 1");
    count *= static_cast<std::size_t>(d);
  }
  ParameterEntry& e = entries_.emplace_back();
  e.id = id;
  e.shape = std::move(shape);
  e.values.assign(count, initial);
  e.gradient.assign(count, 0.0);
  e.first_moment.assign(count, 0.0);
  e.second_moment.assign(count, 0.0);
  index_.emplace(id, entries_.size() - 1);
  return &e;
}

ParameterEntry* ParameterRegistry::find(ParamId id) {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

const ParameterEntry* ParameterRegistry::find(ParamId id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void ParameterRegistry::zero_gradients() {
  for (ParameterEntry& e : entries_) std::fill(e.gradient.begin(), e.gradient.end(), 0.0);
}

// Counting t from 0 would make c1 and c2 zero and divide by them. At t = 1 with g = 0.5 and zero
// moments, m / c1 = 0.5 and sqrt(v / c2) = 0.5, so the value moves by about the learning rate,
// 0.002.
void ParameterRegistry::adam_step(const AdamSettings& s, std::int64_t t) {
  const double td = static_cast<double>(t);
  const double c1 = 1.0 - std::pow(s.beta1, td);
  const double c2 = 1.0 - std::pow(s.beta2, td);
  for (ParameterEntry& e : entries_) {
    for (std::size_t i = 0; i < e.size(); ++i) {
      const double g = e.gradient[i];
      double& m = e.first_moment[i];
      double& v = e.second_moment[i];
      m = (1.0 - s.beta1) * g + s.beta1 * m;
      v = (1.0 - s.beta2) * g * g + s.beta2 * v;
      e.values[i] -= (m / c1) * s.learning_rate / (std::sqrt(v / c2) + s.epsilon);
    }
  }
}

void ParameterRegistry::snapshot(ParameterSnapshot& into) const {
  into.resize(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) into[i].assign(entries_[i].values.begin(), entries_[i].values.end());
}

bool ParameterRegistry::restore(const ParameterSnapshot& from) {
  if (from.size() != entries_.size()) return false;
  // Sizes are compared in a loop of their own, before the first copy, so a late mismatch cannot
  // leave half the entries restored.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (from[i].size() != entries_[i].size()) return false;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) std::copy(from[i].begin(), from[i].end(), entries_[i].values.begin());
  return true;
}

// Pointers obtained from add or find dangle after this.
void ParameterRegistry::clear() {
  entries_.clear();  // the wiping allocator zeroes every list as it goes
  index_.clear();
}

std::uint32_t random_device_seed() {
  std::random_device device;
  return device();
}

InitRandom::InitRandom(std::optional<std::uint32_t> seed) : gen_(seed ? *seed : random_device_seed()) {}

double InitRandom::uniform() {
  // Two statements fix which draw is a; inside one expression the order of the calls would be
  // unspecified.
  const auto a = static_cast<std::uint32_t>(gen_());
  const auto b = static_cast<std::uint32_t>(gen_());
  // The 32 bits of b sit above the top 21 of a, an integer below 2^53 that a double holds exactly.
  // With a = 0 and b = 2^31 the result is 0.5.
  return (static_cast<double>(b) * 2097152.0 + static_cast<double>(a >> 11)) * 0x1p-53;
}

}  // namespace oskelo::engine
