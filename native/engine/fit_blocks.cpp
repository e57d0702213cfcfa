// Forward and backward passes of the amp model's building blocks.
#include "engine/fit_blocks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine_error.h"
#include "engine/fit_math.h"

namespace oskelo::engine {

namespace {

double logit_of(double p0, double lo, double hi) {
  const double q = std::clamp((p0 - lo) / (hi - lo), 1e-6, 0.999999);
  return std::log(q / (1.0 - q));
}

template <class Buffer>
void fit_size(Buffer& b, std::size_t n) {
  if (b.size() != n) b.resize(n);
}

// x (one lane) with the pass's two leading rows of zeros.
void load_input(std::span<const double> x, Doubles& buffer) {
  fit_size(buffer, x.size() + 2);
  buffer[0] = buffer[1] = 0.0;
  std::copy(x.begin(), x.end(), buffer.begin() + 2);
}

}  // namespace

BiquadCoefficients biquad_coefficients(FilterKind kind, double fs, const std::array<double, 4>& v) {
  const double w = 2.0 * std::numbers::pi * v[kFrequency] / fs;
  const double c = std::cos(w);
  const double s = std::sin(w);
  const double alpha = s / (2.0 * v[kQ]);
  const double a = std::pow(10.0, v[kGain] / 40.0);
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
  switch (kind) {
    case FilterKind::peaking:
      b0 = 1.0 + alpha * a;
      b1 = -2.0 * c;
      b2 = 1.0 - alpha * a;
      a0 = 1.0 + alpha / a;
      a1 = -2.0 * c;
      a2 = 1.0 - alpha / a;
      break;
    case FilterKind::lowpass:
      b0 = b2 = (1.0 - c) / 2.0;
      b1 = 1.0 - c;
      a0 = 1.0 + alpha;
      a1 = -2.0 * c;
      a2 = 1.0 - alpha;
      break;
    case FilterKind::highpass:
      b0 = b2 = (1.0 + c) / 2.0;
      b1 = -(1.0 + c);
      a0 = 1.0 + alpha;
      a1 = -2.0 * c;
      a2 = 1.0 - alpha;
      break;
    case FilterKind::low_shelf:
    case FilterKind::high_shelf: {
      // Q takes no part in the shelves; the slope sets their steepness.
      const double beta =
          2.0 * std::sqrt(a) * (s / 2.0) * std::sqrt(std::max(1e-12, (a + 1.0 / a) * (1.0 / v[kSlope] - 1.0) + 2.0));
      if (kind == FilterKind::low_shelf) {
        b0 = a * ((a + 1.0) - (a - 1.0) * c + beta);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c);
        b2 = a * ((a + 1.0) - (a - 1.0) * c - beta);
        a0 = (a + 1.0) + (a - 1.0) * c + beta;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c);
        a2 = (a + 1.0) + (a - 1.0) * c - beta;
      } else {
        b0 = a * ((a + 1.0) + (a - 1.0) * c + beta);
        b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
        b2 = a * ((a + 1.0) + (a - 1.0) * c - beta);
        a0 = (a + 1.0) - (a - 1.0) * c + beta;
        a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c);
        a2 = (a + 1.0) - (a - 1.0) * c - beta;
      }
      break;
    }
  }
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// ---- FilterStage ----

Result<FilterStage> FilterStage::create(ParameterRegistry& registry, ParamId base, double fs,
                                        const FilterSettings& s) {
  if (static_cast<int>(s.kind) > 4) return engine_error("filter: unknown kind");
  FilterStage stage;
  stage.kind_ = s.kind;
  stage.fs_ = fs;
  const std::array<double, 4> initial{s.frequency, s.q, s.gain_db, s.slope};
  for (int i = 0; i < 4; ++i) {
    const auto [lo, hi] = stage.range(i);
    OSK_TRY(stage.params_[static_cast<std::size_t>(i)],
            registry.add(base | (kFilterFrequency + static_cast<std::uint64_t>(i)), {1},
                         logit_of(initial[static_cast<std::size_t>(i)], lo, hi)));
  }
  return stage;
}

