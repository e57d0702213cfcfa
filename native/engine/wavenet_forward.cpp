// The WaveNet forward pass, computed a block of frames per layer at a time.
//
// Every layer keeps the history of its input channel-major: one row per channel, each row a run
// of consecutive frames, so the taps of a dilated convolution over a block are plain row
// offsets and each stage over a block is one matrix product over contiguous rows. The results
// equal the sample-by-sample definition up to float rounding (the sums run in another order,
// and the AVX2 kernels fuse multiply and add).
#include "engine/wavenet_forward.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/engine_error.h"

namespace oskelo::engine {
namespace {

constexpr int kB = kBlockFrames;

// Packed weights of one stage as the matrix kernel reads them (see PackedMatrix).
class Matrix {
 public:
  template <class WeightFn>
  Matrix(int rows, int cols, const Samples* bias, WeightFn weight)
      : rows_(rows), cols_(cols) {
    data_.resize(static_cast<std::size_t>(rows) * cols);
    std::size_t at = 0;
    for (int t = 0, o = 0; t < matrix_tile_count(rows); ++t) {
      const int tile = matrix_tile_rows(rows, t);
      for (int j = 0; j < cols; ++j) {
        for (int r = 0; r < tile; ++r) data_[at++] = weight(o + r, j);
      }
      o += tile;
    }
    if (bias) bias_ = *bias;
  }

  PackedMatrix view() const {
    return {data_.data(), bias_.empty() ? nullptr : bias_.data(), rows_, cols_};
  }

 private:
  int rows_;
  int cols_;
  Samples data_;
  Samples bias_;
};

}  // namespace

std::uint64_t wavenet_history_frames(std::int32_t kernel, std::int32_t dilation) {
  const std::uint64_t lookback = static_cast<std::uint64_t>(std::max(kernel - 1, 0)) *
                                 static_cast<std::uint64_t>(std::max(dilation, 0));
  // Slack beyond the look-back so that moving the look-back to the front happens at most
  // once per look-back's worth of frames: the copy costs at most one frame per frame.
  return lookback + std::max<std::uint64_t>(lookback, 8 * kB);
}

namespace {

Matrix one_by_one(const ConvStage& s) {
  return Matrix(s.out_channels, s.in_channels, s.has_bias ? &s.bias : nullptr,
                [&](int o, int i) { return s.w(o, i, 0); });
}

Status check_stage(const ConvStage& s, int in, int out, bool one_by_one_stage) {
  const std::size_t weights = static_cast<std::size_t>(s.out_channels) * s.in_channels * s.kernel_size;
  if (s.in_channels != in || s.out_channels != out || s.kernel_size < 1 || s.dilation < 1 ||
      s.weights.size() != weights || s.bias.size() != (s.has_bias ? static_cast<std::size_t>(out) : 0) ||
      (one_by_one_stage && s.kernel_size != 1)) {
    return engine_error("forward: a stage does not fit its layer");
  }
  return {};
}

struct LayerState {
  int channels = 0;
  int conv_out = 0;
  int kernel = 0;
  int dilation = 0;
  int activation = 0;
  bool gated = false;
  Matrix conv;   // conv_out x (channels * kernel + 1): the taps, then the input mixer
  Matrix mixer;  // channels x channels
  std::size_t lookback = 0;  // (kernel - 1) * dilation frames
  std::size_t capacity = 0;  // frames per history row
  std::size_t pos = 0;       // first frame of the current block
  Samples history;  // channels rows of `capacity` frames
  std::vector<const float*> conv_in;  // channels * kernel + 1 row pointers, refreshed per block
  std::vector<const float*> mixer_in;  // activation rows, fixed

