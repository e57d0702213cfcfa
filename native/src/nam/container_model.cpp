// Building the container runner's model from the records: the container choice, the checks of
// each layer array in their fixed order, and the weights taken from one cursor.
#include "nam/container_model.h"

#include <cmath>
#include <utility>

namespace oskelo::nam {
namespace {

using u64 = std::uint64_t;

// Turns a parsed model record into convolutions ready to run. resolve_container unwraps nested
// containers down to a WaveNet record, and build_nam_model then slices that record's flat weight
// list into kernels and biases. One WeightCursor passes through the layer arrays, the top head and
// the final scale, so the order of the conv calls is the weight layout: a swapped or added call
// would shift every later weight. The first failing step ends the work with its code, so a model
// with several faults reports the one checked first.
constexpr std::string_view kWaveNet = "WaveNet";
constexpr std::string_view kContainer = "SlimmableContainer";
constexpr float kDefaultSlope = 0.01f;

// True when the product fits. On overflow out holds the wrapped value, so it may be used only
// after a true result.
bool checked_mul(u64 a, u64 b, u64& out) { return !__builtin_mul_overflow(a, b, &out); }

Result<NamActivationKind> activation_kind(std::string_view name) {
  if (name == "Tanh") return NamActivationKind::tanh;
  if (name == "ReLU" || name == "Relu") return NamActivationKind::relu;
  if (name == "Sigmoid") return NamActivationKind::sigmoid;
  if (name == "LeakyReLU") return NamActivationKind::leaky_relu;
  return nam_code("E_W_001");
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The second spelling is tried only when the first is absent; a first spelling that holds
// something other than a number gives the default slope.
float slope_from(const Json& object) {
  const Json* v = member(object, "negative_slope");
  if (!v) v = member(object, "negative_slope_");
  if (!v || !v->is_number()) return kDefaultSlope;
  return static_cast<float>(v->get<double>());
}

// Takes the model's weights in file order; every block and bias is checked against what is left.
class WeightCursor {
 public:
  // Keeps a reference, so the weight list must outlive the cursor.
  explicit WeightCursor(const FloatList& weights) : w_(weights) {}

  std::size_t left() const { return w_.size() - at_; }
  // Has no bounds check; the caller must have seen left() of at least 1.
  float next() { return w_[at_++]; }

  // Takes out * in * kernel weights, then out biases when asked: 16 outputs, 8 inputs and kernel 3
  // take 384 weights and 16 biases. A zero dimension takes no weights, yet the bias values are
  // still taken.
  Result<NamConv> conv(u64 out, u64 in, u64 kernel, bool bias) {
    u64 count = 0;
    if (!checked_mul(out, in, count) || !checked_mul(count, kernel, count)) return nam_code("E_W_020");
    // Comparing with what is left before copying keeps the iterator casts in range and bounds the
    // allocation by the list's own size.
    if (count > left()) return nam_code("E_W_021");
    NamConv c;
    c.out = out;
    c.in = in;
    c.kernel = kernel;
    c.weights.assign(w_.begin() + static_cast<std::ptrdiff_t>(at_),
                     w_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += static_cast<std::size_t>(count);
    if (bias) {
      if (out > left()) return nam_code("E_W_022");
      c.bias.assign(w_.begin() + static_cast<std::ptrdiff_t>(at_),
                    w_.begin() + static_cast<std::ptrdiff_t>(at_ + out));
      at_ += static_cast<std::size_t>(out);
    }
    return c;
  }

 private:
  const FloatList& w_;
  std::size_t at_ = 0;
};

// A FiLM option is off when absent, null, false, or an object that is not marked active.
bool film_inactive(const std::optional<Json>& film) {
  if (!film) return true;
  if (film->is_boolean()) return !film->get<bool>();
  // A value of another kind, such as a number or a string, counts as on, and check_unsupported
  // then refuses the model.
  if (!film->is_object()) return false;
  const Json* active = member(*film, "active");
  return !active || !(active->is_boolean() && active->get<bool>());
}

// One value for every layer, or a list of exactly one per layer; `code` for a list of another length.
template <class T, class ReadOne>
Result<std::vector<T>> per_layer(const Json& value, std::size_t layers, const char* code, ReadOne read_one) {
  std::vector<T> out;
  if (value.is_array()) {
    if (value.size() != layers) return nam_code(code);
    for (const Json& v : value) {
      OSK_TRY(T one, read_one(v));
      out.push_back(one);
    }
    return out;
  }
  // The single value is read even when there are no layers, so a malformed one is still refused.
  OSK_TRY(T one, read_one(value));
  out.assign(layers, one);
  return out;
}

Result<bool> read_gating(const Json& v) {
  if (v.is_string()) {
    const auto& mode = v.get_ref<const std::string&>();
    if (mode == "none") return false;
    if (mode == "gated") return true;
    // A known mode that is not supported gets its own code, apart from the one for unknown values
    // below.
    if (mode == "blended") return nam_code("E_W_031");
  }
  return nam_code("E_W_029");
}

// The per-layer options of one layer array, after its checks.
struct ArrayOptions {
  // This list and the three after it hold one entry per dilation, so build_layer_array can index
  // them all by layer.
  std::vector<u64> kernels;
  std::vector<NamActivation> primary;
  std::vector<bool> gated;
  std::vector<NamActivation> secondary;
  u64 head_out = 0;
  u64 head_kernel = 1;
  bool head_bias = true;
  u64 bottleneck = 0;
};

Status check_unsupported(const LayersConfig& c) {
  if ((c.groups_input && *c.groups_input != 1) || (c.groups_input_mixin && *c.groups_input_mixin != 1) ||
      (c.layer1x1 && c.layer1x1->groups != 1)) {
    return nam_code("E_W_031");
  }
  for (const auto* film : {&c.conv_pre_film, &c.conv_post_film, &c.input_mixin_pre_film, &c.input_mixin_post_film,
                           &c.activation_pre_film, &c.activation_post_film, &c.layer1x1_post_film,
                           &c.head1x1_post_film}) {
    if (!film_inactive(*film)) return nam_code("E_W_031");
  }
  return {};
}

Result<ArrayOptions> check_layer_array(const LayersConfig& c) {
  // The number of dilations sets the layer count that every per-layer list must match.
  const std::size_t layers = c.dilations.size();
  ArrayOptions o;
  OSK_TRY_STATUS(check_unsupported(c));

  if (c.head) {
    if (c.head->out_channels == 0 || c.head->kernel_size == 0) return nam_code("E_W_015");
    o.head_out = c.head->out_channels;
    o.head_kernel = c.head->kernel_size;
    o.head_bias = c.head->bias;
  } else {
    if (!c.head_size) return nam_code("E_W_015");
    o.head_out = *c.head_size;
    o.head_bias = c.head_bias.value_or(true);
  }

  if (c.kernel_sizes) {
    if (c.kernel_sizes->size() != layers) return nam_code("E_W_026");
    for (const u64 k : *c.kernel_sizes) {
      // The reach of a layer is (kernel - 1) x dilation in unsigned arithmetic, which a zero
      // kernel would wrap to a huge number.
      if (k == 0) return nam_code("E_W_026");
    }
    o.kernels = *c.kernel_sizes;
  } else {
    if (!c.kernel_size || *c.kernel_size == 0) return nam_code("E_W_026");
    o.kernels.assign(layers, *c.kernel_size);
  }

  OSK_TRY(o.primary, per_layer<NamActivation>(c.activation, layers, "E_W_001", read_activation));

  if (c.gating_mode) {
    OSK_TRY(o.gated, per_layer<bool>(*c.gating_mode, layers, "E_W_029", read_gating));
  } else {
    o.gated.assign(layers, c.gated.value_or(true));
  }

  const NamActivation sigmoid{NamActivationKind::sigmoid, kDefaultSlope};
  o.secondary.assign(layers, sigmoid);
  if (c.secondary_activation) {
    const Json& s = *c.secondary_activation;
    if (s.is_array()) {
      if (s.size() != layers) return nam_code("E_W_001");
      for (std::size_t i = 0; i < layers; ++i) {
        // Entries of ungated layers are not read, so a malformed one there is no error; null keeps
        // the sigmoid. A single value for all layers is read whatever the gating.
        if (o.gated[i] && !s[i].is_null()) {
          OSK_TRY(o.secondary[i], read_activation(s[i]));
        }
      }
    } else {
      OSK_TRY(const NamActivation one, read_activation(s));
      o.secondary.assign(layers, one);
    }
  }

  // build_layer_array takes 1x1 weights for every layer and has no place for an active head 1x1,
  // so either setting would put the cursor out of step with the list.
  if ((c.layer1x1 && !c.layer1x1->active) || (c.head1x1 && (c.head1x1->active || c.head1x1->groups != 1))) {
    return nam_code("E_W_031");
  }
  o.bottleneck = c.bottleneck.value_or(c.channels);
  return o;
}

Result<NamLayerArray> build_layer_array(const LayersConfig& c, WeightCursor& cursor) {
  OSK_TRY(ArrayOptions o, check_layer_array(c));
  NamLayerArray a;
  a.input_size = c.input_size;
  a.condition_size = c.condition_size;
  a.channels = c.channels;
  a.bottleneck = o.bottleneck;
  a.head_out = o.head_out;
  const u64 b = o.bottleneck;
  // With 16 channels, one input, one condition, bottleneck 8, kernel 3 and gating, this takes 16
  // values; each layer then takes 784 for the dilated convolution, 16 for the mixin and 144 for
  // the 1x1.
  OSK_TRY(a.rechannel, cursor.conv(c.channels, c.input_size, 1, false));
  for (std::size_t i = 0; i < c.dilations.size(); ++i) {
    NamLayer l;
    l.channels = c.channels;
    l.bottleneck = b;
    l.kernel = o.kernels[i];
    l.dilation = c.dilations[i];
    l.gated = o.gated[i];
    l.primary = o.primary[i];
    l.secondary = o.secondary[i];
    // Gating doubles the outputs of the dilated convolution and the mixin alike; the 1x1 still
    // reads only b channels.
    u64 conv_out = b;
    if (l.gated && !checked_mul(b, 2, conv_out)) return nam_code("E_W_020");
    OSK_TRY(l.dilated, cursor.conv(conv_out, c.channels, l.kernel, true));
    OSK_TRY(l.mixin, cursor.conv(conv_out, c.condition_size, 1, false));
    OSK_TRY(l.one_by_one, cursor.conv(c.channels, b, 1, true));
    a.layers.push_back(std::move(l));
  }
  OSK_TRY(a.head_rechannel, cursor.conv(o.head_out, b, o.head_kernel, o.head_bias));
  return a;
}

Result<NamTopHead> build_top_head(const HeadConfig& h, WeightCursor& cursor) {
  OSK_TRY(const NamActivationKind kind, activation_kind(h.activation));
  if (h.num_layers == 0) return nam_code("E_W_005");
  NamTopHead head;
  head.in_channels = h.in_channels;
  head.out_channels = h.out_channels;
  for (u64 i = 0; i < h.num_layers; ++i) {
    // A single layer is both first and last and maps in_channels straight to out_channels. Three
    // layers with 8 in, 4 channels and 1 out run 8 to 4, 4 to 4 and 4 to 1, taking 36, 20 and 5
    // values.
    const bool first = i == 0;
    const bool last = i + 1 == h.num_layers;
    // Layers between the first and the last of a zero-channel head take no weights and pass
    // nothing on; only the last layer's bias reaches the output. Skipping them keeps a huge
    // layer count from looping.
    if (!first && !last && h.channels == 0) {
      // The loop's increment then lands on the last layer: with 1000 layers, i goes from 1 to 998
      // and on to 999. With one channel or more, each middle layer takes at least two values, so
      // the list's length bounds the loop.
      i = h.num_layers - 2;
      continue;
    }
    NamHeadLayer layer;
    layer.activation = {kind, kDefaultSlope};
    OSK_TRY(layer.conv, cursor.conv(last ? h.out_channels : h.channels, first ? h.in_channels : h.channels, 1, true));
    head.layers.push_back(std::move(layer));
  }
  return head;
}

// Zeroes every number of a JSON tree: a container's config holds its submodels' weights.
void wipe_json_numbers(Json& value) {
  if (value.is_number()) {
    value = 0;
  } else if (value.is_array() || value.is_object()) {
    for (Json& v : value) wipe_json_numbers(v);
  }
}

float output_gain(const std::optional<double>& loudness) {
  if (!loudness || !std::isfinite(*loudness)) return 1.0f;
  const float l = static_cast<float>(*loudness);
  // A loudness of -24 gives 10^0.3, about 2.0; -18 gives exactly 1.
  const float gain = std::pow(10.0f, (-18.0f - l) / 20.0f);
  // A very low loudness overflows the float power, as -1000 does with 10^49.1, and then leaves the
  // output unscaled.
  return std::isfinite(gain) ? gain : 1.0f;
}

}  // namespace

Result<NamActivation> read_activation(const Json& value) {
  const Json* name = nullptr;
  if (value.is_string()) {
    name = &value;
  } else if (value.is_object()) {
    name = member(value, "type");
    // "name" is read only when "type" is absent; a "type" that is not a string is refused.
    if (!name) name = member(value, "name");
  }
  if (!name || !name->is_string()) return nam_code("E_W_001");
  OSK_TRY(const NamActivationKind kind, activation_kind(name->get_ref<const std::string&>()));
  NamActivation a{kind, kDefaultSlope};
  if (kind == NamActivationKind::leaky_relu && value.is_object()) a.slope = slope_from(value);
  return a;
}

Result<NamFile> resolve_container(NamFile file) {
  // Runs on every return, errors included. On success the returned record is built before this
  // destructor runs, so the wipe touches only what remains in the parameter.
  struct WipeOnExit {
    Json& tree;
    ~WipeOnExit() { wipe_json_numbers(tree); }
  } wipe{file.config};
  while (file.architecture == kContainer) {
    const Json* subs = member(file.config, "submodels");
    if (!subs || !subs->is_array() || subs->empty()) return nam_code("E_W_008");
    auto max_value = [](const Json& entry) {
      const Json* v = member(entry, "max_value");
      // A missing or non-numeric limit counts as 0.
      return v && v->is_number() ? v->get<double>() : 0.0;
    };
    std::size_t chosen = 0;
    double best = max_value((*subs)[0]);
    for (std::size_t i = 1; i < subs->size(); ++i) {
      const double v = max_value((*subs)[i]);
      // Comparisons with NaN are false, so the extra tests let the later entry win when either
      // side is NaN: 1.0, NaN, 0.2 picks the third.
      if (v >= best || std::isnan(v) || std::isnan(best)) {
        chosen = i;
        best = v;
      }
    }
    const Json* model = member((*subs)[chosen], "model");
    if (!model) return nam_code("E_W_008");
    auto sub = nam_file_from_value(*model);
    if (!sub) return nam_code("E_W_003");
    // Inheriting at each level carries a value down through nested containers; it must happen
    // before file is replaced below.
    if (!sub->sample_rate) sub->sample_rate = file.sample_rate;
    if (!sub->metadata.loudness) sub->metadata.loudness = file.metadata.loudness;
    // subs and model point into this tree, so the submodel has to be parsed before the wipe, and
    // neither pointer may be used after it.
    wipe_json_numbers(file.config);
    file = std::move(sub).value();
  }
  if (file.architecture != kWaveNet) return nam_code("E_W_004");
  return file;
}

Result<NamModel> build_nam_model(const NamFile& file) {
  if (file.architecture != kWaveNet) return nam_code("E_W_004");
  auto config = nam_config_from_value(file.config);
  if (!config) return nam_code("E_W_007");
  NamModel m;
  m.sample_rate = file.sample_rate;
  WeightCursor cursor(file.weights);
  for (const LayersConfig& layers : config->layers) {
    OSK_TRY(NamLayerArray a, build_layer_array(layers, cursor));
    m.arrays.push_back(std::move(a));
  }
  if (config->head) {
    OSK_TRY(m.head, build_top_head(*config->head, cursor));
  }
  // One value may remain after all convolutions, and it is the head scale, taking precedence over
  // the config's. If the layers use 500 values, a list of 501 supplies the scale, 500 falls back
  // to the config or 1, and 502 is refused.
  if (cursor.left() > 1) return nam_code("E_W_006");
  m.head_scale = cursor.left() == 1 ? cursor.next() : config->head_scale.value_or(1.0f);
  m.output_gain = output_gain(file.metadata.loudness);
  return m;
}

}  // namespace oskelo::nam