std::array<double, 2> FilterStage::range(int value) const {
  switch (value) {
    case kFrequency: return {20.0, fs_ / 2.0 - 100.0};
    case kQ: return {0.1, 10.0};
    case kGain: return {-24.0, 24.0};
    default: return {0.2, 2.0};
  }
}

std::array<double, 4> FilterStage::physical_values() const {
  std::array<double, 4> p{};
  for (int i = 0; i < 4; ++i) {
    const auto [lo, hi] = range(i);
    p[static_cast<std::size_t>(i)] = lo + (hi - lo) * logistic(params_[static_cast<std::size_t>(i)]->values[0]);
  }
  return p;
}

void FilterStage::plan(FilterPlan& plan, const FilterOverrides& overrides) const {
  std::array<double, 4> p{};
  std::array<std::array<double, 2>, 4> bounds{};
  for (std::size_t i = 0; i < 4; ++i) {
    bounds[i] = range(static_cast<int>(i));
    const auto [lo, hi] = bounds[i];
    if (overrides[i]) {
      p[i] = std::clamp(*overrides[i], lo, hi);
      plan.dp_dt[i] = 0.0;
      plan.fixed[i] = true;
    } else {
      const double s = logistic(params_[i]->values[0]);
      p[i] = lo + (hi - lo) * s;
      plan.dp_dt[i] = (hi - lo) * s * (1.0 - s);
      plan.fixed[i] = false;
    }
    plan.fixed_gradient[i] = 0.0;
  }
  plan.coef = biquad_coefficients(kind_, fs_, p);

  // Forward differences, one value at a time; at the top of a range the step turns backwards.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [lo, hi] = bounds[i];
    const double h = std::max(0.001 * std::fabs(p[i]), 0.001);
    std::array<double, 4> q = p;
    q[i] = std::clamp(p[i] + h, lo, hi);
    if (q[i] == p[i]) q[i] = std::clamp(p[i] - h, lo, hi);
    const double step = q[i] - p[i];
    if (step == 0.0) {
      for (auto& row : plan.jacobian) row[i] = 0.0;
      continue;
    }
    const BiquadCoefficients moved = biquad_coefficients(kind_, fs_, q);
    for (std::size_t k = 0; k < 5; ++k) plan.jacobian[k][i] = (moved[k] - plan.coef[k]) / step;
  }
}

void FilterStage::write(const FilterPlan& plan, PassState& pass, int row, std::size_t first, std::size_t count,
                        double scale) const {
  pass.set(row, first, count, scale);
  for (int k = 0; k < 5; ++k) pass.set(row + 1 + k, first, count, plan.coef[static_cast<std::size_t>(k)]);
}

double FilterStage::take_gradient(FilterPlan& plan, const PassState& pass, int row, std::size_t first,
                                  std::size_t count) const {
  std::array<double, 5> d{};
  for (int k = 0; k < 5; ++k) d[static_cast<std::size_t>(k)] = pass.gradient(row + 1 + k, first, count);
  for (std::size_t i = 0; i < 4; ++i) {
    double g = 0.0;
    for (std::size_t k = 0; k < 5; ++k) g += d[k] * plan.jacobian[k][i];
    if (plan.fixed[i]) {
      plan.fixed_gradient[i] = g;
    } else if (plan.dp_dt[i] != 0.0) {
      params_[i]->gradient[0] += plan.dp_dt[i] * g;
    }
  }
  return pass.gradient(row, first, count);
}

// One lane of one sequence: the records are the stage's outputs one after another.
std::span<const double> FilterCache::output() const { return {pass.sequence(0) + 2, pass.frames()}; }

Result<std::span<const double>> FilterStage::forward(std::span<const double> x, FilterCache& cache,
                                                     const FilterOverrides& overrides) const {
  OSK_TRY_STATUS(cache.pass.resize(PassLayout::stage, x.size(), 1));
  plan(cache, overrides);
  write(cache, cache.pass, 0, 0, 1, 1.0);
  load_input(x, cache.input);
  cache.pass.forward(cache.input.data(), 1);
  return cache.output();
}

