// Table-driven readers of the model-file records: one field table per record, one walk that
// applies the rules shared by all of them.
#include "nam/nam_records.h"

#include <array>
#include <limits>
#include <span>
#include <utility>

#include "base/strict_json.h"
#include "engine/wavenet_model.h"

namespace oskelo::nam {
namespace {

// Where a value is read: names for the failure text.
struct Ctx {
  const char* record;
  const char* key;

  Error must_be(const char* what) const {
    return Error(std::string(record) + ": field \"" + key + "\" must be " + what);
  }
};

enum class Rule { required, defaulted, optional };

template <class R>
struct Field {
  const char* key;
  const char* alias;  // a second key for the same field, or null
  Rule rule;
  bool json_value;  // of kind JSON value: null is a value to keep (unless optional)
  Status (*read)(const Json& value, R& into, const Ctx& ctx);
};

template <class R>
struct RecordTable {
  const char* name;
  std::span<const Field<R>> fields;
};

Result<std::uint64_t> read_u64(const Json& v, const Ctx& c) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Values built in code rather than parsed carry non-negative integers as signed ones.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return c.must_be("an unsigned integer");
}

float nearest_float(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

Result<double> read_f64(const Json& v, const Ctx& c) {
  if (!v.is_number()) return c.must_be("a number");
  return v.get<double>();
}

Result<float> read_f32(const Json& v, const Ctx& c) {
  if (!v.is_number()) return c.must_be("a number");
  return nearest_float(v.get<double>());
}

Result<std::string> read_text(const Json& v, const Ctx& c) {
  if (!v.is_string()) return c.must_be("a text");
  return v.get<std::string>();
}

Result<bool> read_bool(const Json& v, const Ctx& c) {
  if (!v.is_boolean()) return c.must_be("a boolean");
  return v.get<bool>();
}

Result<std::vector<std::uint64_t>> read_u64_list(const Json& v, const Ctx& c) {
  if (!v.is_array()) return c.must_be("a list of unsigned integers");
  std::vector<std::uint64_t> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    auto n = read_u64(e, c);
    if (!n) return c.must_be("a list of unsigned integers");
    out.push_back(*n);
  }
  return out;
}

template <class R>
Result<R> read_record(const Json& v, const RecordTable<R>& table) {
  const std::string name = table.name;
  if (!v.is_object() && !v.is_array()) return Error(name + ": expected an object or an array");
  R record{};
  std::array<bool, 32> seen{};
  auto apply = [&](std::size_t i, const Json& value) -> Status {
    const Field<R>& f = table.fields[i];
    seen[i] = true;
    if (value.is_null()) {
      if (f.rule == Rule::optional) return {};
      if (!f.json_value) return Error(name + ": field \"" + f.key + "\" must not be null");
    }
    return f.read(value, record, Ctx{table.name, f.key});
  };
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::size_t i = 0;
      while (i < table.fields.size() && it.key() != table.fields[i].key &&
             !(table.fields[i].alias && it.key() == table.fields[i].alias)) {
        ++i;
      }
      if (i == table.fields.size()) continue;  // not declared: skipped
      if (seen[i]) return Error(name + ": repeated key \"" + it.key() + "\"");
      OSK_TRY_STATUS(apply(i, it.value()));
    }
  } else {
    if (v.size() > table.fields.size()) {
      return Error(name + ": more than " + std::to_string(table.fields.size()) + " values");
    }
    for (std::size_t i = 0; i < v.size(); ++i) OSK_TRY_STATUS(apply(i, v[i]));
  }
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    if (!seen[i] && table.fields[i].rule == Rule::required) {
      return Error(name + ": missing required field \"" + table.fields[i].key + "\"");
    }
  }
  return record;
}

// Field readers that store into a member, by value kind.
#define OSK_FIELD(Rec, member, reader)                                   \
  [](const Json& v, Rec& r, const Ctx& c) -> Status {                   \
    OSK_TRY(r.member, reader(v, c));                                     \
    return {};                                                           \
  }
#define OSK_JSON_FIELD(Rec, member) \
  [](const Json& v, Rec& r, const Ctx&) -> Status { r.member = v; return {}; }

constexpr const char* kNoAlias = nullptr;

