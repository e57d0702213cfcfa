// Model-file records: the rules shared by every record, each record's fields, and every
// refusal with its exact diagnostic.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "nam/nam_records.h"

namespace oskelo::nam {
namespace {

// One row holds a whole model-file text and the exact message it must be refused with. The text is
// a std::string because the too_deep row is built at start-up. The name becomes part of the test's
// name, so it must be unique among the rows and use only letters, digits and underscores.
struct FileRefusal {
  const char* name;
  std::string text;
  std::string message;
};

// Parameters print as their names in test listings.
void PrintTo(const FileRefusal& c, std::ostream* os) { *os << c.name; }

const std::string kConfig = R"("config": {"layers": []})";

// Byte positions count from 1: the not_json text is 17 bytes long and fails at byte 18, just past
// its end, while trailing_text fails at byte 43, where the second object opens. With both required
// fields missing, architecture is the one named. A fault inside metadata is reported under
// NamMetadata, but a null metadata under NamFile, which owns the field. A record may also be an
// array of values by position, hence the limit of 5 values.
const FileRefusal kFileRefusals[] = {
    {"not_json", R"({"architecture": )", "NamFile: malformed JSON at byte 18"},
    {"trailing_text", R"({"architecture": "WaveNet", "config": {}} {})", "NamFile: malformed JSON at byte 43"},
    {"comment", "// x\n{}", "NamFile: malformed JSON at byte 1"},
    {"repeated_key", R"({"architecture": "WaveNet", "config": {}, "config": {}})", "NamFile: repeated key \"config\""},
    {"repeated_nested_key", R"({"architecture": "WaveNet", "config": {"a": 1, "a": 2}})", "NamFile: repeated key \"a\""},
    {"too_deep", std::string(300, '[') + std::string(300, ']'), "NamFile: nesting deeper than 256 levels"},
    {"number", "5", "NamFile: expected an object or an array"},
    {"missing_both_required", R"({"weights": []})", "NamFile: missing required field \"architecture\""},
    {"missing_config", R"({"architecture": "WaveNet"})", "NamFile: missing required field \"config\""},
    {"architecture_number", R"({"architecture": 1, "config": {}})", "NamFile: field \"architecture\" must be a text"},
    {"architecture_null", R"({"architecture": null, "config": {}})", "NamFile: field \"architecture\" must not be null"},
    {"metadata_null", R"({"architecture": "WaveNet", "metadata": null, "config": {}})",
     "NamFile: field \"metadata\" must not be null"},
    {"metadata_text", R"({"architecture": "WaveNet", "metadata": "m", "config": {}})",
     "NamMetadata: expected an object or an array"},
    {"loudness_text", R"({"architecture": "WaveNet", "metadata": {"loudness": "loud"}, "config": {}})",
     "NamMetadata: field \"loudness\" must be a number"},
    {"weights_null", R"({"architecture": "WaveNet", "weights": null, "config": {}})",
     "NamFile: field \"weights\" must not be null"},
    {"weights_with_text", R"({"architecture": "WaveNet", "weights": [1, "2"], "config": {}})",
     "NamFile: field \"weights\" must be a list of numbers"},
    {"weights_with_boolean", R"({"architecture": "WaveNet", "weights": [true], "config": {}})",
     "NamFile: field \"weights\" must be a list of numbers"},
    {"sample_rate_text", R"({"architecture": "WaveNet", "sample_rate": "48000", "config": {}})",
     "NamFile: field \"sample_rate\" must be a number"},
    {"array_too_long", R"(["WaveNet", {}, 48000, {}, [], 1])", "NamFile: more than 5 values"},
    {"array_without_config", R"(["WaveNet"])", "NamFile: missing required field \"config\""},
};

class FileRefused : public ::testing::TestWithParam<FileRefusal> {};

// The ASSERT ends the case if the text is read after all, since there is then no error to take a
// message from. The whole message is compared, so a change of wording in the reader needs the same
// change in the table.
TEST_P(FileRefused, WithItsMessage) {
  auto r = read_nam_file(GetParam().text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, GetParam().message);
}

// The lambda names each case by its row, so a failure shows as
// Files/FileRefused.WithItsMessage/not_json instead of an index.
INSTANTIATE_TEST_SUITE_P(Files, FileRefused, ::testing::ValuesIn(kFileRefusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The config must be valid JSON, since it is parsed before the record reader sees it; syntax
// errors belong in kFileRefusals.
struct ConfigRefusal {
  const char* name;
  const char* config;
  std::string message;
};

// Parameters print as their names in test listings.
void PrintTo(const ConfigRefusal& c, std::ostream* os) { *os << c.name; }

// layers_configs is a second name for layers, so giving both counts as a repeat. Unsigned fields
// go by notation as well as value: 16.0 and 1e2 are whole numbers and still refused. In
// kernel_sizes_text the layer is given by position, and the text "3" stands eighth, the place of
// kernel_sizes. The message names the innermost record at fault, such as OneByOneConfig for a bad
// layer1x1. Of several missing fields the first declared is reported, so a layer with only
// condition_size complains of input_size, not of channels.
const ConfigRefusal kConfigRefusals[] = {
    {"layers_and_alias", R"({"layers": [], "layers_configs": []})", "NamConfig: repeated key \"layers_configs\""},
    {"layers_object", R"({"layers": {}})", "NamConfig: field \"layers\" must be a list of LayersConfig"},
    {"layers_null", R"({"layers": null})", "NamConfig: field \"layers\" must not be null"},
    {"head_scale_boolean", R"({"head_scale": true})", "NamConfig: field \"head_scale\" must be a number"},
    {"channels_fraction", R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 16.0, "dilations": []}]})",
     "LayersConfig: field \"channels\" must be an unsigned integer"},
    {"channels_negative", R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": -1, "dilations": []}]})",
     "LayersConfig: field \"channels\" must be an unsigned integer"},
    {"channels_exponent", R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 1e2, "dilations": []}]})",
     "LayersConfig: field \"channels\" must be an unsigned integer"},
    {"channels_null", R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": null, "dilations": []}]})",
     "LayersConfig: field \"channels\" must not be null"},
    {"required_in_declared_order", R"({"layers": [{"condition_size": 1}]})",
     "LayersConfig: missing required field \"input_size\""},
    {"dilations_missing", R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2}]})",
     "LayersConfig: missing required field \"dilations\""},
    {"dilation_fraction", R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "dilations": [1, 2.5]}]})",
     "LayersConfig: field \"dilations\" must be a list of unsigned integers"},
    {"kernel_sizes_text", R"({"layers": [[1, 1, 2, null, null, null, null, "3", []]]})",
     "LayersConfig: field \"kernel_sizes\" must be a list of unsigned integers"},
    {"gated_number", R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "dilations": [], "gated": 1}]})",
     "LayersConfig: field \"gated\" must be a boolean"},
    {"layer_array_too_long", R"({"layers": [[1,1,2,null,null,null,null,null,[],"Tanh",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]]})",
     "LayersConfig: more than 26 values"},
    {"layer_not_record", R"({"layers": [3]})", "LayersConfig: expected an object or an array"},
    {"one_by_one_without_active",
     R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "dilations": [], "layer1x1": {"groups": 2}}]})",
     "OneByOneConfig: missing required field \"active\""},
    {"one_by_one_groups_null",
     R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "dilations": [], "layer1x1": {"active": true, "groups": null}}]})",
     "OneByOneConfig: field \"groups\" must not be null"},
    {"head_one_by_one_without_active",
     R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "dilations": [], "head1x1": {"out_channels": 2}}]})",
     "HeadOneByOneConfig: missing required field \"active\""},
    {"layer_array_head_without_bias",
     R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "dilations": [], "head": {"out_channels": 1, "kernel_size": 1}}]})",
     "LayerArrayHeadConfig: missing required field \"bias\""},
    {"layer_array_head_bias_number",
     R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "dilations": [], "head": [1, 1, 0]}]})",
     "LayerArrayHeadConfig: field \"bias\" must be a boolean"},
    {"head_without_activation", R"({"head": {"in_channels": 1, "channels": 2, "num_layers": 1, "out_channels": 1}})",
     "HeadConfig: missing required field \"activation\""},
    {"head_activation_object",
     R"({"head": {"in_channels": 1, "channels": 2, "activation": {}, "num_layers": 1, "out_channels": 1}})",
     "HeadConfig: field \"activation\" must be a text"},
    {"head_in_order", R"({"head": {}})", "HeadConfig: missing required field \"in_channels\""},
};