Status FilterStage::backward(std::span<const double> dy, FilterCache& cache, std::span<double> dx) const {
  const std::size_t n = cache.pass.frames();
  if (dy.size() != n || dx.size() != n || cache.input.size() != n + 2) {
    return engine_error("filter: gradient of the wrong length");
  }
  cache.pass.backward(cache.input.data(), 1, dy.data(), dx.data());
  take_gradient(cache, cache.pass, 0, 0, 1);
  return {};
}

// ---- FilterList ----

Result<FilterList> FilterList::create(std::vector<FilterStage> stages) {
  if (stages.empty()) return engine_error("filter list: no stages");
  FilterList list;
  list.stages_ = std::move(stages);
  return list;
}

Result<FilterList> FilterList::standard(ParameterRegistry& registry, ParamId base, std::uint64_t first, double fs) {
  const std::array<FilterSettings, 3> settings{{
      {FilterKind::low_shelf, 120.0, kQ0707, 0.0, 1.0},
      {FilterKind::peaking, 1000.0, 1.0, 0.0, 1.0},
      {FilterKind::high_shelf, 5000.0, kQ0707, 0.0, 1.0},
  }};
  std::vector<FilterStage> stages;
  for (std::uint64_t i = 0; i < 3; ++i) {
    OSK_TRY(FilterStage stage, FilterStage::create(registry, base | ((first + i) << 16), fs, settings[i]));
    stages.push_back(stage);
  }
  return create(std::move(stages));
}

Result<std::span<const double>> FilterList::forward(std::span<const double> x, FilterListCache& cache) const {
  fit_size(cache.stages, stages_.size());
  std::span<const double> signal = x;
  for (std::size_t k = 0; k < stages_.size(); ++k) {
    OSK_TRY(signal, stages_[k].forward(signal, cache.stages[k], {}));
  }
  return signal;
}

Status FilterList::backward(std::span<const double> dy, FilterListCache& cache, std::span<double> dx) const {
  if (cache.stages.size() != stages_.size() || dx.size() != dy.size()) {
    return engine_error("filter list: gradient of the wrong length");
  }
  if (dx.data() != dy.data()) std::copy(dy.begin(), dy.end(), dx.begin());
  for (std::size_t k = stages_.size(); k-- > 0;) OSK_TRY_STATUS(stages_[k].backward(dx, cache.stages[k], dx));
  return {};
}

// ---- GruCell ----

Result<GruCell> GruCell::create(ParameterRegistry& registry, ParamId base, int inputs, int hidden, InitRandom& rng) {
  if (inputs < 1 || hidden < 1) return engine_error("gru: sizes below 1");
  GruCell g;
  g.inputs_ = inputs;
  g.hidden_ = hidden;
  const std::int64_t rows = 3 * static_cast<std::int64_t>(hidden);
  OSK_TRY(g.w_ih_, registry.add(base | kGruInputWeights, {rows, inputs}, 0.0));
  OSK_TRY(g.w_hh_, registry.add(base | kGruRecurrentWeights, {rows, hidden}, 0.0));
  OSK_TRY(g.b_ih_, registry.add(base | kGruInputBias, {rows}, 0.0));
  OSK_TRY(g.b_hh_, registry.add(base | kGruRecurrentBias, {rows}, 0.0));
  const double e = std::sqrt(2.0 / inputs);
  for (double& w : g.w_ih_->values) w = rng.uniform_symmetric(e);
  // Three identity blocks: every gate starts by passing the previous state straight on.
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    g.w_hh_->values[r * static_cast<std::size_t>(hidden) + r % static_cast<std::size_t>(hidden)] = 1.0;
  }
  g.h_.assign(static_cast<std::size_t>(hidden), 0.0);
  return g;
}

void GruCell::reset() { std::fill(h_.begin(), h_.end(), 0.0); }

