// The yardstick forward pass and the generated models of the engine tests.
#include "naive_wavenet.h"

#include <cmath>
#include <random>

namespace oskelo::engine::testing {
namespace {

// The default branch stands for tanh, so a kind newly added to the enum would be computed as tanh
// here until it gets a case of its own.
float act(ActivationKind kind, float v) {
  switch (kind) {
    case ActivationKind::relu: return v > 0 ? v : 0.0f;
    case ActivationKind::leaky_relu: return v >= 0 ? v : 0.01f * v;
    case ActivationKind::elu: return v >= 0 ? v : std::exp(v) - 1.0f;
    default: return std::tanh(v);
  }
}

// Applies a stage to the channels of a single time step. Only kernel position 0 is read, so the
// stage must have a kernel of 1, and in must hold at least in_channels values.
Samples one_by_one(const ConvStage& s, const Samples& in) {
  Samples out(static_cast<std::size_t>(s.out_channels));
  for (int o = 0; o < s.out_channels; ++o) {
    float v = s.has_bias ? s.bias[static_cast<std::size_t>(o)] : 0.0f;
    for (int i = 0; i < s.in_channels; ++i) v += s.w(o, i, 0) * in[static_cast<std::size_t>(i)];
    out[static_cast<std::size_t>(o)] = v;
  }
  return out;
}

// The past inputs of one layer, one row of channels per time step. Rows start at zero, so anything
// before the first step reads as silence.
struct Ring {
  int width;
  int capacity;
  int write = 0;
  Samples rows;
  Ring(int w, int cap) : width(w), capacity(cap), rows(static_cast<std::size_t>(w) * cap, 0.0f) {}
  // Accepts negative rows, which occur when looking back from a small write position. C++ keeps
  // the sign in %, hence the added capacity: with 5 rows, row -4 becomes -4 + 5 = 1.
  float* row(int r) { return rows.data() + static_cast<std::size_t>(((r % capacity) + capacity) % capacity) * width; }
};

}  // namespace

Samples naive_forward(const WaveNetModel& model, std::span<const float> signal, bool pad_history) {
  const int field = model.receptive_field;
  // With a field of 11, padding runs 10 zero steps first and gives one output per input sample.
  // Without it, 100 samples give 90 outputs, and a signal shorter than the field gives none.
  const std::size_t prefix = pad_history ? static_cast<std::size_t>(field - 1) : 0;
  const std::size_t steps = signal.size() + prefix;
  std::vector<std::vector<Ring>> rings;
  for (const auto& a : model.layer_arrays) {
    rings.emplace_back();
    // Just enough rows for the current step and the oldest one the kernel reaches: kernel 2 with
    // dilation 4 needs 5.
    for (const auto& l : a.layers) rings.back().emplace_back(a.channels, (a.kernel_size - 1) * l.conv.dilation + 1);
  }
  Samples out;
  for (std::size_t t = 0; t < steps; ++t) {
    const float u = t < prefix ? 0.0f : signal[t - prefix];
    Samples input{u};
    Samples head_in;
    for (std::size_t ai = 0; ai < model.layer_arrays.size(); ++ai) {
      const auto& a = model.layer_arrays[ai];
      Samples x = one_by_one(a.rechannel, input);
      // The first array starts its head sum from zero and each later one continues from the
      // previous array's head output, whose size must therefore equal this array's channels.
      Samples head = head_in.empty() ? Samples(static_cast<std::size_t>(a.channels), 0.0f) : head_in;
      for (std::size_t li = 0; li < a.layers.size(); ++li) {
        const auto& l = a.layers[li];
        Ring& h = rings[ai][li];
        // Stored before the convolution, because the last kernel position reads the current step.
        std::copy(x.begin(), x.end(), h.row(h.write));
        Samples z(static_cast<std::size_t>(l.conv_out));
        for (int o = 0; o < l.conv_out; ++o) {
          float v = l.conv.bias[static_cast<std::size_t>(o)];
          for (int i = 0; i < l.conv.in_channels; ++i) {
            for (int k = 0; k < l.conv.kernel_size; ++k) {
              // Position 0 is the oldest sample. Kernel 3 with dilation 2 reads 4, 2 and 0 steps
              // back.
              v += l.conv.w(o, i, k) * h.row(h.write - (l.conv.kernel_size - 1 - k) * l.conv.dilation)[i];
            }
          }
          // The condition is the raw input sample, the same for every layer of every array.
          z[static_cast<std::size_t>(o)] = v + u * l.input_mixer.weights[static_cast<std::size_t>(o)];
        }
        Samples av(static_cast<std::size_t>(a.channels));
        for (int c = 0; c < a.channels; ++c) {
          const auto cc = static_cast<std::size_t>(c);
          // The first half of z is the signal and the second half its sigmoid gate: with 3
          // channels, z[0] pairs with z[3].
          av[cc] = l.gated ? act(l.activation, z[cc]) * (1.0f / (1.0f + std::exp(-z[cc + static_cast<std::size_t>(a.channels)])))
                           : act(l.activation, z[cc]);
          head[cc] += av[cc];
        }
        const Samples mixed = one_by_one(l.mixer_1x1, av);
        // The residual is added only now, so the history row keeps the layer's input without it.
        for (std::size_t c = 0; c < x.size(); ++c) x[c] += mixed[c];
        h.write = (h.write + 1) % h.capacity;
      }
      head_in = one_by_one(a.head_rechannel, head);
      input = x;
    }
    float y = 0.0f;
    if (model.head) {
      Samples s = head_in;
      // With a head, the scale goes in before the first activation; moving it behind the stages
      // would change the result, as they are not linear.
      for (float& v : s) v *= model.head_scale;
      for (const auto& hl : *model.head) {
        for (float& v : s) v = act(hl.activation, v);
        s = one_by_one(hl.conv, s);
      }
      y = s.empty() ? 0.0f : s[0];
    } else {
      y = head_in.empty() ? 0.0f : model.head_scale * head_in[0];
    }
    // Earlier steps only fill the histories.
    if (t >= static_cast<std::size_t>(field - 1)) out.push_back(y);
  }
  return out;
}

namespace {

// Draws all weights and then the biases from the shared generator, so the order of calls in
// generated_model is part of what a seed means.
ConvStage stage(std::mt19937& rng, int in, int out, int kernel, int dilation, bool bias) {
  // Weights scaled so that activations stay in the range where tanh is not saturated.
  std::normal_distribution<float> dist(0.0f, 1.0f / std::sqrt(static_cast<float>(in * kernel)));
  ConvStage s;
  s.in_channels = in;
  s.out_channels = out;
  s.kernel_size = kernel;
  s.dilation = dilation;
  s.has_bias = bias;
  s.weights.resize(static_cast<std::size_t>(in) * out * kernel);
  for (float& w : s.weights) w = dist(rng);
  if (bias) {
    s.bias.resize(static_cast<std::size_t>(out));
    for (float& b : s.bias) b = 0.1f * dist(rng);
  }
  return s;
}

}  // namespace

WaveNetModel generated_model(const std::vector<ArrayShape>& arrays, const HeadShape* head, float head_scale,
                             unsigned seed) {
  std::mt19937 rng(seed);
  WaveNetModel m;
  m.head_scale = head_scale;
  // Starts at 1 for the current sample; each array then adds only its look-back. Kernel 3 with
  // dilations 1 and 2 adds 6, making 7.
  int field = 1;
  for (const ArrayShape& shape : arrays) {
    WaveNetLayerArray a;
    a.input_size = shape.input_size;
    a.condition_size = 1;
    a.channels = shape.channels;
    a.head_size = shape.head_size;
    a.kernel_size = shape.kernel_size;
    a.activation = shape.activation;
    a.gated = shape.gated;
    a.head_bias = shape.head_bias;
    const int conv_out = shape.gated ? 2 * shape.channels : shape.channels;
    a.rechannel = stage(rng, shape.input_size, shape.channels, 1, 1, false);
    int sum = 0;
    for (int d : shape.dilations) {
      a.dilations.push_back(d);
      sum += d;
      WaveNetLayer l;
      l.conv = stage(rng, shape.channels, conv_out, shape.kernel_size, d, true);
      l.input_mixer = stage(rng, 1, conv_out, 1, 1, false);
      l.mixer_1x1 = stage(rng, shape.channels, shape.channels, 1, 1, true);
      l.activation = shape.activation;
      l.gated = shape.gated;
      l.channels = shape.channels;
      l.conv_out = conv_out;
      a.layers.push_back(std::move(l));
    }
    a.head_rechannel = stage(rng, shape.channels, shape.head_size, 1, 1, shape.head_bias);
    a.receptive_field = sum * (shape.kernel_size - 1) + 1;
    field += a.receptive_field - 1;
    m.layer_arrays.push_back(std::move(a));
  }
  m.receptive_field = field;
  if (head) {
    m.head.emplace();
    // Reads the last shape, so a head requires at least one array.
    const int in = arrays.back().head_size;
    for (int k = 0; k < head->num_layers; ++k) {
      HeadLayer h;
      h.activation = head->activation;
      h.conv = stage(rng, k == 0 ? in : head->channels, k == head->num_layers - 1 ? head->out_channels : head->channels,
                     1, 1, true);
      m.head->push_back(std::move(h));
    }
  }
  return m;
}

}  // namespace oskelo::engine::testing
