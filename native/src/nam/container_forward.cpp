// The container runner's forward pass.
//
// The model is defined over the whole padded signal: every layer shortens its input by its
// look-back, every buffer ends at the signal's last frame, and the head accumulator, the input
// mixin and the next array's head input all line up at that end. Computed that way a standard
// model over the reference signal would hold hundreds of megabytes of planar rows, so the pass
// runs in blocks instead: each stage keeps a history of its input as deep as its kernel reaches
// back and computes one block of frames at a time. Frames before a stage's first defined one are
// computed from zero histories and never reach a kept output, because every kept output only
// looks back as far as the defined frames go.
#include "nam/container_forward.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace oskelo::nam {
namespace {

using u64 = std::uint64_t;
using engine::Kernels;
using engine::PackedMatrix;

constexpr int kB = engine::kBlockFrames;
constexpr u64 kMaxWorkingFloats = u64{1} << 28;  // 1 GiB of floats

bool checked_mul(u64 a, u64 b, u64& out) { return !__builtin_mul_overflow(a, b, &out); }
bool checked_add(u64 a, u64 b, u64& out) { return !__builtin_add_overflow(a, b, &out); }

// ---- Shape rules ----

// How far a layer array's layers reach back, or none when it overflows.
std::optional<u64> layers_extent(const NamLayerArray& a) {
  u64 sum = 0;
  for (const NamLayer& l : a.layers) {
    u64 back = 0;
    if (!checked_mul(l.kernel - 1, l.dilation, back) || !checked_add(sum, back, sum)) return std::nullopt;
  }
  return sum;
}

Result<u64> receptive_extent(const NamModel& m) {
  u64 pad = 0;
  for (const NamLayerArray& a : m.arrays) {
    const auto extent = layers_extent(a);
    if (!extent || !checked_add(pad, *extent, pad) || !checked_add(pad, a.head_rechannel.kernel - 1, pad)) {
      return nam_code("E_W_023");
    }
  }
  return pad;
}

// Walks the frame counts of the pass over a padded signal of `padded` frames holding `count`
// signal samples, with every check in the pass's order; gives the output length.
Result<u64> check_shapes(const NamModel& m, u64 padded, u64 count) {
  if (m.arrays.empty()) return nam_code("E_W_011");
  for (const NamLayerArray& a : m.arrays) {
    if (a.condition_size != 1) return nam_code("E_W_012");
  }
  u64 channels = 1;
  u64 frames = padded;
  bool have_head = false;
  u64 head_channels = 0;
  u64 head_frames = 0;
  for (const NamLayerArray& a : m.arrays) {
    if (a.input_size != channels) return nam_code("E_W_013");
    const auto extent = layers_extent(a);
    if (!extent) return nam_code("E_W_023");
    if (*extent >= frames) return nam_code("E_W_014");
    const u64 t_out = frames - *extent;
    if (a.rechannel.kernel != 1) return nam_code("E_W_026");
    if (have_head && (head_channels != a.bottleneck || head_frames < t_out)) return nam_code("E_W_015");
    u64 f = frames;
    for (const NamLayer& l : a.layers) {
      u64 back = 0;
      if (!checked_mul(l.kernel - 1, l.dilation, back)) return nam_code("E_W_023");
      if (f < back) return nam_code("E_W_024");
      f -= back;
      if (padded < f) return nam_code("E_W_027");
      if (l.mixin.in != 1 || l.dilated.in != a.channels) return nam_code("E_W_025");
      if (l.mixin.out != l.dilated.out) return nam_code("E_W_028");
      if (l.gated ? l.dilated.out != 2 * l.bottleneck : l.dilated.out != l.bottleneck) {
        return nam_code(l.gated ? "E_W_029" : "E_W_030");
      }
      if (l.one_by_one.kernel != 1) return nam_code("E_W_026");
      if (l.one_by_one.in != l.bottleneck) return nam_code("E_W_025");
    }
    if (a.layers.empty() && !have_head) return nam_code("E_W_016");
    const u64 hk = a.head_rechannel.kernel;
    if (t_out < hk - 1) return nam_code("E_W_024");
    if (a.head_rechannel.in != a.bottleneck) return nam_code("E_W_025");
    channels = a.channels;
    frames = t_out;
    have_head = true;
    head_channels = a.head_out;
    head_frames = t_out - (hk - 1);
  }
  u64 out_channels = head_channels;
  if (m.head) {
    if (head_channels != m.head->in_channels) return nam_code("E_W_018");
    out_channels = m.head->out_channels;
  }
  if (head_frames == 0 || head_frames > count || out_channels == 0) return nam_code("E_2033");
  return head_frames;
}

// ---- Working state ----

// A stage's input: `rows` planar rows that keep `lookback` frames before the current block.
// Slack beyond the look-back means the look-back moves to the front of the rows at most once
// per look-back's worth of frames.
struct History {
  int rows = 0;
  std::size_t lookback = 0;
  std::size_t capacity = 0;
  std::size_t pos = 0;  // first frame of the current block
  FloatList data;

