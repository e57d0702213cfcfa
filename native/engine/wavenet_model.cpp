// Reads ".nam" WaveNet files into models: config checks, then the weight list, counted first.
#include "engine/wavenet_model.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "engine/engine_error.h"
#include "engine/wavenet_forward.h"
#include "base/strict_json.h"

namespace oskelo::engine {
namespace {

// Turns the text of a WaveNet file into a checked model in two stages. model_from_tree first reads
// the config into ConvStage shapes without weights, checking that sizes chain from one array to
// the next and that look-back and history stay within their limits. Only then does read_weights
// count what those shapes need and copy the flat list into them. Counting and copying walk the
// stages through for_each_stage, so that one function fixes the list's layout. A failed check
// returns through the Result chain, and the half-built model is dropped on the way.
constexpr std::array<std::pair<std::string_view, ActivationKind>, 4> kActivationNames{{
    {"Tanh", ActivationKind::tanh},
    {"ReLU", ActivationKind::relu},
    {"LeakyReLU", ActivationKind::leaky_relu},
    {"ELU", ActivationKind::elu},
}};

// Null means the key is absent; a key holding JSON null still gives a pointer, which is how "head"
// can be required and yet null. The pointer refers into the tree and lives no longer than it.
const Json* find_key(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Integer fields take any number (a fraction cut toward zero) or a boolean. Values outside the
// 32-bit range are refused rather than wrapped.
Result<std::int32_t> to_int(const Json& value, const char* key) {
  double v = 0;
  if (value.is_boolean()) {
    v = value.get<bool>() ? 1 : 0;
  } else if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
      return engine_error(std::string(key) + ": out of range");
    }
    return static_cast<std::int32_t>(i);
  } else if (value.is_number()) {
    // 2.9 reads as 2 and 0.9 as 0; the size checks of the callers then refuse the 0.
    v = std::trunc(value.get<double>());
  } else {
    return engine_error(std::string(key) + ": not an integer");
  }
  // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
  // before the cast. Both limits are exact in a double.
  if (!(v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())) {
    return engine_error(std::string(key) + ": out of range");
  }
  return static_cast<std::int32_t>(v);
}

Result<std::int32_t> required_int(const Json& object, const char* key) {
  const Json* v = find_key(object, key);
  if (!v) return engine_error(std::string(key) + ": missing");
  return to_int(*v, key);
}

// Unlike to_int, a boolean is refused here. No range is checked, so callers round or narrow the
// value themselves.
Result<double> to_number(const Json& value, const char* key) {
  if (!value.is_number()) return engine_error(std::string(key) + ": not a number");
  return value.get<double>();
}

// The fallback covers only an absent key; a value of another type, null included, is an error.
Result<bool> bool_or(const Json& object, const char* key, bool fallback) {
  const Json* v = find_key(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) return engine_error(std::string(key) + ": not a boolean");
  return v->get<bool>();
}

// Only an absent key means tanh. An unknown name is an error, so a misspelt activation cannot
// quietly load as another one.
Result<ActivationKind> activation_or_tanh(const Json& object) {
  const Json* v = find_key(object, "activation");
  if (!v) return ActivationKind::tanh;
  if (!v->is_string()) return engine_error("activation: not a text");
  return parse_activation(v->get_ref<const std::string&>());
}

// The nearest float; magnitudes beyond the float range become infinities, as the hardware
// conversion gives, without the undefined behaviour of an out-of-range cast.
float to_float(double v) {
  // Kept as a double so that the comparisons happen before any narrowing. NaN passes both tests
  // and stays NaN.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Sets the shape only; weights and bias stay empty until read_weights sizes them. All four numbers
// share one type, so a swapped in and out would compile unnoticed.
ConvStage make_stage(std::int32_t in, std::int32_t out, std::int32_t kernel, std::int32_t dilation,
                     bool bias) {
  ConvStage s;
  s.in_channels = in;
  s.out_channels = out;
  s.kernel_size = kernel;
  s.dilation = dilation;
  s.has_bias = bias;
  return s;
}

// Weights a stage takes, or nullopt when the count does not fit 64 bits.
std::optional<std::uint64_t> stage_weight_count(const ConvStage& s) {
  // 8 channels in, 16 out, kernel 3 and a bias give 16 * 8 * 3 + 16 = 400. The sizes must already
  // be known to be positive, since a negative one would turn huge in the unsigned casts.
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(s.out_channels),
                             static_cast<std::uint64_t>(s.in_channels), &n) ||
      __builtin_mul_overflow(n, static_cast<std::uint64_t>(s.kernel_size), &n) ||
      __builtin_add_overflow(n, s.has_bias ? static_cast<std::uint64_t>(s.out_channels) : 0, &n)) {
    return std::nullopt;
  }
  return n;
}