Result<std::span<const double>> GruCell::forward(std::span<const double> x, GruCache& c) {
  const auto I = static_cast<std::size_t>(inputs_);
  const auto H = static_cast<std::size_t>(hidden_);
  if (x.size() % I != 0) return engine_error("gru: input length not a multiple of the input count");
  const std::size_t T = x.size() / I;
  if (I == 1 && H == 1) {
    // The state this run starts from is the leading row of the output sequence.
    OSK_TRY_STATUS(c.pass.resize(PassLayout::gru, T, 1));
    write(c.pass, 0, 0, 1, 1.0);
    c.pass.sequence(kGruOutput)[c.pass.stride()] = h_[0];
    load_input(x, c.input);
    c.pass.forward(c.input.data(), 1);
    fit_size(c.output, T);
    for (std::size_t t = 0; t < T; ++t) c.output[t] = c.pass.value(kGruOutput, t, 0);
    if (T > 0) h_[0] = c.output[T - 1];
    return std::span<const double>(c.output);
  }
  c.x.assign(x.begin(), x.end());
  for (Doubles* b : {&c.h_prev, &c.r, &c.z, &c.n, &c.gh_n, &c.output}) fit_size(*b, T * H);
  fit_size(c.d_gi, 3 * H);
  fit_size(c.d_gh, 3 * H);
  fit_size(c.dh, H);
  fit_size(c.dh_next, H);
  const double* wih = w_ih_->values.data();
  const double* whh = w_hh_->values.data();
  const double* bih = b_ih_->values.data();
  const double* bhh = b_hh_->values.data();
  double* gi = c.d_gi.data();  // the gate sums of one step; the backward pass reuses the space
  double* gh = c.d_gh.data();
  double* h = h_.data();
  for (std::size_t t = 0; t < T; ++t) {
    const double* xt = x.data() + t * I;
    for (std::size_t row = 0; row < 3 * H; ++row) {
      double si = bih[row];
      for (std::size_t i = 0; i < I; ++i) si += wih[row * I + i] * xt[i];
      double sh = bhh[row];
      for (std::size_t j = 0; j < H; ++j) sh += whh[row * H + j] * h[j];
      gi[row] = si;
      gh[row] = sh;
    }
    for (std::size_t j = 0; j < H; ++j) {
      const std::size_t at = t * H + j;
      const double r = logistic(gi[j] + gh[j]);
      const double z = logistic(gi[H + j] + gh[H + j]);
      const double n = fit_tanh(gi[2 * H + j] + r * gh[2 * H + j]);
      c.h_prev[at] = h[j];
      c.r[at] = r;
      c.z[at] = z;
      c.n[at] = n;
      c.gh_n[at] = gh[2 * H + j];
      h[j] = (1.0 - z) * n + z * h[j];  // every gate sum of this step already read the old state
      c.output[at] = h[j];
    }
  }
  return std::span<const double>(c.output);
}

void GruCell::write(PassState& pass, int row, std::size_t first, std::size_t count, double scale) const {
  pass.set(row + kGruScaleRow, first, count, scale);
  for (int i = 0; i < 3; ++i) {
    const auto at = static_cast<std::size_t>(i);
    pass.set(row + kGruInputWeightRow + i, first, count, w_ih_->values[at]);
    pass.set(row + kGruRecurrentWeightRow + i, first, count, w_hh_->values[at]);
    pass.set(row + kGruInputBiasRow + i, first, count, b_ih_->values[at]);
    pass.set(row + kGruRecurrentBiasRow + i, first, count, b_hh_->values[at]);
  }
}

double GruCell::take_gradient(const PassState& pass, int row, std::size_t first, std::size_t count) const {
  for (int i = 0; i < 3; ++i) {
    const auto at = static_cast<std::size_t>(i);
    w_ih_->gradient[at] += pass.gradient(row + kGruInputWeightRow + i, first, count);
    w_hh_->gradient[at] += pass.gradient(row + kGruRecurrentWeightRow + i, first, count);
    b_ih_->gradient[at] += pass.gradient(row + kGruInputBiasRow + i, first, count);
    b_hh_->gradient[at] += pass.gradient(row + kGruRecurrentBiasRow + i, first, count);
  }
  return pass.gradient(row + kGruScaleRow, first, count);
}