  void init(int r, std::size_t back) {
    rows = r;
    lookback = back;
    capacity = back + std::max<std::size_t>(back, 8 * kB);
    pos = back;
    data.assign(static_cast<std::size_t>(r) * capacity, 0.0f);
  }
  // A history of no rows (a layer array of no channels) holds no storage; the pass still asks
  // where its rows start, and reads and writes none of them.
  float* at(int row) {
    if (data.empty()) return nullptr;
    return data.data() + static_cast<std::size_t>(row) * capacity + pos;
  }
  void make_room() {
    if (pos + kB <= capacity) return;
    for (int r = 0; r < rows; ++r) {
      float* base = data.data() + static_cast<std::size_t>(r) * capacity;
      std::memmove(base, base + pos - lookback, lookback * sizeof(float));
    }
    pos = lookback;
  }
};

// A weight matrix in the engine kernels' packed layout.
class Packed {
 public:
  Packed() = default;
  template <class WeightFn>
  Packed(int rows, int cols, const FloatList& bias, WeightFn weight) : rows_(rows), cols_(cols), bias_(bias) {
    data_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    std::size_t at = 0;
    for (int t = 0, o = 0; t < engine::matrix_tile_count(rows); ++t) {
      const int tile = engine::matrix_tile_rows(rows, t);
      for (int j = 0; j < cols; ++j) {
        for (int r = 0; r < tile; ++r) data_[at++] = weight(o + r, j);
      }
      o += tile;
    }
  }
  PackedMatrix view() const { return {data_.data(), bias_.empty() ? nullptr : bias_.data(), rows_, cols_}; }
  int rows() const { return rows_; }