const Field<NamMetadata> kMetadataFields[] = {
    {"loudness", kNoAlias, Rule::optional, false, OSK_FIELD(NamMetadata, loudness, read_f64)},
};
constexpr RecordTable<NamMetadata> kMetadata{"NamMetadata", kMetadataFields};

const Field<LayerArrayHeadConfig> kLayerArrayHeadFields[] = {
    {"out_channels", kNoAlias, Rule::required, false, OSK_FIELD(LayerArrayHeadConfig, out_channels, read_u64)},
    {"kernel_size", kNoAlias, Rule::required, false, OSK_FIELD(LayerArrayHeadConfig, kernel_size, read_u64)},
    {"bias", kNoAlias, Rule::required, false, OSK_FIELD(LayerArrayHeadConfig, bias, read_bool)},
};
constexpr RecordTable<LayerArrayHeadConfig> kLayerArrayHead{"LayerArrayHeadConfig", kLayerArrayHeadFields};

const Field<HeadConfig> kHeadFields[] = {
    {"in_channels", kNoAlias, Rule::required, false, OSK_FIELD(HeadConfig, in_channels, read_u64)},
    {"channels", kNoAlias, Rule::required, false, OSK_FIELD(HeadConfig, channels, read_u64)},
    {"activation", kNoAlias, Rule::required, false, OSK_FIELD(HeadConfig, activation, read_text)},
    {"num_layers", kNoAlias, Rule::required, false, OSK_FIELD(HeadConfig, num_layers, read_u64)},
    {"out_channels", kNoAlias, Rule::required, false, OSK_FIELD(HeadConfig, out_channels, read_u64)},
};
constexpr RecordTable<HeadConfig> kHead{"HeadConfig", kHeadFields};

const Field<OneByOneConfig> kOneByOneFields[] = {
    {"active", kNoAlias, Rule::required, false, OSK_FIELD(OneByOneConfig, active, read_bool)},
    {"groups", kNoAlias, Rule::defaulted, false, OSK_FIELD(OneByOneConfig, groups, read_u64)},
};
constexpr RecordTable<OneByOneConfig> kOneByOne{"OneByOneConfig", kOneByOneFields};

const Field<HeadOneByOneConfig> kHeadOneByOneFields[] = {
    {"active", kNoAlias, Rule::required, false, OSK_FIELD(HeadOneByOneConfig, active, read_bool)},
    {"out_channels", kNoAlias, Rule::optional, false, OSK_FIELD(HeadOneByOneConfig, out_channels, read_u64)},
    {"groups", kNoAlias, Rule::defaulted, false, OSK_FIELD(HeadOneByOneConfig, groups, read_u64)},
};
constexpr RecordTable<HeadOneByOneConfig> kHeadOneByOne{"HeadOneByOneConfig", kHeadOneByOneFields};

Result<LayerArrayHeadConfig> read_layer_array_head(const Json& v, const Ctx&) { return read_record(v, kLayerArrayHead); }
Result<OneByOneConfig> read_one_by_one(const Json& v, const Ctx&) { return read_record(v, kOneByOne); }
Result<HeadOneByOneConfig> read_head_one_by_one(const Json& v, const Ctx&) { return read_record(v, kHeadOneByOne); }
Result<HeadConfig> read_head(const Json& v, const Ctx&) { return read_record(v, kHead); }
Result<NamMetadata> read_metadata(const Json& v, const Ctx&) { return read_record(v, kMetadata); }
Result<FloatList> read_weights(const Json& v, const Ctx& c) {
  auto list = read_f32_list(v);
  if (!list) return c.must_be("a list of numbers");
  return list;
}