// Every stage of the model in the order the weight list feeds them.
template <class Model, class Fn>
void for_each_stage(Model& model, Fn&& fn) {
  // Changing this order shifts the slice of the list that later stages receive, while the total
  // count still matches, so no check here would notice.
  for (auto& array : model.layer_arrays) {
    fn(array.rechannel);
    for (auto& layer : array.layers) {
      fn(layer.conv);
      fn(layer.input_mixer);
      fn(layer.mixer_1x1);
    }
    fn(array.head_rechannel);
  }
  if (model.head) {
    for (auto& layer : *model.head) fn(layer.conv);
  }
}

Result<WaveNetLayerArray> read_layer_array(const Json& element) {
  if (!element.is_object()) return engine_error("layers: element is not an object");
  WaveNetLayerArray a;
  OSK_TRY(a.input_size, required_int(element, "input_size"));
  OSK_TRY(a.condition_size, required_int(element, "condition_size"));
  OSK_TRY(a.head_size, required_int(element, "head_size"));
  OSK_TRY(a.channels, required_int(element, "channels"));
  OSK_TRY(a.kernel_size, required_int(element, "kernel_size"));
  const Json* dilations = find_key(element, "dilations");
  if (!dilations) return engine_error("dilations: missing");
  if (!dilations->is_array()) return engine_error("dilations: not an array");
  for (const Json& d : *dilations) {
    OSK_TRY(std::int32_t value, to_int(d, "dilations"));
    a.dilations.push_back(value);
  }
  OSK_TRY(a.activation, activation_or_tanh(element));
  OSK_TRY(a.gated, bool_or(element, "gated", true));
  OSK_TRY(a.head_bias, bool_or(element, "head_bias", true));

  // Comes before the unsigned casts and products below, which rely on positive sizes.
  if (a.input_size < 1 || a.condition_size < 1 || a.head_size < 1 || a.channels < 1 ||
      a.kernel_size < 1) {
    return engine_error("layer array: a size below 1");
  }
  if (a.condition_size != 1) return engine_error("layer array: condition_size is not 1");
  if (a.dilations.empty()) return engine_error("layer array: no dilations");
  // Summed in 64 bits because two large 32-bit dilations would already overflow an int.
  std::int64_t dilation_sum = 0;
  for (std::int32_t d : a.dilations) {
    if (d < 1) return engine_error("layer array: a dilation below 1");
    dilation_sum += d;
  }
  std::int64_t field = 0;
  // The increment runs only when the product fitted. Dilations 1, 2, 4 up to 512 sum to 1023; with
  // kernel 3 the field is 1023 * 2 + 1 = 2047. Kernel 1 gives a field of 1 whatever the dilations.
  if (__builtin_mul_overflow(dilation_sum, std::int64_t{a.kernel_size} - 1, &field) ||
      ++field > std::numeric_limits<std::int32_t>::max()) {
    return engine_error("layer array: receptive field beyond 32 bits");
  }
  if (field > kMaxReceptiveField) {
    return engine_error("layer array: receptive field of " + std::to_string(field) +
                        " samples beyond the limit of " + std::to_string(kMaxReceptiveField));
  }
  a.receptive_field = static_cast<std::int32_t>(field);
  // Keeps 2 * channels, computed below for gated layers, within 32 bits.
  if (a.gated && a.channels > std::numeric_limits<std::int32_t>::max() / 2) {
    return engine_error("layer array: channels out of range");
  }
  // Each term is at most 2^31 channels times 2^21 frames, and the sum stops at the limit.
  std::uint64_t history = 0;
  // Runs before any layer is built. A kernel of 1 looks back nothing, yet its layers still count
  // here for their minimum room, so a long list of dilations is bounded too.
  for (std::int32_t d : a.dilations) {
    history += static_cast<std::uint64_t>(a.channels) * wavenet_history_frames(a.kernel_size, d);
    if (history > kMaxHistoryValues) {
      return engine_error("layer array: layer histories beyond the limit of " +
                          std::to_string(kMaxHistoryValues) + " values");
    }
  }
  a.history_values = history;

  // The dilated convolution and the input mixer both get this width, so their outputs match: 16
  // channels give 32 when gated, 16 otherwise.
  const std::int32_t conv_out = a.gated ? 2 * a.channels : a.channels;
  a.rechannel = make_stage(a.input_size, a.channels, 1, 1, false);
  // One layer per dilation, in file order; a repeated dilation makes a further layer with weights
  // of its own.
  for (std::int32_t d : a.dilations) {
    WaveNetLayer layer;
    layer.conv = make_stage(a.channels, conv_out, a.kernel_size, d, true);
    layer.input_mixer = make_stage(a.condition_size, conv_out, 1, 1, false);
    layer.mixer_1x1 = make_stage(a.channels, a.channels, 1, 1, true);
    layer.activation = a.activation;
    layer.gated = a.gated;
    layer.channels = a.channels;
    layer.conv_out = conv_out;
    a.layers.push_back(std::move(layer));
  }
  a.head_rechannel = make_stage(a.channels, a.head_size, 1, 1, a.head_bias);
  return a;
}

