// Forward and backward passes of the amp model's building blocks.
#include "engine/fit_blocks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine_error.h"
#include "engine/fit_math.h"
#include "engine/fma_clones.h"

namespace oskelo::engine {

// The per-sample recursions are chains of multiply-adds: on processors with FMA each link of a
// chain is one fused operation instead of a multiply and an add, which halves the latency the
// passes wait on. These functions are built twice and the loader picks the one the processor
// runs (OSKELO_FMA_CLONES).

namespace {

double logit_of(double p0, double lo, double hi) {
  const double q = std::clamp((p0 - lo) / (hi - lo), 1e-6, 0.999999);
  return std::log(q / (1.0 - q));
}

template <class Buffer>
void fit_size(Buffer& b, std::size_t n) {
  if (b.size() != n) b.resize(n);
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

OSKELO_FMA_CLONES std::span<const double> FilterStage::forward(std::span<const double> x, FilterCache& cache,
                                             const FilterOverrides& overrides, bool keep_input) const {
  std::array<double, 4> p{};
  std::array<std::array<double, 2>, 4> bounds{};
  for (std::size_t i = 0; i < 4; ++i) {
    bounds[i] = range(static_cast<int>(i));
    const auto [lo, hi] = bounds[i];
    if (overrides[i]) {
      p[i] = std::clamp(*overrides[i], lo, hi);
      cache.dp_dt[i] = 0.0;
      cache.fixed[i] = true;
    } else {
      const double s = logistic(params_[i]->values[0]);
      p[i] = lo + (hi - lo) * s;
      cache.dp_dt[i] = (hi - lo) * s * (1.0 - s);
      cache.fixed[i] = false;
    }
    cache.fixed_gradient[i] = 0.0;
  }
  cache.coef = biquad_coefficients(kind_, fs_, p);

  // Forward differences, one value at a time; at the top of a range the step turns backwards.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [lo, hi] = bounds[i];
    const double h = std::max(0.001 * std::fabs(p[i]), 0.001);
    std::array<double, 4> q = p;
    q[i] = std::clamp(p[i] + h, lo, hi);
    if (q[i] == p[i]) q[i] = std::clamp(p[i] - h, lo, hi);
    const double step = q[i] - p[i];
    if (step == 0.0) {
      for (auto& row : cache.jacobian) row[i] = 0.0;
      continue;
    }
    const BiquadCoefficients moved = biquad_coefficients(kind_, fs_, q);
    for (std::size_t k = 0; k < 5; ++k) cache.jacobian[k][i] = (moved[k] - cache.coef[k]) / step;
  }

  if (keep_input) cache.input.assign(x.begin(), x.end());
  fit_size(cache.output, x.size());
  const auto [b0, b1, b2, a1, a2] = cache.coef;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  double* y = cache.output.data();
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double xn = x[n];
    // The feedback term of y[n-1] last: it is the only one on the recursion's critical path.
    const double yn = (b0 * xn + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
    y[n] = yn;
    x2 = x1;
    x1 = xn;
    y2 = y1;
    y1 = yn;
  }
  return cache.output;
}

OSKELO_FMA_CLONES Status FilterStage::backward(std::span<const double> dy, std::span<const double> x, FilterCache& cache,
                             std::span<double> dx) const {
  const std::size_t n = cache.output.size();
  if (dy.size() != n || x.size() != n || dx.size() != n) return engine_error("filter: gradient of the wrong length");
  const auto [b0, b1, b2, a1, a2] = cache.coef;
  const double* y = cache.output.data();
  // The adjoint runs the recursion backwards: e[n] = dy[n] - a1 e[n+1] - a2 e[n+2], and
  // dx[n] = b0 e[n] + b1 e[n+1] + b2 e[n+2]. dy[n] is read before dx[n] is written, so the two
  // may be one buffer.
  double e1 = 0.0, e2 = 0.0;
  double db0 = 0.0, db1 = 0.0, db2 = 0.0, da1 = 0.0, da2 = 0.0;
  for (std::size_t k = n; k-- > 0;) {
    const double e = (dy[k] - a2 * e2) - a1 * e1;
    dx[k] = b0 * e + b1 * e1 + b2 * e2;
    db0 += e * x[k];
    if (k >= 1) {
      db1 += e * x[k - 1];
      da1 -= e * y[k - 1];
    }
    if (k >= 2) {
      db2 += e * x[k - 2];
      da2 -= e * y[k - 2];
    }
    e2 = e1;
    e1 = e;
  }
  const std::array<double, 5> d{db0, db1, db2, da1, da2};
  for (std::size_t i = 0; i < 4; ++i) {
    double g = 0.0;
    for (std::size_t k = 0; k < 5; ++k) g += d[k] * cache.jacobian[k][i];
    if (cache.fixed[i]) {
      cache.fixed_gradient[i] = g;
    } else if (cache.dp_dt[i] != 0.0) {
      params_[i]->gradient[0] += cache.dp_dt[i] * g;
    }
  }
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

std::span<const double> FilterList::forward(std::span<const double> x, FilterListCache& cache) const {
  cache.input.assign(x.begin(), x.end());
  fit_size(cache.stages, stages_.size());
  std::span<const double> signal = cache.input;
  for (std::size_t k = 0; k < stages_.size(); ++k) signal = stages_[k].forward(signal, cache.stages[k], {}, false);
  return signal;
}

Status FilterList::backward(std::span<const double> dy, FilterListCache& cache, std::span<double> dx) const {
  if (cache.stages.size() != stages_.size() || dy.size() != cache.input.size() || dx.size() != dy.size()) {
    return engine_error("filter list: gradient of the wrong length");
  }
  if (dx.data() != dy.data()) std::copy(dy.begin(), dy.end(), dx.begin());
  for (std::size_t k = stages_.size(); k-- > 0;) {
    const std::span<const double> x = k == 0 ? std::span<const double>(cache.input) : cache.stages[k - 1].output;
    OSK_TRY_STATUS(stages_[k].backward(dx, x, cache.stages[k], dx));
  }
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
  if (I == 1 && H == 1) {
    forward_scalar(x, c);
    return std::span<const double>(c.output);
  }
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

// One input and one hidden value, the unit of every band: the same sums as the general pass,
// on values held in registers.
OSKELO_FMA_CLONES void GruCell::forward_scalar(std::span<const double> x, GruCache& c) {
  const double* wih = w_ih_->values.data();
  const double* whh = w_hh_->values.data();
  const double* bih = b_ih_->values.data();
  const double* bhh = b_hh_->values.data();
  double h = h_[0];
  for (std::size_t t = 0; t < x.size(); ++t) {
    const double xt = x[t];
    const double ghn = bhh[2] + whh[2] * h;
    const double r = logistic((bih[0] + wih[0] * xt) + (bhh[0] + whh[0] * h));
    const double z = logistic((bih[1] + wih[1] * xt) + (bhh[1] + whh[1] * h));
    const double n = fit_tanh((bih[2] + wih[2] * xt) + r * ghn);
    c.h_prev[t] = h;
    c.r[t] = r;
    c.z[t] = z;
    c.n[t] = n;
    c.gh_n[t] = ghn;
    h = (1.0 - z) * n + z * h;
    c.output[t] = h;
  }
  h_[0] = h;
}

// The scalar unit's backward pass. The state gradient passed to the earlier step is linear in
// this step's: dh_next = k_t dh with k_t from cached values alone, so the recursion carries one
// multiply-add and everything else runs beside it.
OSKELO_FMA_CLONES void GruCell::backward_scalar(std::span<const double> dout, GruCache& c, std::span<double> dx) const {
  const double* wih = w_ih_->values.data();
  const double* whh = w_hh_->values.data();
  double g_wih[3] = {}, g_whh[3] = {}, g_bih[3] = {}, g_bhh[3] = {};
  double dh_next = 0.0;
  for (std::size_t t = dout.size(); t-- > 0;) {
    const double r = c.r[t], z = c.z[t], n = c.n[t], hp = c.h_prev[t], ghn = c.gh_n[t], xt = c.x[t];
    const double dn_unit = (1.0 - z) * (1.0 - n * n);      // d_gi_n per unit of dh
    const double dz_unit = (hp - n) * z * (1.0 - z);       // dz per unit of dh
    const double dr_unit = dn_unit * ghn * r * (1.0 - r);  // dr per unit of dh
    const double k = z + whh[0] * dr_unit + whh[1] * dz_unit + whh[2] * (r * dn_unit);
    const double dh = dout[t] + dh_next;
    dh_next = k * dh;
    const double dr = dr_unit * dh, dz = dz_unit * dh, dgn = dn_unit * dh, dghn = r * dgn;
    g_wih[0] += dr * xt;
    g_wih[1] += dz * xt;
    g_wih[2] += dgn * xt;
    g_whh[0] += dr * hp;
    g_whh[1] += dz * hp;
    g_whh[2] += dghn * hp;
    g_bih[0] += dr;
    g_bih[1] += dz;
    g_bih[2] += dgn;
    g_bhh[0] += dr;
    g_bhh[1] += dz;
    g_bhh[2] += dghn;
    dx[t] = wih[0] * dr + wih[1] * dz + wih[2] * dgn;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    w_ih_->gradient[i] += g_wih[i];
    w_hh_->gradient[i] += g_whh[i];
    b_ih_->gradient[i] += g_bih[i];
    b_hh_->gradient[i] += g_bhh[i];
  }
}

Status GruCell::backward(std::span<const double> dout, GruCache& c, std::span<double> dx) const {
  const auto I = static_cast<std::size_t>(inputs_);
  const auto H = static_cast<std::size_t>(hidden_);
  if (dout.size() != c.output.size() || dx.size() != c.x.size()) return engine_error("gru: gradient of the wrong length");
  if (I == 1 && H == 1) {
    backward_scalar(dout, c, dx);
    return {};
  }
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

Result<std::span<const double>> GruBand::forward(std::span<const double> x, double pre, double post,
                                                 GruBandCache& c) {
  const std::span<const double> a = first_.forward(x, c.first);
  fit_size(c.pre_gained, a.size());
  for (std::size_t i = 0; i < a.size(); ++i) c.pre_gained[i] = pre * a[i];
  gru_.reset();
  OSK_TRY(const std::span<const double> g, gru_.forward(c.pre_gained, c.gru));
  fit_size(c.post_gained, g.size());
  for (std::size_t i = 0; i < g.size(); ++i) c.post_gained[i] = post * g[i];
  return second_.forward(c.post_gained, c.second);
}

Result<BandGradients> GruBand::backward(std::span<const double> dy, double pre, double post, GruBandCache& c,
                                        std::span<double> dx) {
  const std::size_t n = dy.size();
  if (n != c.post_gained.size() || dx.size() != n) return engine_error("band: gradient of the wrong length");
  fit_size(c.v, n);
  fit_size(c.w, n);
  BandGradients d;
  OSK_TRY_STATUS(second_.backward(dy, c.second, c.v));
  const double* gru_out = c.gru.output.data();
  for (std::size_t i = 0; i < n; ++i) {
    d.d_post += c.v[i] * gru_out[i];
    c.v[i] *= post;
  }
  OSK_TRY_STATUS(gru_.backward(c.v, c.gru, c.w));
  const double* a = c.first.stages.back().output.data();
  for (std::size_t i = 0; i < n; ++i) {
    d.d_pre += c.w[i] * a[i];
    c.w[i] *= pre;
  }
  OSK_TRY_STATUS(first_.backward(c.w, c.first, dx));
  return d;
}

}  // namespace oskelo::engine