Status GruCell::backward(std::span<const double> dout, GruCache& c, std::span<double> dx) const {
  const auto I = static_cast<std::size_t>(inputs_);
  const auto H = static_cast<std::size_t>(hidden_);
  if (I == 1 && H == 1) {
    const std::size_t T = c.pass.frames();
    if (dout.size() != T || dx.size() != T || c.input.size() != T + 2) {
      return engine_error("gru: gradient of the wrong length");
    }
    c.pass.backward(c.input.data(), 1, dout.data(), dx.data());
    take_gradient(c.pass, 0, 0, 1);
    return {};
  }
  if (dout.size() != c.output.size() || dx.size() != c.x.size()) return engine_error("gru: gradient of the wrong length");
  const std::size_t T = c.output.size() / H;
  const double* wih = w_ih_->values.data();
  const double* whh = w_hh_->values.data();
  double* gwih = w_ih_->gradient.data();
  double* gwhh = w_hh_->gradient.data();
  double* gbih = b_ih_->gradient.data();
  double* gbhh = b_hh_->gradient.data();
  double* dgi = c.d_gi.data();
  double* dgh = c.d_gh.data();
  double* dh = c.dh.data();
  double* dh_next = c.dh_next.data();
  std::fill(c.dh_next.begin(), c.dh_next.end(), 0.0);
  for (std::size_t t = T; t-- > 0;) {
    for (std::size_t j = 0; j < H; ++j) {
      const std::size_t at = t * H + j;
      const double r = c.r[at], z = c.z[at], n = c.n[at];
      dh[j] = dout[at] + dh_next[j];
      const double dn = dh[j] * (1.0 - z);
      const double d_gi_n = dn * (1.0 - n * n);
      const double dz = dh[j] * (c.h_prev[at] - n) * z * (1.0 - z);
      const double dr = d_gi_n * c.gh_n[at] * r * (1.0 - r);
      dgi[j] = dgh[j] = dr;
      dgi[H + j] = dgh[H + j] = dz;
      dgi[2 * H + j] = d_gi_n;
      dgh[2 * H + j] = r * d_gi_n;
    }
    const double* xt = c.x.data() + t * I;
    const double* hp = c.h_prev.data() + t * H;
    for (std::size_t row = 0; row < 3 * H; ++row) {
      for (std::size_t i = 0; i < I; ++i) gwih[row * I + i] += dgi[row] * xt[i];
      for (std::size_t j = 0; j < H; ++j) gwhh[row * H + j] += dgh[row] * hp[j];
      gbih[row] += dgi[row];
      gbhh[row] += dgh[row];
    }
    for (std::size_t i = 0; i < I; ++i) {
      double s = 0.0;
      for (std::size_t row = 0; row < 3 * H; ++row) s += wih[row * I + i] * dgi[row];
      dx[t * I + i] = s;
    }
    for (std::size_t j = 0; j < H; ++j) {
      double s = c.z[t * H + j] * dh[j];
      for (std::size_t row = 0; row < 3 * H; ++row) s += whh[row * H + j] * dgh[row];
      dh_next[j] = s;
    }
  }
  return {};
}

// ---- layers ----

Result<std::unique_ptr<DenseLayer>> DenseLayer::create(ParameterRegistry& registry, ParamId base, int in, int out,
                                                       InitRandom& rng) {
  if (in < 1 || out < 1) return engine_error("dense: sizes below 1");
  std::unique_ptr<DenseLayer> layer(new DenseLayer(in, out));
  OSK_TRY(layer->w_, registry.add(base | kDenseWeights, {out, in}, 0.0));
  const double we = std::sqrt(2.0 / in);
  for (double& w : layer->w_->values) w = rng.uniform_symmetric(we);
  OSK_TRY(layer->b_, registry.add(base | kDenseBias, {out}, 0.0));
  const double be = 1.0 / std::sqrt(static_cast<double>(in));
  for (double& b : layer->b_->values) b = rng.uniform_symmetric(be);
  return layer;
}