Result<std::vector<HeadLayer>> read_head(const Json& head, std::int32_t last_head_size) {
  if (!head.is_object()) return engine_error("head: not an object");
  OSK_TRY(std::int32_t in_channels, required_int(head, "in_channels"));
  OSK_TRY(std::int32_t channels, required_int(head, "channels"));
  OSK_TRY(std::int32_t num_layers, required_int(head, "num_layers"));
  OSK_TRY(std::int32_t out_channels, required_int(head, "out_channels"));
  OSK_TRY(ActivationKind activation, activation_or_tanh(head));
  if (num_layers < 1 || in_channels < 1 || channels < 1 || out_channels < 1) {
    return engine_error("head: a size below 1");
  }
  if (in_channels != last_head_size) return engine_error("head: in_channels differs from the last head size");
  std::vector<HeadLayer> layers;
  for (std::int32_t k = 0; k < num_layers; ++k) {
    HeadLayer layer;
    layer.activation = activation;
    // With in 8, channels 16, out 1 and three layers the chain is 8 to 16, 16 to 16, 16 to 1. A
    // single layer is both first and last and goes straight from in to out, leaving channels
    // unused.
    layer.conv = make_stage(k == 0 ? in_channels : channels, k == num_layers - 1 ? out_channels : channels,
                            1, 1, true);
    layers.push_back(std::move(layer));
  }
  return layers;
}