  float* row(int c) { return history.data() + static_cast<std::size_t>(c) * capacity; }
};

struct ArrayState {
  int channels = 0;
  int head_size = 0;
  Matrix rechannel;
  Matrix head_rechannel;
  std::vector<LayerState> layers;
  Samples z;         // conv_out rows of kB frames
  Samples gated;     // channels rows, gated layers only
  Samples head_acc;  // channels rows
  Samples out_x;     // channels rows: the residual stream after the last layer
  Samples head_out;  // head_size rows
  std::vector<const float*> in_rows;        // the input rows of the rechannel
  std::vector<const float*> head_acc_rows;  // rows of head_acc
};

struct HeadState {
  int activation = 0;
  int in = 0;
  int out = 0;
  Matrix conv;
};

class Forward {
 public:
  static Result<Forward> prepare(const WaveNetModel& model, const Kernels& kernels);
  // Runs kB frames of `u` and writes kB outputs.
  void block(const float* u, float* out);

 private:
  explicit Forward(const Kernels& k) : k_(&k) {}
  void run_array(std::size_t index, const float* u);

  const Kernels* k_;
  float head_scale_ = 1.0f;
  std::vector<ArrayState> arrays_;
  std::optional<std::vector<HeadState>> head_;
  Samples s0_, s1_;
  std::vector<const float*> s_rows0_, s_rows1_;
  std::vector<const float*> u_row_{nullptr};
};

std::vector<const float*> rows_of(const Samples& buffer, int rows) {
  std::vector<const float*> p(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) p[static_cast<std::size_t>(r)] = buffer.data() + static_cast<std::size_t>(r) * kB;
  return p;
}

Result<Forward> Forward::prepare(const WaveNetModel& model, const Kernels& kernels) {
  if (model.layer_arrays.empty() || model.receptive_field < 1) {
    return engine_error("forward: a model without layer arrays");
  }
  Forward f(kernels);
  f.head_scale_ = model.head_scale;
  int expected_in = 1;
  int head_in = 0;  // size of the previous array's head output
  bool first_array = true;
  for (const WaveNetLayerArray& a : model.layer_arrays) {
    const int c = a.channels;
    if (a.input_size != expected_in || c < 1 || a.head_size < 0 || a.layers.empty() ||
        (!first_array && head_in != c)) {
      return engine_error("forward: layer arrays do not fit together");
    }
    OSK_TRY_STATUS(check_stage(a.rechannel, expected_in, c, true));
    OSK_TRY_STATUS(check_stage(a.head_rechannel, c, a.head_size, true));
    ArrayState s{c,
                 a.head_size,
                 one_by_one(a.rechannel),
                 one_by_one(a.head_rechannel),
                 {},
                 {}, {}, {}, {}, {}, {}, {}};
    int widest_conv = c;
    for (const WaveNetLayer& l : a.layers) {
      const int conv_out = l.gated ? 2 * c : c;
      if (l.channels != c || l.conv_out != conv_out) return engine_error("forward: a layer does not fit its array");
      OSK_TRY_STATUS(check_stage(l.conv, c, conv_out, false));
      OSK_TRY_STATUS(check_stage(l.input_mixer, 1, conv_out, true));
      OSK_TRY_STATUS(check_stage(l.mixer_1x1, c, c, true));
      const int kernel = l.conv.kernel_size;
      const ConvStage& conv = l.conv;
      const ConvStage& mix = l.input_mixer;
      LayerState ls{c,
                    conv_out,
                    kernel,
                    conv.dilation,
                    static_cast<int>(l.activation),
                    l.gated,
                    Matrix(conv_out, c * kernel + 1, &conv.bias,
                           [&](int o, int j) {
                             return j == c * kernel ? mix.weights[static_cast<std::size_t>(o)]
                                                    : conv.w(o, j / kernel, j % kernel);
                           }),
                    one_by_one(l.mixer_1x1),
                    0, 0, 0, {}, {}, {}};
      ls.lookback = static_cast<std::size_t>(kernel - 1) * static_cast<std::size_t>(conv.dilation);
      ls.capacity = static_cast<std::size_t>(wavenet_history_frames(kernel, conv.dilation));
      ls.pos = ls.lookback;
      ls.history.assign(static_cast<std::size_t>(c) * ls.capacity, 0.0f);
      ls.conv_in.resize(static_cast<std::size_t>(c) * kernel + 1);
      widest_conv = std::max(widest_conv, conv_out);
      s.layers.push_back(std::move(ls));
    }
    s.z.assign(static_cast<std::size_t>(widest_conv) * kB, 0.0f);
    s.gated.assign(static_cast<std::size_t>(c) * kB, 0.0f);
    s.head_acc.assign(static_cast<std::size_t>(c) * kB, 0.0f);
    s.out_x.assign(static_cast<std::size_t>(c) * kB, 0.0f);
    s.head_out.assign(static_cast<std::size_t>(std::max(a.head_size, 1)) * kB, 0.0f);
    s.head_acc_rows = rows_of(s.head_acc, c);
    for (LayerState& ls : s.layers) ls.mixer_in = rows_of(ls.gated ? s.gated : s.z, c);
    f.arrays_.push_back(std::move(s));
    expected_in = c;
    head_in = a.head_size;
    first_array = false;
  }
  for (std::size_t i = 0; i < f.arrays_.size(); ++i) {
    f.arrays_[i].in_rows = i == 0 ? f.u_row_ : rows_of(f.arrays_[i - 1].out_x, f.arrays_[i - 1].channels);
  }
  if (model.head) {
    f.head_.emplace();
    int in = head_in;
    int widest = std::max(in, 1);
    for (const HeadLayer& h : *model.head) {
      if (in < 1) return engine_error("forward: head layers do not fit together");
      OSK_TRY_STATUS(check_stage(h.conv, in, h.conv.out_channels, true));
      f.head_->push_back({static_cast<int>(h.activation), in, h.conv.out_channels, one_by_one(h.conv)});
      in = h.conv.out_channels;
      widest = std::max(widest, in);
    }
    f.s0_.assign(static_cast<std::size_t>(widest) * kB, 0.0f);
    f.s1_.assign(static_cast<std::size_t>(widest) * kB, 0.0f);
    f.s_rows0_ = rows_of(f.s0_, widest);
    f.s_rows1_ = rows_of(f.s1_, widest);
  }
  return f;
}

void Forward::run_array(std::size_t index, const float* u) {
  ArrayState& a = arrays_[index];
  const std::size_t rows = static_cast<std::size_t>(a.channels) * kB;
  LayerState& first = a.layers.front();
  k_->matrix(a.rechannel.view(), a.in_rows.data(), nullptr, 0, first.row(0) + first.pos, first.capacity, kB);
  if (index == 0) {
    std::fill(a.head_acc.begin(), a.head_acc.end(), 0.0f);
  } else {
    std::memcpy(a.head_acc.data(), arrays_[index - 1].head_out.data(), rows * sizeof(float));
  }
  for (std::size_t li = 0; li < a.layers.size(); ++li) {
    LayerState& l = a.layers[li];
    std::size_t j = 0;
    for (int c = 0; c < l.channels; ++c) {
      const float* newest = l.row(c) + l.pos;
      for (int k = 0; k < l.kernel; ++k) {
        l.conv_in[j++] = newest - static_cast<std::size_t>(l.kernel - 1 - k) * l.dilation;
      }
    }
    l.conv_in[j] = u;
    if (l.gated) {
      k_->matrix(l.conv.view(), l.conv_in.data(), nullptr, 0, a.z.data(), kB, kB);
      k_->gate(l.activation, a.z.data(), a.z.data() + rows, a.gated.data(), rows);
      k_->accumulate(a.head_acc.data(), a.gated.data(), rows);
    } else {
      k_->matrix_activate(l.activation, l.conv.view(), l.conv_in.data(), a.z.data(), kB, a.head_acc.data(), kB);
    }
    float* dest = a.out_x.data();
    std::size_t dest_stride = kB;
    if (li + 1 < a.layers.size()) {
      LayerState& next = a.layers[li + 1];
      dest = next.row(0) + next.pos;
      dest_stride = next.capacity;
    }
    k_->matrix(l.mixer.view(), l.mixer_in.data(), l.row(0) + l.pos, l.capacity, dest, dest_stride, kB);
  }
  if (a.head_size > 0) {
    k_->matrix(a.head_rechannel.view(), a.head_acc_rows.data(), nullptr, 0, a.head_out.data(), kB, kB);
  }
}

void Forward::block(const float* u, float* out) {
  for (ArrayState& a : arrays_) {
    for (LayerState& l : a.layers) {
      if (l.pos + kB > l.capacity) {
        // Keep the look-back: move it to the front of every row.
        for (int c = 0; c < l.channels; ++c) {
          std::memmove(l.row(c), l.row(c) + l.pos - l.lookback, l.lookback * sizeof(float));
        }
        l.pos = l.lookback;
      }
    }
  }
  u_row_[0] = u;
  arrays_.front().in_rows[0] = u;
  for (std::size_t i = 0; i < arrays_.size(); ++i) run_array(i, u);
  for (ArrayState& a : arrays_) {
    for (LayerState& l : a.layers) l.pos += kB;
  }

  const ArrayState& last = arrays_.back();
  if (!head_) {
    for (int t = 0; t < kB; ++t) out[t] = last.head_size > 0 ? head_scale_ * last.head_out[static_cast<std::size_t>(t)] : 0.0f;
    return;
  }
  const std::size_t in_count = static_cast<std::size_t>(last.head_size) * kB;
  for (std::size_t i = 0; i < in_count; ++i) s0_[i] = head_scale_ * last.head_out[i];
  Samples* cur = &s0_;
  Samples* nxt = &s1_;
  const std::vector<const float*>* cur_rows = &s_rows0_;
  const std::vector<const float*>* nxt_rows = &s_rows1_;
  for (const HeadState& h : *head_) {
    k_->activate(h.activation, cur->data(), static_cast<std::size_t>(h.in) * kB);
    k_->matrix(h.conv.view(), cur_rows->data(), nullptr, 0, nxt->data(), kB, kB);
    std::swap(cur, nxt);
    std::swap(cur_rows, nxt_rows);
  }
  const bool any = head_->back().out > 0;
  for (int t = 0; t < kB; ++t) out[t] = any ? (*cur)[static_cast<std::size_t>(t)] : 0.0f;
}

}  // namespace

Result<Samples> nam_forward(const WaveNetModel& model, std::span<const float> signal,
                                       bool pad_history, const Kernels& kernels) {
  if (signal.empty()) return engine_error("forward: empty signal");
  if (model.receptive_field < 1) return engine_error("forward: receptive field below 1");
  const std::size_t field = static_cast<std::size_t>(model.receptive_field);
  const std::size_t prefix = pad_history ? field - 1 : 0;
  const std::size_t steps = signal.size() + prefix;
  if (steps < field) return engine_error("forward: signal shorter than the receptive field");
  OSK_TRY(Forward f, Forward::prepare(model, kernels));

  // The model is causal, so the zeros that fill the last block change no kept output.
  const std::size_t padded = (steps + kB - 1) / kB * kB;
  Samples u(padded, 0.0f);
  std::copy(signal.begin(), signal.end(), u.begin() + static_cast<std::ptrdiff_t>(prefix));
  Samples out(padded, 0.0f);
  for (std::size_t t = 0; t < padded; t += kB) f.block(u.data() + t, out.data() + t);

  // The first field - 1 outputs come from histories not yet filled.
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(field - 1));
  out.resize(steps - (field - 1));
  return out;
}

Result<Samples> nam_forward(const WaveNetModel& model, std::span<const float> signal,
                                       bool pad_history) {
  return nam_forward(model, signal, pad_history, best_kernels());
}

}  // namespace oskelo::engine