Result<std::span<const double>> DenseLayer::forward(std::span<const double> x) {
  if (x.size() != static_cast<std::size_t>(in_)) return engine_error("dense: input of the wrong size");
  std::copy(x.begin(), x.end(), x_.begin());
  const auto in = static_cast<std::size_t>(in_);
  for (std::size_t o = 0; o < static_cast<std::size_t>(out_); ++o) {
    double s = b_->values[o];
    for (std::size_t i = 0; i < in; ++i) s += w_->values[o * in + i] * x_[i];
    y_[o] = s;
  }
  return std::span<const double>(y_);
}

Result<std::span<const double>> DenseLayer::backward(std::span<const double> g) {
  if (g.size() != static_cast<std::size_t>(out_)) return engine_error("dense: gradient of the wrong size");
  const auto in = static_cast<std::size_t>(in_);
  std::fill(dx_.begin(), dx_.end(), 0.0);
  for (std::size_t o = 0; o < static_cast<std::size_t>(out_); ++o) {
    b_->gradient[o] += g[o];
    for (std::size_t i = 0; i < in; ++i) {
      w_->gradient[o * in + i] += g[o] * x_[i];
      dx_[i] += g[o] * w_->values[o * in + i];
    }
  }
  return std::span<const double>(dx_);
}

Result<std::span<const double>> LeakyLayer::forward(std::span<const double> x) {
  if (x.size() != static_cast<std::size_t>(n_)) return engine_error("leaky: input of the wrong size");
  for (std::size_t i = 0; i < x.size(); ++i) {
    x_[i] = x[i];
    y_[i] = x[i] >= 0.0 ? x[i] : slope_ * x[i];
  }
  return std::span<const double>(y_);
}

Result<std::span<const double>> LeakyLayer::backward(std::span<const double> g) {
  if (g.size() != static_cast<std::size_t>(n_)) return engine_error("leaky: gradient of the wrong size");
  for (std::size_t i = 0; i < g.size(); ++i) dx_[i] = x_[i] >= 0.0 ? g[i] : slope_ * g[i];
  return std::span<const double>(dx_);
}

Result<std::span<const double>> SigmoidLayer::forward(std::span<const double> x) {
  if (x.size() != static_cast<std::size_t>(n_)) return engine_error("sigmoid: input of the wrong size");
  for (std::size_t i = 0; i < x.size(); ++i) y_[i] = logistic(x[i]);
  return std::span<const double>(y_);
}

Result<std::span<const double>> SigmoidLayer::backward(std::span<const double> g) {
  if (g.size() != static_cast<std::size_t>(n_)) return engine_error("sigmoid: gradient of the wrong size");
  for (std::size_t i = 0; i < g.size(); ++i) dx_[i] = y_[i] * (1.0 - y_[i]) * g[i];
  return std::span<const double>(dx_);
}

Status LayerStack::append(std::unique_ptr<Layer> layer) {
  if (!layer) return engine_error("stack: no layer");
  if (!layers_.empty() && layer->input_size() != output_size()) return engine_error("stack: sizes do not chain");
  layers_.push_back(std::move(layer));
  return {};
}

Result<std::span<const double>> LayerStack::forward(std::span<const double> x) {
  if (layers_.empty()) return engine_error("stack: no layers");
  for (auto& layer : layers_) {
    OSK_TRY(x, layer->forward(x));
  }
  return x;
}

Result<std::span<const double>> LayerStack::backward(std::span<const double> g) {
  if (layers_.empty()) return engine_error("stack: no layers");
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    OSK_TRY(g, (*it)->backward(g));
  }
  return g;
}