// Needs the finished stage shapes, head included. The count is compared with the list before
// anything is allocated, so the memory taken for weights is bounded by what the file really holds.
Status read_weights(const Json& weights, WaveNetModel& model) {
  if (!weights.is_array()) return engine_error("weights: not an array");
  std::uint64_t needed = 0;
  bool overflow = false;
  for_each_stage(model, [&](const ConvStage& s) {
    const auto n = stage_weight_count(s);
    // The walk cannot stop early, so the flag remembers an overflow while later stages are still
    // visited.
    if (!n || __builtin_add_overflow(needed, *n, &needed)) overflow = true;
  });
  const std::uint64_t given = weights.size();
  if (overflow || given < needed) {
    return engine_error("weights: " + std::to_string(given) + " given, the layout needs " +
                        (overflow ? std::string("more") : std::to_string(needed)));
  }
  // One extra number is allowed: a layout needing 400 accepts 400 or 401 and refuses 402. Since
  // given is at least needed here, the + 1 cannot wrap.
  if (given > needed + 1) {
    return engine_error("weights: " + std::to_string(given) + " given, the layout needs " +
                        std::to_string(needed) + " and one head scale at most");
  }
  // Checks the whole list up front, the optional last number included, so the conversions below
  // meet numbers only.
  for (const Json& w : weights) {
    if (!w.is_number()) return engine_error("weights: an element is not a number");
  }
  auto cursor = weights.begin();
  // The cursor is captured by reference, so one call continues where the previous one stopped.
  auto take = [&](Samples& into, std::uint64_t count) {
    into.resize(count);
    for (float& f : into) f = to_float((cursor++)->get<double>());
  };
  // Weights come before the bias within a stage, and the two sizes must add up to
  // stage_weight_count; otherwise the cursor would drift or run past the end. The list is copied
  // straight through because it already has the order that ConvStage::w indexes, with the kernel
  // tap changing fastest.
  for_each_stage(model, [&](ConvStage& s) {
    take(s.weights, static_cast<std::uint64_t>(s.out_channels) * s.in_channels * s.kernel_size);
    if (s.has_bias) take(s.bias, static_cast<std::uint64_t>(s.out_channels));
  });
  // A number left over replaces the head_scale read from the config; without one, the config's
  // value or the default of 1 stays.
  if (cursor != weights.end()) model.head_scale = to_float(cursor->get<double>());
  return {};
}

// Declared ahead because wavenet_model_from_text calls it before its definition in the second
// unnamed namespace.
Result<WaveNetModel> model_from_tree(const Json& root);

}  // namespace

Result<ActivationKind> parse_activation(std::string_view name) {
  for (const auto& [text, kind] : kActivationNames) {
    if (text == name) return kind;
  }
  return engine_error("activation: unknown name \"" + std::string(name) + "\"");
}

void wipe_json_weights(Json& model_file) {
  if (!model_file.is_object()) return;
  auto it = model_file.find("weights");
  if (it == model_file.end() || !it->is_array()) return;
  for (Json& w : *it) {
    if (w.is_number()) w = 0.0;
  }
}

Result<WaveNetModel> wavenet_model_from_text(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return engine_error(parsed.error().message);
  auto model = model_from_tree(*parsed);
  // Runs whether or not the model was built, so there must be no early return between the two
  // calls. It must also follow the build, which reads the numbers it zeroes.
  wipe_json_weights(*parsed);
  return model;
}