class ConfigRefused : public ::testing::TestWithParam<ConfigRefusal> {};

// Faults in a layer, the head or a record inside a layer must all come back as the error of the
// one outer call, with the inner record's name kept.
TEST_P(ConfigRefused, WithItsMessage) {
  auto r = nam_config_from_value(Json::parse(GetParam().config));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Configs, ConfigRefused, ::testing::ValuesIn(kConfigRefusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(NamFileRecord, DefaultsAndOptionalFields) {
  // Blanks around the object and an unknown key with nested content are accepted. Only the two
  // required fields are given, so the others must show their absent state.
  auto bare = read_nam_file(R"( {"architecture": "WaveNet", "config": null, "other": [1, {"x": 2}]} )");
  ASSERT_TRUE(bare.ok()) << bare.error().message;
  EXPECT_EQ(bare->architecture, "WaveNet");
  EXPECT_FALSE(bare->metadata.loudness.has_value());
  EXPECT_FALSE(bare->sample_rate.has_value());
  EXPECT_TRUE(bare->config.is_null());  // a required JSON value keeps null
  EXPECT_TRUE(bare->weights.empty());

  auto full = read_nam_file(
      R"({"architecture": "SlimmableContainer", "sample_rate": 48000.0, "metadata": {"loudness": -20, "name": "x"},
          "config": {"submodels": []}, "weights": [1, 0.1, 1e40]})");
  ASSERT_TRUE(full.ok()) << full.error().message;
  // The rate written as 48000.0 and the loudness written as -20 both read; these number fields
  // take either notation, unlike the unsigned fields of the config.
  EXPECT_EQ(full->sample_rate, 48000.0);
  EXPECT_EQ(full->metadata.loudness, -20.0);
  EXPECT_EQ(full->config, Json::parse(R"({"submodels": []})"));
  ASSERT_EQ(full->weights.size(), 3u);
  EXPECT_EQ(full->weights[1], 0.1f);
  // 1e40 lies beyond float's largest value, about 3.4e38, and becomes infinity; the file is not
  // refused for it.
  EXPECT_TRUE(std::isinf(full->weights[2]));

  // A null sample_rate counts as absent, whereas null metadata or null weights are refused in
  // kFileRefusals.
  auto null_rate = read_nam_file(R"({"architecture": "WaveNet", "sample_rate": null, "config": {}})");
  ASSERT_TRUE(null_rate.ok());
  EXPECT_FALSE(null_rate->sample_rate.has_value());

  // By position the order is architecture, metadata, sample_rate, config, weights. The metadata is
  // itself given by position, with loudness first, and the weights can be left off because they
  // are optional and come last.
  auto as_array = read_nam_file(R"(["WaveNet", [-3.5], 44100, {}])");
  ASSERT_TRUE(as_array.ok()) << as_array.error().message;
  EXPECT_EQ(as_array->metadata.loudness, -3.5);
  EXPECT_EQ(as_array->sample_rate, 44100.0);
  EXPECT_TRUE(as_array->weights.empty());
}

// This entry point starts from a parsed value instead of text and must give the same fields and
// the same messages, so one success and one refusal are checked.
TEST(NamFileRecord, FromValueFollowsTheSameRules) {
  auto r = nam_file_from_value(Json::parse(R"({"architecture": "WaveNet", "config": {}, "weights": [2]})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->weights, FloatList{2.0f});
  EXPECT_EQ(nam_file_from_value(Json::parse(R"({"config": {}})")).error().message,
            "NamFile: missing required field \"architecture\"");
}

// One config brings together the layers_configs name, unknown keys, nested records given as
// objects and as an array, and options that are absent or null, to show what each of them reads
// as.
TEST(NamConfigRecord, LayerArraysWithTheirDefaults) {
  auto r = nam_config_from_value(Json::parse(R"({
      "layers_configs": [
        {"input_size": 1, "condition_size": 1, "channels": 16, "dilations": [1, 2], "head_size": 8,
         "layer1x1": {"active": true}, "head1x1": {"active": false, "out_channels": 4}, "gating_mode": null,
         "unknown": {"deep": [1, 2]}},
        {"input_size": 16, "condition_size": 1, "channels": 8, "dilations": [], "activation": null,
         "activation_pre_film": {"active": true}, "head": [1, 3, true], "kernel_sizes": [3, 5]}],
      "head": {"in_channels": 1, "channels": 2, "activation": "ReLU", "num_layers": 2, "out_channels": 1},
      "head_scale": 0.02})"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->layers.size(), 2u);
  const LayersConfig& a = r->layers[0];
  EXPECT_EQ(a.channels, 16u);
  EXPECT_EQ(a.head_size, 8u);
  // The first layer leaves activation out and gets the default; the null in the second layer
  // counts as a given value and replaces that default.
  EXPECT_EQ(a.activation, Json("Tanh"));
  ASSERT_TRUE(a.layer1x1.has_value());
  EXPECT_TRUE(a.layer1x1->active);
  EXPECT_EQ(a.layer1x1->groups, 1u);
  // An inactive head1x1 is still recorded with its fields, so the presence of the record does not
  // mean it is switched on; active has to be read as well.
  ASSERT_TRUE(a.head1x1.has_value());
  EXPECT_EQ(a.head1x1->out_channels, 4u);
  EXPECT_EQ(a.head1x1->groups, 1u);
  EXPECT_FALSE(a.gating_mode.has_value());  // an optional JSON value: null is none
  EXPECT_FALSE(a.gated.has_value());
  const LayersConfig& b = r->layers[1];
  EXPECT_TRUE(b.activation.is_null());  // given as null: kept
  ASSERT_TRUE(b.activation_pre_film.has_value());
  ASSERT_TRUE(b.head.has_value());
  // The array [1, 3, true] is taken as out_channels, kernel_size and bias.
  EXPECT_EQ(b.head->kernel_size, 3u);
  EXPECT_TRUE(b.head->bias);
  // Two kernel sizes beside an empty dilations list still read: this step does not compare the
  // lengths of a layer's lists.
  EXPECT_EQ(b.kernel_sizes, (std::vector<std::uint64_t>{3, 5}));
  ASSERT_TRUE(r->head.has_value());
  EXPECT_EQ(r->head->activation, "ReLU");
  EXPECT_EQ(r->head_scale, 0.02f);

  // No field of the config is required, so an empty object reads as no layers and no head.
  auto empty = nam_config_from_value(Json::object());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->layers.empty());
  EXPECT_FALSE(empty->head.has_value());
  // Null is taken as absent for head and head_scale, while null layers are refused in
  // kConfigRefusals.
  auto null_head = nam_config_from_value(Json::parse(R"({"head": null, "head_scale": null})"));
  ASSERT_TRUE(null_head.ok());
  EXPECT_FALSE(null_head->head.has_value());
}

// Whole numbers and fractions may be mixed. One entry that is not a number refuses the entire
// list, and so does a value that is not a list.
TEST(F32List, NumbersOnly) {
  EXPECT_EQ(*read_f32_list(Json::parse("[1, 2.5, -3]")), (FloatList{1.0f, 2.5f, -3.0f}));
  EXPECT_FALSE(read_f32_list(Json::parse("[1, null]")).ok());
  EXPECT_FALSE(read_f32_list(Json::parse("{}")).ok());
}

TEST(NamFileRecord, TheRealModelFilesRead) {
  for (const char* name : {"wavenet.nam", "wavenet_a1_standard.nam", "lstm.nam"}) {
    std::ifstream in(std::string(OSKELO_NAM_TESTDATA) + "/" + name, std::ios::binary);
    // The file is opened in binary so that its bytes reach the reader unchanged. If it cannot be
    // opened the text is empty, which is not JSON, so the assertion below fails and names the
    // file.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto file = read_nam_file(text);
    ASSERT_TRUE(file.ok()) << name << ": " << file.error().message;
    // The config stays a plain JSON value until the architecture is known; only a WaveNet config
    // goes on to nam_config_from_value.
    if (file->architecture == "WaveNet") {
      auto config = nam_config_from_value(file->config);
      ASSERT_TRUE(config.ok()) << name << ": " << config.error().message;
      EXPECT_EQ(config->layers.size(), 2u);
    } else {
      EXPECT_EQ(file->architecture, "LSTM");
    }
  }
}

}  // namespace
}  // namespace oskelo::nam
