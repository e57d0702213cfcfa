// The WaveNet model loader: what it accepts, how it lays out the network, and every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "engine/engine_error.h"
#include "engine/wavenet_model.h"
#include "base/json.h"

namespace oskelo::engine {
namespace {

// Weights a layer-array config needs, counted independently of the loader.
long needed_weights(const Json& config) {
  // For base_model the first array needs 3 rechannel weights, 45 for each of its two dilations and
  // 6 for the head, 99 in all; the second needs 6 + 18 + 3 = 27. The sum, 126, is the number
  // quoted by the weight rows of kRefusalDetails, so a change of shape in base_model changes those
  // texts too.
  long n = 0;
  for (const Json& a : config["layers"]) {
    const long c = a["channels"], in = a["input_size"], h = a["head_size"], k = a["kernel_size"];
    // These fallbacks must agree with the loader's own. The second array of base_model leaves
    // head_bias out, and the loader then has to read one bias for it.
    const bool gated = a.value("gated", true), head_bias = a.value("head_bias", true);
    // A gated layer convolves to twice the channels, so its convolution and input mixer grow while
    // the 1x1 mixer stays at c by c.
    const long z = gated ? 2 * c : c;
    n += c * in;
    // Per dilation: the convolution with z * c * k weights and z biases, the input mixer with z
    // weights and no bias (the condition is a single channel), and the 1x1 mixer with c * c
    // weights and c biases. With c = z = k = 3 that is 27 + 3 + 3 + 9 + 3 = 45.
    n += static_cast<long>(a["dilations"].size()) * (z * c * k + z + z + c * c + c);
    n += h * c + (head_bias ? h : 0);
  }
  if (!config["head"].is_null()) {
    const Json& hd = config["head"];
    const long layers = hd["num_layers"], in = hd["in_channels"], c = hd["channels"], out = hd["out_channels"];
    for (long i = 0; i < layers; ++i) {
      // The first stage takes in_channels, the last gives out_channels, and a single stage does
      // both. One channel in, 4 channels, 3 stages and one channel out need 8 + 20 + 5 = 33
      // weights, each stage having its biases.
      const long li = i == 0 ? in : c, lo = i == layers - 1 ? out : c;
      n += lo * li + lo;
    }
  }
  return n;
}

// Works on its own copy of the model, so the caller's weights stay as they were even if the count
// throws. extra moves the number off the exact layout: -1 is one too few, 1 adds the optional head
// scale, and 2 is one too many.
Json with_weights(Json model, long extra = 0) {
  const long n = needed_weights(model["config"]) + extra;
  model["weights"] = Json::array();
  // The values run from 0 to 0.06 in a cycle of seven, so neighbouring weights differ and a test
  // can tell from a value which position it was read from.
  for (long i = 0; i < n; ++i) model["weights"].push_back(0.01 * static_cast<double>(i % 7));
  return model;
}

// The sizes chain as the loader demands: the second input_size equals the first channels (3), and
// the second channels equal the first head_size (2). The second array leaves out activation and
// head_bias, so the defaults are used as well. Dumped without spaces the model is 1024 bytes long,
// and the trailing_text row expects its error at byte 1026, the x after the added space, so an
// edit here can move that number.
Json base_model() {
  Json m = {
      {"version", "0.5.4"},
      {"architecture", "WaveNet"},
      {"sample_rate", 48000},
      {"metadata", {{"name", "test"}}},
      {"config",
       {{"layers",
         {{{"input_size", 1}, {"condition_size", 1}, {"head_size", 2}, {"channels", 3}, {"kernel_size", 3},
           {"dilations", {1, 2}}, {"activation", "Tanh"}, {"gated", false}, {"head_bias", false}},
          {{"input_size", 3}, {"condition_size", 1}, {"head_size", 1}, {"channels", 2}, {"kernel_size", 2},
           {"dilations", {4}}, {"gated", false}}}},
        {"head", nullptr},
        {"head_scale", 0.5}}},
  };
  return with_weights(m);
}

// Turns the model into text first, so that the parser runs in these tests too and not just the
// layout code.
Result<WaveNetModel> load(const Json& j) { return wavenet_model_from_text(j.dump()); }

struct Refusal {
  // Serves as the test case name and as the key into kRefusalDetails, so it must be unique and
  // made of letters, digits and underscores.
  const char* name;
  // Gives raw text because some rows, such as the repeated keys, cannot be expressed as a Json
  // value. Being a function, it builds the text when the case asks for it.
  std::function<std::string()> text;
};

// Parameters print as their names in test listings.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// Applies the change to a fresh base model and, with recount, refits the weights to the changed
// sizes, so that a wrong weight count is not what gets the model refused. Rows pass false where
// the counter would find no value to read, such as an erased channels, or where the count would
// explode: 2^30 gated channels would ask with_weights for more than 2^60 numbers.
std::string mutated(const std::function<void(Json&)>& change, bool recount = true) {
  Json m = base_model();
  change(m);
  if (recount && m.contains("config") && m["config"].is_object() && m["config"].contains("layers")) {
    try {
      // If the count throws, nothing has been assigned yet, so m is still whole and the loader
      // gets to judge it.
      m = with_weights(m);
    } catch (...) {  // a config the counter cannot read keeps its weights
    }
  }
  return m.dump();
}

// Returns a reference into m, so assigning to a field or erasing one changes the model itself. It
// expects the layers to be in place, with i being 0 or 1 for the base model.
Json& layer(Json& m, int i) { return m["config"]["layers"][static_cast<std::size_t>(i)]; }

// Where a row breaks two rules, its expected detail also fixes the order of the checks. Channels
// of 0 in the second array differ from the previous head_size too, yet must be reported as a size
// below 1, so an array's own checks come before those between arrays. The large sizes meet
// different limits: 3e9 does not fit an int, 2^30 fits but doubles to 2^31 when gated, and a
// dilation of 500000000 gives 2 * 500000001 + 1 = 1000000003 samples, which fits 32 bits but not
// the limit of 1048576.
const Refusal kRefusals[] = {
    {"not_json", [] { return std::string("{\"architecture\": \"WaveNet\""); }},
    {"trailing_text", [] { return base_model().dump() + " x"; }},
    {"comment", [] { return "/* c */" + base_model().dump(); }},
    {"repeated_top_key", [] {
       std::string t = base_model().dump();
       // A Json object holds each key once, so the repeat is put into the text, just after the
       // opening brace.
       return t.insert(1, "\"architecture\":\"WaveNet\",");
     }},
    {"repeated_layer_key", [] {
       std::string t = base_model().dump();
       // Only the first array has 3 channels, and dump writes no space after the colon, so this
       // finds that array. If the base model's channels changed, find would give npos and the
       // insert would throw std::out_of_range.
       const auto at = t.find("\"channels\":3");
       return t.insert(at, "\"channels\":3,");
     }},
    {"top_level_array", [] { return std::string("[1,2]"); }},
    {"architecture_case", [] { return mutated([](Json& m) { m["architecture"] = "wavenet"; }); }},
    {"architecture_container", [] { return mutated([](Json& m) { m["architecture"] = "SlimmableContainer"; }); }},
    {"architecture_missing", [] { return mutated([](Json& m) { m.erase("architecture"); }); }},
    {"architecture_number", [] { return mutated([](Json& m) { m["architecture"] = 5; }); }},
    {"sample_rate_text", [] { return mutated([](Json& m) { m["sample_rate"] = "48000"; }); }},
    {"sample_rate_boolean", [] { return mutated([](Json& m) { m["sample_rate"] = true; }); }},
    {"sample_rate_huge", [] { return mutated([](Json& m) { m["sample_rate"] = 1e12; }); }},
    {"config_missing", [] { return mutated([](Json& m) { m.erase("config"); }, false); }},
    {"config_array", [] { return mutated([](Json& m) { m["config"] = Json::array(); }, false); }},
    {"head_scale_null", [] { return mutated([](Json& m) { m["config"]["head_scale"] = nullptr; }); }},
    {"head_scale_boolean", [] { return mutated([](Json& m) { m["config"]["head_scale"] = false; }); }},
    {"layers_missing", [] { return mutated([](Json& m) { m["config"].erase("layers"); }, false); }},
    {"layers_empty", [] { return mutated([](Json& m) { m["config"]["layers"] = Json::array(); }); }},
    {"layers_object", [] { return mutated([](Json& m) { m["config"]["layers"] = Json::object(); }, false); }},
    {"layer_not_object", [] { return mutated([](Json& m) { m["config"]["layers"][1] = 5; }, false); }},
    {"input_size_missing", [] { return mutated([](Json& m) { layer(m, 0).erase("input_size"); }, false); }},
    {"condition_size_missing", [] { return mutated([](Json& m) { layer(m, 0).erase("condition_size"); }); }},
    {"head_size_missing", [] { return mutated([](Json& m) { layer(m, 1).erase("head_size"); }, false); }},
    {"channels_missing", [] { return mutated([](Json& m) { layer(m, 0).erase("channels"); }, false); }},
    {"kernel_size_missing", [] { return mutated([](Json& m) { layer(m, 0).erase("kernel_size"); }, false); }},
    {"dilations_missing", [] { return mutated([](Json& m) { layer(m, 0).erase("dilations"); }, false); }},
    {"channels_text", [] { return mutated([](Json& m) { layer(m, 0)["channels"] = "3"; }, false); }},
    {"channels_null", [] { return mutated([](Json& m) { layer(m, 0)["channels"] = nullptr; }, false); }},
    {"channels_huge", [] { return mutated([](Json& m) { layer(m, 1)["channels"] = 3e9; }, false); }},
    {"dilations_object", [] { return mutated([](Json& m) { layer(m, 0)["dilations"] = Json::object(); }, false); }},
    {"dilations_empty", [] { return mutated([](Json& m) { layer(m, 0)["dilations"] = Json::array(); }); }},
    {"dilation_zero", [] { return mutated([](Json& m) { layer(m, 0)["dilations"] = {1, 0}; }); }},
    {"dilation_text", [] { return mutated([](Json& m) { layer(m, 0)["dilations"] = {1, "2"}; }, false); }},
    {"receptive_field_beyond_32_bits",
     [] { return mutated([](Json& m) { layer(m, 0)["dilations"] = {2000000000, 2000000000}; }, false); }},
    {"gated_channels_near_2_to_the_30",
     [] { return mutated([](Json& m) { layer(m, 1)["channels"] = 1 << 30; layer(m, 1)["gated"] = true; }, false); }},
    {"dilation_of_half_a_billion",
     [] { return mutated([](Json& m) { layer(m, 0)["dilations"] = {1, 500000000}; }, false); }},
    {"arrays_together_look_back_too_far", [] {
       // Each array alone stays below 1048576 samples; only together, at 1 + 600000 + 600000 =
       // 1200001, do they exceed it. This is the row that reaches the check on the whole model,
       // whose detail has no "layer array" in front. The larger second kernel needs 4 more
       // weights, which the recount supplies.
       return mutated([](Json& m) {
         layer(m, 0)["dilations"] = {300000};  // kernel 3: 600 001 samples each
         layer(m, 1)["dilations"] = {300000};
         layer(m, 1)["kernel_size"] = 3;
       });
     }},
    {"histories_beyond_the_limit",
     [] { return mutated([](Json& m) { layer(m, 1)["channels"] = 64; layer(m, 1)["dilations"] = {1000000}; }, false); }},
    {"many_layers_of_short_histories", [] {
       // The row above reaches the history limit with one layer, 64 channels looking back 1000000
       // samples. Here 30000 layers look back only 60001 samples in total, so the receptive field
       // passes and the sum over layers must refuse. Two past samples of 3 channels per layer
       // would make just 180000 values, so the row holds only while a layer's history counts for
       // more than its look-back.
       return mutated([](Json& m) { layer(m, 0)["dilations"] = Json(std::vector<int>(30000, 1)); }, false);
     }},
    {"activation_lower_case", [] { return mutated([](Json& m) { layer(m, 0)["activation"] = "tanh"; }); }},
    {"activation_unknown", [] { return mutated([](Json& m) { layer(m, 0)["activation"] = "Sigmoid"; }); }},
    {"activation_number", [] { return mutated([](Json& m) { layer(m, 0)["activation"] = 0; }); }},
    {"activation_null", [] { return mutated([](Json& m) { layer(m, 0)["activation"] = nullptr; }); }},
    {"gated_number", [] { return mutated([](Json& m) { layer(m, 0)["gated"] = 0; }); }},
    {"head_bias_text", [] { return mutated([](Json& m) { layer(m, 0)["head_bias"] = "false"; }); }},
    {"channels_zero", [] { return mutated([](Json& m) { layer(m, 1)["channels"] = 0; }); }},
    {"kernel_size_zero", [] { return mutated([](Json& m) { layer(m, 0)["kernel_size"] = 0; }); }},
    {"head_size_zero", [] { return mutated([](Json& m) { layer(m, 1)["head_size"] = 0; }); }},
    {"input_size_zero", [] { return mutated([](Json& m) { layer(m, 0)["input_size"] = 0; }); }},
    {"condition_size_two", [] { return mutated([](Json& m) { layer(m, 0)["condition_size"] = 2; }); }},
    {"first_input_size_two", [] { return mutated([](Json& m) { layer(m, 0)["input_size"] = 2; }); }},
    {"second_input_not_first_channels", [] { return mutated([](Json& m) { layer(m, 1)["input_size"] = 2; }); }},
    {"second_channels_not_first_head_size", [] { return mutated([](Json& m) { layer(m, 1)["channels"] = 3; }); }},
    {"head_missing", [] { return mutated([](Json& m) { m["config"].erase("head"); }, false); }},
    {"head_number", [] { return mutated([](Json& m) { m["config"]["head"] = 1; }, false); }},
    {"head_without_out_channels", [] {
       return mutated([](Json& m) {
         // The counter reads out_channels, so this row keeps the weights of the model without a
         // head.
         m["config"]["head"] = {{"in_channels", 1}, {"channels", 2}, {"num_layers", 2}};
       }, false);
     }},
    {"head_in_channels_not_last_head_size", [] {
       return mutated([](Json& m) {
         // The last array's head_size is 1, so 2 input channels break the chain. The recount still
         // gives the head the 9 weights its own sizes ask for.
         m["config"]["head"] = {{"in_channels", 2}, {"channels", 2}, {"num_layers", 2}, {"out_channels", 1}};
       });
     }},
    {"head_no_layers", [] {
       return mutated([](Json& m) {
         // Zero stages need no weights, so the count stays at 126 and the refusal has to come from
         // the size.
         m["config"]["head"] = {{"in_channels", 1}, {"channels", 2}, {"num_layers", 0}, {"out_channels", 1}};
       });
     }},
    {"head_activation_unknown", [] {
       return mutated([](Json& m) {
         // The detail has the same wording as for a layer's activation, so the name Swish, used in
         // no other row, shows that the head's own field was read.
         m["config"]["head"] = {{"in_channels", 1}, {"channels", 2}, {"num_layers", 1}, {"out_channels", 1},
                                {"activation", "Swish"}};
       });
     }},
    {"weights_missing", [] { Json m = base_model(); m.erase("weights"); return m.dump(); }},
    {"weights_object", [] { Json m = base_model(); m["weights"] = Json::object(); return m.dump(); }},
    {"weights_short_by_one", [] { return with_weights(base_model(), -1).dump(); }},
    {"weights_two_extra", [] { return with_weights(base_model(), 2).dump(); }},
    {"weights_empty", [] { Json m = base_model(); m["weights"] = Json::array(); return m.dump(); }},
    {"weight_text", [] { Json m = base_model(); m["weights"][3] = "0.1"; return m.dump(); }},
    {"weight_boolean", [] { Json m = base_model(); m["weights"][0] = true; return m.dump(); }},
    {"weight_null", [] { Json m = base_model(); m["weights"].back() = nullptr; return m.dump(); }},
};

// What each refusal says for diagnosis (the caller only ever sees "Error."), so that every row
// is known to fail at its own check and not at an earlier one.
const std::map<std::string, std::string> kRefusalDetails = {
    {"not_json", "malformed JSON at byte 27"},
    {"trailing_text", "malformed JSON at byte 1026"},
    {"comment", "malformed JSON at byte 1"},
    {"repeated_top_key", "repeated key \"architecture\""},
    {"repeated_layer_key", "repeated key \"channels\""},
    {"top_level_array", "top level: not an object"},
    {"architecture_case", "architecture \"wavenet\" is not \"WaveNet\""},
    {"architecture_container", "architecture \"SlimmableContainer\" is not \"WaveNet\""},
    {"architecture_missing", "architecture \"\" is not \"WaveNet\""},
    {"architecture_number", "architecture: not a text"},
    {"sample_rate_text", "sample_rate: not a number"},
    {"sample_rate_boolean", "sample_rate: not a number"},
    {"sample_rate_huge", "sample_rate: out of range"},
    {"config_missing", "config: missing"},
    {"config_array", "config: not an object"},
    {"head_scale_null", "head_scale: not a number"},
    {"head_scale_boolean", "head_scale: not a number"},
    {"layers_missing", "layers: missing"},
    {"layers_empty", "layers: not a non-empty array"},
    {"layers_object", "layers: not a non-empty array"},
    {"layer_not_object", "layers: element is not an object"},
    {"input_size_missing", "input_size: missing"},
    {"condition_size_missing", "condition_size: missing"},
    {"head_size_missing", "head_size: missing"},
    {"channels_missing", "channels: missing"},
    {"kernel_size_missing", "kernel_size: missing"},
    {"dilations_missing", "dilations: missing"},
    {"channels_text", "channels: not an integer"},
    {"channels_null", "channels: not an integer"},
    {"channels_huge", "channels: out of range"},
    {"dilations_object", "dilations: not an array"},
    {"dilations_empty", "layer array: no dilations"},
    {"dilation_zero", "layer array: a dilation below 1"},
    {"dilation_text", "dilations: not an integer"},
    {"receptive_field_beyond_32_bits", "layer array: receptive field beyond 32 bits"},
    {"gated_channels_near_2_to_the_30", "layer array: channels out of range"},
    {"dilation_of_half_a_billion", "layer array: receptive field of 1000000003 samples beyond the limit of 1048576"},
    {"arrays_together_look_back_too_far", "receptive field of 1200001 samples beyond the limit of 1048576"},
    {"histories_beyond_the_limit", "layer array: layer histories beyond the limit of 33554432 values"},
    {"many_layers_of_short_histories", "layer array: layer histories beyond the limit of 33554432 values"},
    {"activation_lower_case", "activation: unknown name \"tanh\""},
    {"activation_unknown", "activation: unknown name \"Sigmoid\""},
    {"activation_number", "activation: not a text"},
    {"activation_null", "activation: not a text"},
    {"gated_number", "gated: not a boolean"},
    {"head_bias_text", "head_bias: not a boolean"},
    {"channels_zero", "layer array: a size below 1"},
    {"kernel_size_zero", "layer array: a size below 1"},
    {"head_size_zero", "layer array: a size below 1"},
    {"input_size_zero", "layer array: a size below 1"},
    {"condition_size_two", "layer array: condition_size is not 1"},
    {"first_input_size_two", "layers: the first input_size is not 1"},
    {"second_input_not_first_channels", "layers: input_size differs from the previous channels"},
    {"second_channels_not_first_head_size", "layers: channels differ from the previous head_size"},
    {"head_missing", "head: missing"},
    {"head_number", "head: not an object"},
    {"head_without_out_channels", "out_channels: missing"},
    {"head_in_channels_not_last_head_size", "head: in_channels differs from the last head size"},
    {"head_no_layers", "head: a size below 1"},
    {"head_activation_unknown", "activation: unknown name \"Swish\""},
    {"weights_missing", "weights: missing"},
    {"weights_object", "weights: not an array"},
    {"weights_short_by_one", "weights: 125 given, the layout needs 126"},
    {"weights_two_extra", "weights: 128 given, the layout needs 126 and one head scale at most"},
    {"weights_empty", "weights: 0 given, the layout needs 126"},
    {"weight_text", "weights: an element is not a number"},
    {"weight_boolean", "weights: an element is not a number"},
    {"weight_null", "weights: an element is not a number"},
};

class LoaderRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(LoaderRefuses, WithTheEngineError) {
  auto r = wavenet_model_from_text(GetParam().text());
  // The two checks below read the error, which exists only when the load was refused.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Error.");
  // The at() throws for a name without an entry, so a new row in kRefusals fails until its detail
  // is added. Byte positions in the details count from 1: the not_json text is 26 bytes long and
  // its error is at 27, one past the end.
  EXPECT_EQ(engine_error_detail(r.error()), kRefusalDetails.at(GetParam().name));
}

// Naming the cases after their rows allows a single refusal to be run with a test filter, in place
// of a bare index that shifts when rows are added.
INSTANTIATE_TEST_SUITE_P(Files, LoaderRefuses, ::testing::ValuesIn(kRefusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Loader, TheBaseModelLoadsAndIsLaidOutAsConfigured) {
  auto r = load(base_model());
  ASSERT_TRUE(r.ok()) << engine_error_detail(r.error());
  const WaveNetModel& m = *r;
  // A fatal check, because the lines below index both arrays.
  ASSERT_EQ(m.layer_arrays.size(), 2u);
  EXPECT_EQ(m.sample_rate, 48000);
  EXPECT_FALSE(m.head.has_value());
  EXPECT_FLOAT_EQ(m.head_scale, 0.5f);  // exact weight count: the config's scale stays
  const WaveNetLayerArray& a = m.layer_arrays[0];
  // The current sample plus (3 - 1) * (1 + 2) = 6 past ones.
  EXPECT_EQ(a.receptive_field, 7);
  // The arrays run in series, so their look-backs add up while the current sample counts once: 6
  // from the first array and (2 - 1) * 4 from the second.
  EXPECT_EQ(m.receptive_field, 1 + 6 + 4);
  ASSERT_EQ(a.layers.size(), 2u);
  EXPECT_EQ(a.layers[1].conv.dilation, 2);
  EXPECT_EQ(a.layers[0].conv_out, 3);  // not gated
  // 3 outputs, 3 inputs and a kernel of 3.
  EXPECT_EQ(a.layers[0].conv.weights.size(), 27u);
  EXPECT_TRUE(a.head_rechannel.bias.empty());
  EXPECT_EQ(m.layer_arrays[1].head_rechannel.bias.size(), 1u);  // head_bias defaults to true
  // Weights are consumed in order: the first array's rechannel takes the first three.
  EXPECT_FLOAT_EQ(a.rechannel.weights[1], 0.01f);
  // The weight after the three of the rechannel has index 3, which with_weights filled with 0.03.
  EXPECT_FLOAT_EQ(a.layers[0].conv.weights[0], 0.03f);
}

TEST(Loader, HeadScaleFromTheOneExtraWeightOrTheDefault) {
  Json m = base_model();
  // One weight beyond the 126 of the layout is read as the head scale, and it wins over the 0.5
  // that the config still holds.
  m = with_weights(m, 1);
  m["weights"].back() = 2.5;
  auto extra = load(m);
  ASSERT_TRUE(extra.ok());
  EXPECT_FLOAT_EQ(extra->head_scale, 2.5f);
  Json no_scale = base_model();
  // With the exact number of weights and no value in the config, the scale falls back to 1.
  no_scale["config"].erase("head_scale");
  auto fallback = load(no_scale);
  ASSERT_TRUE(fallback.ok());
  EXPECT_FLOAT_EQ(fallback->head_scale, 1.0f);
}

TEST(Loader, SampleRates) {
  struct Row {
    Json value;
    std::optional<int> want;
  };
  // 44100.5 tells rounding a half up from truncation and from rounding to even, which would both
  // give 44100. A null means that the rate is unknown and is accepted, unlike the text and the
  // boolean among the refusals.
  const Row rows[] = {{44100.5, 44101}, {44100.4, 44100}, {48000.0, 48000}, {nullptr, std::nullopt}};
  for (const Row& row : rows) {
    Json m = base_model();
    m["sample_rate"] = row.value;
    auto r = load(m);
    ASSERT_TRUE(r.ok()) << row.value;
    EXPECT_EQ(r->sample_rate, row.want) << row.value;
  }
  Json absent = base_model();
  absent.erase("sample_rate");
  auto r = load(absent);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->sample_rate.has_value());
}

TEST(Loader, IntegerFieldsTakeFractionsAndBooleans) {
  Json m = base_model();
  // Fractions are cut, not rounded: 3.9 must become 3 to match the second array's input_size, and
  // 4 would be refused. In the same way 1.7 becomes 1, and true counts as 1.
  layer(m, 0)["channels"] = 3.9;
  layer(m, 1)["input_size"] = 3;
  layer(m, 1)["kernel_size"] = true;
  layer(m, 0)["dilations"] = {1.7, 2};
  m["config"]["layers"][1]["dilations"] = {4};
  // The weights are counted on a twin that holds the plain integers, so their number, 122, does
  // not depend on how the counter itself would convert 3.9 or true.
  Json counted = m;
  layer(counted, 0)["channels"] = 3;
  layer(counted, 1)["kernel_size"] = 1;
  layer(counted, 0)["dilations"] = {1, 2};
  m["weights"] = with_weights(counted)["weights"];
  auto r = load(m);
  ASSERT_TRUE(r.ok()) << engine_error_detail(r.error());
  EXPECT_EQ(r->layer_arrays[0].channels, 3);
  EXPECT_EQ(r->layer_arrays[0].dilations[0], 1);
  EXPECT_EQ(r->layer_arrays[1].kernel_size, 1);
}

TEST(Loader, GatedLayersTakeTwiceTheChannelsAndHeadsChain) {
  Json m = base_model();
  layer(m, 0)["gated"] = true;
  layer(m, 0)["kernel_size"] = 3;
  layer(m, 0)["dilations"] = {1, 2, 4};
  // in_channels has to equal the last array's head_size, 1. The unknown keys here and in the
  // metadata must be passed over whatever they hold.
  m["config"]["head"] = {{"in_channels", 1}, {"channels", 4}, {"num_layers", 3}, {"out_channels", 1},
                         {"activation", "ReLU"}, {"unknown", {1, 2}}};
  m["metadata"]["whatever"] = {{"deep", {nullptr}}};
  // Refitted after all the changes: 243 weights for the gated array, 27 for the second and 33 for
  // the head.
  auto r = load(with_weights(m));
  ASSERT_TRUE(r.ok()) << engine_error_detail(r.error());
  // Twice the 3 channels, and the input mixer must match because its output is added to the
  // convolution's.
  EXPECT_EQ(r->layer_arrays[0].layers[0].conv_out, 6);
  EXPECT_EQ(r->layer_arrays[0].layers[0].input_mixer.out_channels, 6);
  // 1 + (3 - 1) * (1 + 2 + 4).
  EXPECT_EQ(r->layer_arrays[0].receptive_field, 15);
  ASSERT_TRUE(r->head.has_value());
  ASSERT_EQ(r->head->size(), 3u);
  // The stages go 1 to 4, 4 to 4 and 4 to 1 channels.
  EXPECT_EQ((*r->head)[0].conv.in_channels, 1);
  EXPECT_EQ((*r->head)[0].conv.out_channels, 4);
  EXPECT_EQ((*r->head)[2].conv.out_channels, 1);
  EXPECT_EQ((*r->head)[1].activation, ActivationKind::relu);
}

TEST(Loader, ActivationNames) {
  EXPECT_EQ(*parse_activation("Tanh"), ActivationKind::tanh);
  EXPECT_EQ(*parse_activation("ReLU"), ActivationKind::relu);
  EXPECT_EQ(*parse_activation("LeakyReLU"), ActivationKind::leaky_relu);
  EXPECT_EQ(*parse_activation("ELU"), ActivationKind::elu);
  // Names match by exact case, so this is not taken for ReLU.
  EXPECT_EQ(parse_activation("RELU").error().message, "Error.");
}

// A folder opens as a stream whose end lies at 2^63 - 1; it is refused like a missing file,
// before any memory is asked for.
TEST(Loader, MissingFileOrFolderIsTheEngineError) {
  for (const std::filesystem::path& path :
       {std::filesystem::path("/nonexistent/model.nam"), std::filesystem::temp_directory_path()}) {
    auto r = load_nam_model(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().message, "Error.") << path;
  }
}

}  // namespace
}  // namespace oskelo::engine