namespace {

Result<WaveNetModel> model_from_tree(const Json& root) {
  if (!root.is_object()) return engine_error("top level: not an object");

  std::string architecture;
  if (const Json* v = find_key(root, "architecture")) {
    if (!v->is_string()) return engine_error("architecture: not a text");
    architecture = v->get<std::string>();
  }
  if (architecture != "WaveNet") return engine_error("architecture \"" + architecture + "\" is not \"WaveNet\"");

  WaveNetModel model;
  // A null sample rate counts as absent and leaves the field unset, whereas a null head_scale
  // below is an error.
  if (const Json* v = find_key(root, "sample_rate"); v && !v->is_null()) {
    OSK_TRY(double rate, to_number(*v, "sample_rate"));
    const double rounded = std::round(rate);  // halves away from zero
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
          rounded <= std::numeric_limits<std::int32_t>::max())) {
      return engine_error("sample_rate: out of range");
    }
    model.sample_rate = static_cast<std::int32_t>(rounded);
  }

  const Json* config = find_key(root, "config");
  if (!config) return engine_error("config: missing");
  if (!config->is_object()) return engine_error("config: not an object");
  if (const Json* v = find_key(*config, "head_scale")) {
    OSK_TRY(double scale, to_number(*v, "head_scale"));
    model.head_scale = to_float(scale);
  }
  const Json* layers = find_key(*config, "layers");
  if (!layers) return engine_error("layers: missing");
  if (!layers->is_array() || layers->empty()) return engine_error("layers: not a non-empty array");
  for (const Json& element : *layers) {
    OSK_TRY(WaveNetLayerArray array, read_layer_array(element));
    if (model.layer_arrays.empty()) {
      if (array.input_size != 1) return engine_error("layers: the first input_size is not 1");
    } else {
      const WaveNetLayerArray& prev = model.layer_arrays.back();
      // An array takes the previous array's channels as input, and its own channels must equal the
      // previous head size. After one with 16 channels and head size 8, the next needs input_size
      // 16 and channels 8.
      if (array.input_size != prev.channels) return engine_error("layers: input_size differs from the previous channels");
      if (array.channels != prev.head_size) return engine_error("layers: channels differ from the previous head_size");
    }
    // Comes after the last use of prev, since growing the vector may move the elements it refers
    // to.
    model.layer_arrays.push_back(std::move(array));
  }

  const Json* head = find_key(*config, "head");
  if (!head) return engine_error("head: missing");
  if (!head->is_null()) {
    OSK_TRY(model.head, read_head(*head, model.layer_arrays.back().head_size));
  }

  // Arrays in series share one sample, hence the - 1: two fields of 2047 give 1 + 2046 + 2046 =
  // 4093. Arrays that pass their own limit can still exceed it together, so both sums are tested
  // again before the narrowing below.
  std::int64_t field = 1;
  std::uint64_t history = 0;
  for (const auto& array : model.layer_arrays) {
    field += array.receptive_field - 1;
    history += array.history_values;
  }
  if (field > kMaxReceptiveField) {
    return engine_error("receptive field of " + std::to_string(field) + " samples beyond the limit of " +
                        std::to_string(kMaxReceptiveField));
  }
  if (history > kMaxHistoryValues) {
    return engine_error("layer histories beyond the limit of " + std::to_string(kMaxHistoryValues) +
                        " values");
  }
  model.receptive_field = static_cast<std::int32_t>(field);

  const Json* weights = find_key(root, "weights");
  if (!weights) return engine_error("weights: missing");
  OSK_TRY_STATUS(read_weights(*weights, model));
  return model;
}

}  // namespace

Result<WaveNetModel> load_nam_model(const std::filesystem::path& path) {
  // A folder opens as a stream too, and its end lies at 2^63 - 1: only a regular file is read.
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing
  // path ends in the same error.
  if (!std::filesystem::is_regular_file(path, ec)) return engine_error("cannot open " + path.string());
  std::ifstream in(path, std::ios::binary);
  if (!in) return engine_error("cannot open " + path.string());
  // Read in one piece, into memory that is wiped on release (the text holds the weights).
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || !in) return engine_error("cannot read " + path.string());
  // Sized once and never grown, so no earlier copy of the text is left behind by a reallocation.
  std::vector<char, WipingAllocator<char>> text(static_cast<std::size_t>(size));
  in.read(text.data(), size);
  // A file that became shorter after it was measured is refused rather than parsed with trailing
  // zero bytes.
  if (in.gcount() != size) return engine_error("cannot read " + path.string());
  return wavenet_model_from_text(std::string_view(text.data(), text.size()));
}

}  // namespace oskelo::engine