 private:
  int rows_ = 0;
  int cols_ = 0;
  FloatList data_;
  FloatList bias_;
};

int as_int(u64 v) { return static_cast<int>(v); }

Packed one_by_one(const NamConv& c) {
  return Packed(as_int(c.out), as_int(c.in), c.bias, [&](int o, int i) { return c.w(o, i, 0); });
}

// A convolution over a history: column (i, tap) reads row i `kernel - 1 - tap` steps of
// `dilation` back from the current block; an optional extra column (the input mixin) follows.
Packed dilated(const NamConv& c, const NamConv* mixin) {
  const int taps = as_int(c.in * c.kernel);
  return Packed(as_int(c.out), taps + (mixin ? 1 : 0), c.bias, [&](int o, int j) {
    if (j == taps) return mixin->w(o, 0, 0);
    return c.w(o, j / c.kernel, j % c.kernel);
  });
}

std::vector<const float*> rows_of(FloatList& buffer, int rows) {
  std::vector<const float*> p(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) p[static_cast<std::size_t>(r)] = buffer.data() + static_cast<std::size_t>(r) * kB;
  return p;
}

// The engine's kernel code for an activation it computes exactly as the runner defines it.
std::optional<int> kernel_code(const NamActivation& a) {
  switch (a.kind) {
    case NamActivationKind::tanh: return engine::kActTanh;
    case NamActivationKind::relu: return engine::kActRelu;
    case NamActivationKind::leaky_relu:
      if (a.slope == 0.01f) return engine::kActLeakyRelu;
      return std::nullopt;
    case NamActivationKind::sigmoid: return std::nullopt;
  }
  return std::nullopt;
}

void activate(const Kernels& k, const NamActivation& a, float* v, std::size_t n) {
  if (const auto code = kernel_code(a)) {
    k.activate(*code, v, n);
  } else if (a.kind == NamActivationKind::sigmoid) {
    // 1 / (1 + e^-v) = (1 + tanh(v / 2)) / 2, through the vector tanh.
    for (std::size_t i = 0; i < n; ++i) v[i] *= 0.5f;
    k.activate(engine::kActTanh, v, n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.5f * v[i] + 0.5f;
  } else {
    const float slope = a.slope;
    for (std::size_t i = 0; i < n; ++i) v[i] = v[i] >= 0.0f ? v[i] : v[i] * slope;
  }
}

struct LayerRun {
  int channels = 0;
  int bottleneck = 0;
  std::size_t kernel = 1;
  std::size_t dilation = 1;
  bool gated = false;
  NamActivation primary;
  NamActivation secondary;
  Packed conv;   // conv_out x (channels * kernel + 1): the taps, then the input mixin
  Packed mixer;  // channels x bottleneck
  History input;
  std::vector<const float*> conv_in;
  std::vector<const float*> mixer_in;
};

struct ArrayRun {
  int channels = 0;
  int bottleneck = 0;
  int head_out = 0;
  std::size_t head_kernel = 1;
  Packed rechannel;
  std::vector<LayerRun> layers;
  Packed head;
  History head_in;  // the accumulator, kept as deep as the head's kernel reaches
  std::vector<const float*> head_cols;
  FloatList z, a, acc, out_x, head_buf;
  std::vector<const float*> in_rows;
};

class Pass {
 public:
  Pass(const NamModel& m, const Kernels& k);
  void block(const float* s, float* out);

 private:
  void run_layer(ArrayRun& a, std::size_t index, const float* s);

  const Kernels& k_;
  std::vector<ArrayRun> arrays_;
  const NamTopHead* head_ = nullptr;
  std::vector<Packed> head_layers_;
  std::vector<std::vector<const float*>> head_in_;  // each head layer's input rows
  std::vector<FloatList*> head_out_;                // and the buffer it writes
  float head_scale_;
  float gain_;
  FloatList s0_, s1_;
  std::vector<const float*> s_row_{nullptr};
};

// What the pass will hold, added up with every product and sum checked.
class Budget {
 public:
  void add(u64 rows, u64 cols) {
    u64 v = 0;
    ok_ = ok_ && checked_mul(rows, cols, v) && checked_add(total_, v, total_) && total_ <= kMaxWorkingFloats;
  }
  void add_history(u64 rows, u64 lookback) {
    u64 capacity = 0;
    ok_ = ok_ && checked_add(lookback, std::max<u64>(lookback, 8 * kB), capacity);
    add(rows, capacity);
  }
  // The packed weights of a convolution over `taps` columns and their row pointers.
  void add_conv(u64 rows, u64 taps) {
    add(rows, taps);
    add(rows, 1);
    add(taps, 2);
    add(1, 2);
  }
  bool ok() const { return ok_; }

 private:
  u64 total_ = 0;
  bool ok_ = true;
};

// Whether the pass over a model that passed the shape rules stays within the bound.
bool fits_working_memory(const NamModel& m) {
  Budget budget;
  u64 widest = 1;
  for (const NamLayerArray& a : m.arrays) {
    u64 widest_conv = a.bottleneck;
    for (const NamLayer& l : a.layers) {
      u64 taps = 0;
      if (!checked_mul(l.channels, l.kernel, taps)) return false;
      budget.add_history(l.channels, (l.kernel - 1) * l.dilation);
      budget.add_conv(l.dilated.out, taps);
      budget.add(l.channels, l.bottleneck);
      widest_conv = std::max(widest_conv, l.dilated.out);
    }
    u64 head_taps = 0;
    if (!checked_mul(a.bottleneck, a.head_rechannel.kernel, head_taps)) return false;
    budget.add_history(a.bottleneck, a.head_rechannel.kernel - 1);
    budget.add_conv(a.head_out, head_taps);
    budget.add(widest_conv, kB);
    budget.add(a.bottleneck, 2 * kB);
    budget.add(a.channels, kB);
    budget.add(a.head_out, kB);
    widest = std::max(widest, a.head_out);
  }
  if (m.head) {
    for (const NamHeadLayer& h : m.head->layers) {
      budget.add_conv(h.conv.out, h.conv.in);
      widest = std::max({widest, h.conv.in, h.conv.out});
    }
  }
  budget.add(widest, 2 * kB);
  return budget.ok();
}

Pass::Pass(const NamModel& m, const Kernels& k)
    : k_(k), head_(m.head ? &*m.head : nullptr), head_scale_(m.head_scale), gain_(m.output_gain) {
  arrays_.reserve(m.arrays.size());
  for (const NamLayerArray& src : m.arrays) {
    ArrayRun& a = arrays_.emplace_back();
    a.channels = as_int(src.channels);
    a.bottleneck = as_int(src.bottleneck);
    a.head_out = as_int(src.head_out);
    a.head_kernel = static_cast<std::size_t>(src.head_rechannel.kernel);
    a.rechannel = one_by_one(src.rechannel);
    a.head = dilated(src.head_rechannel, nullptr);
    int widest_conv = a.bottleneck;
    a.layers.reserve(src.layers.size());
    for (const NamLayer& l : src.layers) {
      LayerRun& r = a.layers.emplace_back();
      r.channels = as_int(l.channels);
      r.bottleneck = as_int(l.bottleneck);
      r.kernel = static_cast<std::size_t>(l.kernel);
      r.dilation = static_cast<std::size_t>(l.dilation);
      r.gated = l.gated;
      r.primary = l.primary;
      r.secondary = l.secondary;
      r.conv = dilated(l.dilated, &l.mixin);
      r.mixer = one_by_one(l.one_by_one);
      r.input.init(r.channels, (r.kernel - 1) * r.dilation);
      r.conv_in.resize(static_cast<std::size_t>(r.channels) * r.kernel + 1);
      widest_conv = std::max(widest_conv, r.conv.rows());
    }
    a.z.assign(static_cast<std::size_t>(widest_conv) * kB, 0.0f);
    a.a.assign(static_cast<std::size_t>(a.bottleneck) * kB, 0.0f);
    a.acc.assign(static_cast<std::size_t>(a.bottleneck) * kB, 0.0f);
    a.out_x.assign(static_cast<std::size_t>(a.channels) * kB, 0.0f);
    a.head_buf.assign(static_cast<std::size_t>(a.head_out) * kB, 0.0f);
    a.head_in.init(a.bottleneck, a.head_kernel - 1);
    a.head_cols.resize(static_cast<std::size_t>(a.bottleneck) * a.head_kernel);
    for (LayerRun& r : a.layers) r.mixer_in = rows_of(r.gated ? a.a : a.z, r.bottleneck);
  }
  for (std::size_t i = 0; i < arrays_.size(); ++i) {
    arrays_[i].in_rows = i == 0 ? s_row_ : rows_of(arrays_[i - 1].out_x, arrays_[i - 1].channels);
  }
  if (head_) {
    int widest = arrays_.back().head_out;
    for (const NamHeadLayer& h : head_->layers) {
      head_layers_.push_back(one_by_one(h.conv));
      widest = std::max({widest, as_int(h.conv.in), as_int(h.conv.out)});
    }
    s0_.assign(static_cast<std::size_t>(widest) * kB, 0.0f);
    s1_.assign(static_cast<std::size_t>(widest) * kB, 0.0f);
    FloatList* cur = &arrays_.back().head_buf;
    for (std::size_t h = 0; h < head_layers_.size(); ++h) {
      FloatList* next = h % 2 == 0 ? &s0_ : &s1_;
      head_in_.push_back(rows_of(*cur, as_int(head_->layers[h].conv.in)));
      head_out_.push_back(next);
      cur = next;
    }
  }
}

void Pass::run_layer(ArrayRun& a, std::size_t index, const float* s) {
  LayerRun& l = a.layers[index];
  const std::size_t b_rows = static_cast<std::size_t>(l.bottleneck) * kB;
  std::size_t j = 0;
  for (int c = 0; c < l.channels; ++c) {
    const float* newest = l.input.at(c);
    for (std::size_t t = 0; t < l.kernel; ++t) l.conv_in[j++] = newest - (l.kernel - 1 - t) * l.dilation;
  }
  l.conv_in[j] = s;
  const auto code = kernel_code(l.primary);
  if (!l.gated && code) {
    k_.matrix_activate(*code, l.conv.view(), l.conv_in.data(), a.z.data(), kB, a.acc.data(), kB);
  } else {
    k_.matrix(l.conv.view(), l.conv_in.data(), nullptr, 0, a.z.data(), kB, kB);
    float* top = a.z.data();
    float* bottom = a.z.data() + b_rows;
    float* act = top;
    if (l.gated) {
      act = a.a.data();
      if (code && l.secondary.kind == NamActivationKind::sigmoid) {
        k_.gate(*code, top, bottom, act, b_rows);
      } else {
        activate(k_, l.primary, top, b_rows);
        activate(k_, l.secondary, bottom, b_rows);
        for (std::size_t i = 0; i < b_rows; ++i) act[i] = top[i] * bottom[i];
      }
    } else {
      activate(k_, l.primary, top, b_rows);
    }
    k_.accumulate(a.acc.data(), act, b_rows);
  }
  float* dest = a.out_x.data();
  std::size_t dest_stride = kB;
  if (index + 1 < a.layers.size()) {
    History& next = a.layers[index + 1].input;
    dest = next.at(0);
    dest_stride = next.capacity;
  }
  k_.matrix(l.mixer.view(), l.mixer_in.data(), l.input.at(0), l.input.capacity, dest, dest_stride, kB);
}

void Pass::block(const float* s, float* out) {
  s_row_[0] = s;
  for (std::size_t i = 0; i < arrays_.size(); ++i) {
    ArrayRun& a = arrays_[i];
    if (i == 0) a.in_rows[0] = s;
    for (LayerRun& l : a.layers) l.input.make_room();
    a.head_in.make_room();
    if (a.layers.empty()) {
      k_.matrix(a.rechannel.view(), a.in_rows.data(), nullptr, 0, a.out_x.data(), kB, kB);
    } else {
      History& first = a.layers.front().input;
      k_.matrix(a.rechannel.view(), a.in_rows.data(), nullptr, 0, first.at(0), first.capacity, kB);
    }
    if (i == 0) {
      std::fill(a.acc.begin(), a.acc.end(), 0.0f);
    } else {
      std::copy(arrays_[i - 1].head_buf.begin(), arrays_[i - 1].head_buf.end(), a.acc.begin());
    }
    for (std::size_t li = 0; li < a.layers.size(); ++li) run_layer(a, li, s);
    for (int r = 0; r < a.bottleneck; ++r) {
      std::memcpy(a.head_in.at(r), a.acc.data() + static_cast<std::size_t>(r) * kB, kB * sizeof(float));
    }
    std::size_t j = 0;
    for (int r = 0; r < a.bottleneck; ++r) {
      const float* newest = a.head_in.at(r);
      for (std::size_t t = 0; t < a.head_kernel; ++t) a.head_cols[j++] = newest - (a.head_kernel - 1 - t);
    }
    k_.matrix(a.head.view(), a.head_cols.data(), nullptr, 0, a.head_buf.data(), kB, kB);
    for (LayerRun& l : a.layers) l.input.pos += kB;
    a.head_in.pos += kB;
  }

  FloatList& last = arrays_.back().head_buf;
  if (head_scale_ != 1.0f) {
    for (float& v : last) v *= head_scale_;
  }
  const float* result = last.data();
  for (std::size_t h = 0; h < head_layers_.size(); ++h) {
    const NamHeadLayer& layer = head_->layers[h];
    float* in = h == 0 ? last.data() : head_out_[h - 1]->data();
    activate(k_, layer.activation, in, static_cast<std::size_t>(layer.conv.in) * kB);
    k_.matrix(head_layers_[h].view(), head_in_[h].data(), nullptr, 0, head_out_[h]->data(), kB, kB);
    result = head_out_[h]->data();
  }
  for (int t = 0; t < kB; ++t) out[t] = result[t] * gain_;
}

}  // namespace

Result<FloatList> run_nam_model(const NamModel& model, std::span<const float> signal, const Kernels& kernels) {
  const u64 count = signal.size();
  OSK_TRY(const u64 pad, receptive_extent(model));
  u64 padded = 0;
  if (!checked_add(count, pad, padded)) return nam_code("E_W_023");
  OSK_TRY(const u64 n_out, check_shapes(model, padded, count));
  if (!fits_working_memory(model)) return nam_code("E_W_020");

  Pass pass(model, kernels);
  FloatList out(static_cast<std::size_t>(n_out));
  const u64 first_kept = padded - n_out;
  float s[kB];
  float o[kB];
  for (u64 t0 = 0; t0 < padded; t0 += kB) {
    for (int t = 0; t < kB; ++t) {
      const u64 tau = t0 + static_cast<u64>(t);
      s[t] = tau >= pad && tau - pad < count ? signal[static_cast<std::size_t>(tau - pad)] : 0.0f;
    }
    pass.block(s, o);
    for (int t = 0; t < kB; ++t) {
      const u64 tau = t0 + static_cast<u64>(t);
      if (tau >= first_kept && tau < padded) out[static_cast<std::size_t>(tau - first_kept)] = o[t];
    }
  }
  wipe_bytes(s, sizeof s);
  wipe_bytes(o, sizeof o);
  return out;
}

Result<FloatList> run_nam_model(const NamModel& model, std::span<const float> signal) {
  return run_nam_model(model, signal, engine::best_kernels());
}

}  // namespace oskelo::nam