const Field<LayersConfig> kLayersFields[] = {
    {"input_size", kNoAlias, Rule::required, false, OSK_FIELD(LayersConfig, input_size, read_u64)},
    {"condition_size", kNoAlias, Rule::required, false, OSK_FIELD(LayersConfig, condition_size, read_u64)},
    {"channels", kNoAlias, Rule::required, false, OSK_FIELD(LayersConfig, channels, read_u64)},
    {"bottleneck", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, bottleneck, read_u64)},
    {"head_size", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, head_size, read_u64)},
    {"head", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, head, read_layer_array_head)},
    {"kernel_size", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, kernel_size, read_u64)},
    {"kernel_sizes", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, kernel_sizes, read_u64_list)},
    {"dilations", kNoAlias, Rule::required, false, OSK_FIELD(LayersConfig, dilations, read_u64_list)},
    {"activation", kNoAlias, Rule::defaulted, true, OSK_JSON_FIELD(LayersConfig, activation)},
    {"gating_mode", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, gating_mode)},
    {"secondary_activation", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, secondary_activation)},
    {"gated", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, gated, read_bool)},
    {"head_bias", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, head_bias, read_bool)},
    {"layer1x1", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, layer1x1, read_one_by_one)},
    {"head1x1", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, head1x1, read_head_one_by_one)},
    {"groups_input", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, groups_input, read_u64)},
    {"groups_input_mixin", kNoAlias, Rule::optional, false, OSK_FIELD(LayersConfig, groups_input_mixin, read_u64)},
    {"conv_pre_film", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, conv_pre_film)},
    {"conv_post_film", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, conv_post_film)},
    {"input_mixin_pre_film", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, input_mixin_pre_film)},
    {"input_mixin_post_film", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, input_mixin_post_film)},
    {"activation_pre_film", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, activation_pre_film)},
    {"activation_post_film", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, activation_post_film)},
    {"layer1x1_post_film", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, layer1x1_post_film)},
    {"head1x1_post_film", kNoAlias, Rule::optional, true, OSK_JSON_FIELD(LayersConfig, head1x1_post_film)},
};
constexpr RecordTable<LayersConfig> kLayers{"LayersConfig", kLayersFields};
static_assert(std::size(kLayersFields) == 26);

Result<std::vector<LayersConfig>> read_layers_list(const Json& v, const Ctx& c) {
  if (!v.is_array()) return c.must_be("a list of LayersConfig");
  std::vector<LayersConfig> out;
  for (const Json& e : v) {
    OSK_TRY(LayersConfig layer, read_record(e, kLayers));
    out.push_back(std::move(layer));
  }
  return out;
}

const Field<NamConfig> kConfigFields[] = {
    {"layers", "layers_configs", Rule::defaulted, false, OSK_FIELD(NamConfig, layers, read_layers_list)},
    {"head", kNoAlias, Rule::optional, false, OSK_FIELD(NamConfig, head, read_head)},
    {"head_scale", kNoAlias, Rule::optional, false, OSK_FIELD(NamConfig, head_scale, read_f32)},
};
constexpr RecordTable<NamConfig> kConfig{"NamConfig", kConfigFields};

const Field<NamFile> kFileFields[] = {
    {"architecture", kNoAlias, Rule::required, false, OSK_FIELD(NamFile, architecture, read_text)},
    {"metadata", kNoAlias, Rule::defaulted, false, OSK_FIELD(NamFile, metadata, read_metadata)},
    {"sample_rate", kNoAlias, Rule::optional, false, OSK_FIELD(NamFile, sample_rate, read_f64)},
    {"config", kNoAlias, Rule::required, true, OSK_JSON_FIELD(NamFile, config)},
    {"weights", kNoAlias, Rule::defaulted, false, OSK_FIELD(NamFile, weights, read_weights)},
};
constexpr RecordTable<NamFile> kFile{"NamFile", kFileFields};

#undef OSK_FIELD
#undef OSK_JSON_FIELD

}  // namespace

Result<NamFile> read_nam_file(std::string_view bytes) {
  auto parsed = parse_json_strict(bytes);
  if (!parsed) return Error("NamFile: " + parsed.error().message);
  auto file = nam_file_from_value(*parsed);
  engine::wipe_json_weights(*parsed);
  return file;
}

Result<NamFile> nam_file_from_value(const Json& value) { return read_record(value, kFile); }

Result<NamConfig> nam_config_from_value(const Json& value) { return read_record(value, kConfig); }

Result<FloatList> read_f32_list(const Json& value) {
  if (!value.is_array()) return Error("expected a list of numbers");
  FloatList out;
  out.reserve(value.size());
  for (const Json& e : value) {
    if (!e.is_number()) return Error("expected a list of numbers");
    out.push_back(nearest_float(e.get<double>()));
  }
  return out;
}

}  // namespace oskelo::nam