Result<LayerStack> control_network(ParameterRegistry& registry, std::uint64_t section, int in, int width, int out,
                                   bool middle_layer, InitRandom& rng) {
  constexpr double kSlope = 0.1;
  LayerStack stack;
  std::uint64_t position = 0;
  auto dense = [&](int from, int to) -> Status {
    OSK_TRY(auto layer, DenseLayer::create(registry, param_id(section, position, 0, 0), from, to, rng));
    position += 2;
    return stack.append(std::move(layer));
  };
  OSK_TRY_STATUS(dense(in, width));
  OSK_TRY_STATUS(stack.append(std::make_unique<LeakyLayer>(width, kSlope)));
  if (middle_layer) {
    OSK_TRY_STATUS(dense(width, width));
    OSK_TRY_STATUS(stack.append(std::make_unique<LeakyLayer>(width, kSlope)));
  }
  OSK_TRY_STATUS(dense(width, out));
  OSK_TRY_STATUS(stack.append(std::make_unique<SigmoidLayer>(out)));
  return stack;
}

// ---- GruBand ----

Result<GruBand> GruBand::create(ParameterRegistry& registry, ParamId filter_base, ParamId gru_base, double fs,
                                InitRandom& rng) {
  OSK_TRY(FilterList first, FilterList::standard(registry, filter_base, 0, fs));
  OSK_TRY(FilterList second, FilterList::standard(registry, filter_base, 3, fs));
  OSK_TRY(GruCell gru, GruCell::create(registry, gru_base, 1, 1, rng));
  GruBand band;
  band.first_ = std::move(first);
  band.second_ = std::move(second);
  band.gru_ = std::move(gru);
  return band;
}

void GruBand::write(BandPlan& plan, PassState& pass, std::size_t first, std::size_t count, double pre,
                    double post) const {
  constexpr PassShape band = pass_shape(PassLayout::band);
  for (std::size_t k = 0; k < 3; ++k) {
    first_.stages()[k].plan(plan[k], {});
    first_.stages()[k].write(plan[k], pass, biquad_row(band, static_cast<int>(k)), first, count, 1.0);
    second_.stages()[k].plan(plan[3 + k], {});
    second_.stages()[k].write(plan[3 + k], pass, biquad_row(band, static_cast<int>(3 + k)), first, count,
                              k == 0 ? post : 1.0);
  }
  gru_.write(pass, gru_row(band), first, count, pre);
}

BandGradients GruBand::take_gradient(BandPlan& plan, const PassState& pass, std::size_t first,
                                     std::size_t count) const {
  constexpr PassShape band = pass_shape(PassLayout::band);
  BandGradients d;
  for (std::size_t k = 0; k < 3; ++k) {
    first_.stages()[k].take_gradient(plan[k], pass, biquad_row(band, static_cast<int>(k)), first, count);
    const double scale =
        second_.stages()[k].take_gradient(plan[3 + k], pass, biquad_row(band, static_cast<int>(3 + k)), first, count);
    if (k == 0) d.d_post = scale;
  }
  d.d_pre = gru_.take_gradient(pass, gru_row(band), first, count);
  return d;
}

Result<std::span<const double>> GruBand::forward(std::span<const double> x, double pre, double post,
                                                 GruBandCache& c) {
  OSK_TRY_STATUS(c.pass.resize(PassLayout::band, x.size(), 1));
  write(c.plan, c.pass, 0, 1, pre, post);
  load_input(x, c.input);
  c.pass.forward(c.input.data(), 1);
  fit_size(c.output, x.size());
  const double* y = c.pass.output() + 2 * c.pass.stride();
  for (std::size_t t = 0; t < x.size(); ++t) c.output[t] = y[t * c.pass.stride()];
  return std::span<const double>(c.output);
}

Result<BandGradients> GruBand::backward(std::span<const double> dy, GruBandCache& c, std::span<double> dx) {
  const std::size_t n = c.pass.frames();
  if (dy.size() != n || dx.size() != n || c.input.size() != n + 2) {
    return engine_error("band: gradient of the wrong length");
  }
  c.pass.backward(c.input.data(), 1, dy.data(), dx.data());
  return take_gradient(c.plan, c.pass, 0, 1);
}

}  // namespace oskelo::engine
