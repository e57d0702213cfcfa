// The container runner: every code in its checking order, the container choice, rates, scales,
// and the block-wise pass against the pass written from the definition.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "engine/kernels.h"
#include "model_fixtures.h"
#include "naive_container.h"
#include "nam/container_forward.h"
#include "nam/container_model.h"
#include "nam/container_runner.h"

namespace oskelo::nam {
namespace {

using namespace testing;

// The product of two of these is 2^80, which no 64-bit size can hold; taken modulo 2^64 it would
// be 0, so a size computed without an overflow check would look like an empty block.
constexpr std::uint64_t kBig = std::uint64_t{1} << 40;

// Goes through the whole path from a file on disk to the output, so the JSON is written out and
// read back on every call. The file name is the same each time, so calls that share a folder must
// run one after another.
Result<NamRunResult> run_file(const TempFolder& dir, const Json& file, std::size_t count = 300,
                              std::uint32_t rate = 48000) {
  const auto x = test_signal(count);
  return run_container_model(x.data(), count, rate, dir.write("model.nam", file));
}

// The error's message is the bare code, which is why tests can compare it with plain equality;
// success becomes "ok", so a run that should have failed shows up as a readable mismatch.
std::string code_of(const Result<NamRunResult>& r) { return r ? std::string("ok") : r.error().message; }

// Returns a reference into the file so that edits change it in place. It must not be kept across
// an assignment to config.layers, which destroys the element it refers to.
Json& layer(Json& file, std::size_t i = 0) { return file["config"]["layers"][i]; }

// One weight beyond those the layers use is read as the head scale, and two are refused with
// E_W_006. An edit that widens a model must therefore add exactly the weights the wider blocks
// take, or a weight code comes before the one under test.
void add_weights(Json& file, int n) {
  for (int i = 0; i < n; ++i) file["weights"].push_back(0.1);
}

// The second array takes the first one's head output of width 2, so second_bottleneck must be 2 to
// fit. A kernel reaches back (kernel - 1) * dilation samples: with arguments (2, 3, {2}) the first
// head uses up 2 samples while the second array's layer reaches back only 1, and with (2, 2, {3})
// it is 1 against 2.
ModelShape two_arrays(std::uint64_t second_bottleneck, std::uint64_t first_head_kernel, std::vector<std::uint64_t> second_kernels) {
  ModelShape s;
  ArrayShape a;
  a.head_out = 2;
  a.head_kernel = first_head_kernel;
  ArrayShape b;
  b.input_size = 2;
  b.channels = 3;
  b.bottleneck = second_bottleneck;
  b.kernels = std::move(second_kernels);
  b.kernel_list = true;
  b.dilations = {1};
  s.arrays = {a, b};
  return s;
}

// The file is kept as a function, so each test builds its own copy when it runs. The name becomes
// part of the test's name, so it may hold only letters, digits and underscores and must be unique
// in the table.
struct CodeCase {
  const char* name;
  std::function<Json()> file;
  std::string code;
  std::size_t count = 300;
  std::uint32_t rate = 48000;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CodeCase; without it a failing row would be printed as raw bytes.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

// The base model, changed by `edit`.
std::function<Json()> base(std::function<void(Json&)> edit) {
  // Captures the edit by copy because the returned function outlives this call. The base file is
  // made afresh inside, so one row's edit never reaches another.
  return [edit] {
    Json f = wavenet_file(ModelShape{});
    edit(f);
    return f;
  };
}
std::function<Json()> shape(ModelShape s) {
  return [s] { return wavenet_file(s); };
}
// The single entry is always the one chosen, so the inner file's error must come through the
// container unchanged.
std::function<Json()> container(std::function<Json()> inner) {
  return [inner] { return container_file({submodel(1.0, inner())}); };
}

// Checks stop at the first failure, so a row must pass everything checked before its own code;
// some rows carry two faults to pin which is found first. In the look-back rows the kernel of 3
// doubles the dilation: 2 * 2^63 is 2^64 and overflows, while 2 * 2^34 is 2^35, which fits the
// integer but not the working memory, hence two different codes.
const CodeCase kCodes[] = {
    {"rate_below_one", base([](Json&) {}), "E_2031", 300, 0},
    {"rate_negative_as_signed", base([](Json&) {}), "E_2031", 300, 0x80000000u},
    {"no_samples", base([](Json&) {}), "E_2033", 0},
    {"json_that_is_no_model_file", [] { return Json("WaveNet"); }, "E_W_003"},
    {"no_config", base([](Json& f) { f.erase("config"); }), "E_W_003"},
    {"other_architecture", base([](Json& f) { f["architecture"] = "LSTM"; }), "E_W_004"},
    {"architecture_in_lower_case", base([](Json& f) { f["architecture"] = "wavenet"; }), "E_W_004"},
    {"container_without_submodels", [] { return Json{{"architecture", "SlimmableContainer"}, {"config", Json::object()}}; },
     "E_W_008"},
    {"container_with_empty_submodels", [] { return container_file({}); }, "E_W_008"},
    {"chosen_submodel_without_model",
     [] { return container_file({submodel(0.0, wavenet_file({})), Json{{"max_value", 1.0}}}); }, "E_W_008"},
    {"submodel_not_a_model_file", [] { return container_file({submodel(1.0, 5)}); }, "E_W_003"},
    {"submodel_of_other_architecture", container(base([](Json& f) { f["architecture"] = "LSTM"; })), "E_W_004"},
    {"config_layers_not_a_list", base([](Json& f) { f["config"]["layers"] = 5; }), "E_W_007"},
    {"channels_written_as_fraction", base([](Json& f) { layer(f)["channels"] = 2.5; }), "E_W_007"},
    {"grouped_input", base([](Json& f) { layer(f)["groups_input"] = 2; }), "E_W_031"},
    {"grouped_layer1x1", base([](Json& f) { layer(f)["layer1x1"] = {{"active", true}, {"groups", 2}}; }), "E_W_031"},
    {"film_active", base([](Json& f) { layer(f)["activation_post_film"] = {{"active", true}}; }), "E_W_031"},
    {"film_true", base([](Json& f) { layer(f)["conv_pre_film"] = true; }), "E_W_031"},
    {"film_number", base([](Json& f) { layer(f)["head1x1_post_film"] = 0; }), "E_W_031"},
    {"grouping_checked_before_the_head", base([](Json& f) {
       // Two faults at once: the grouping alone gives E_W_031 and the missing head_size alone
       // E_W_015. Swapping the two checks would change the result.
       layer(f)["groups_input_mixin"] = 3;
       layer(f).erase("head_size");
     }), "E_W_031"},
    {"head_size_missing", base([](Json& f) { layer(f).erase("head_size"); }), "E_W_015"},
    {"head_kernel_zero", base([](Json& f) {
       // With head_size gone, the head object is the only description of the head left, and its
       // kernel size of 0 is refused with the same code as having no head at all.
       layer(f).erase("head_size");
       layer(f)["head"] = {{"out_channels", 1}, {"kernel_size", 0}, {"bias", true}};
     }), "E_W_015"},
    {"head_checked_before_kernels", base([](Json& f) {
       // Without a kernel size the code would be E_W_026, so E_W_015 shows that the head is looked
       // at first.
       layer(f).erase("head_size");
       layer(f).erase("kernel_size");
     }), "E_W_015"},
    {"kernel_sizes_with_zero", base([](Json& f) { layer(f)["kernel_sizes"] = {3, 0}; }), "E_W_026"},
    {"kernel_sizes_too_short", base([](Json& f) { layer(f)["kernel_sizes"] = {3}; }), "E_W_026"},
    {"no_kernel_size", base([](Json& f) { layer(f).erase("kernel_size"); }), "E_W_026"},
    {"activation_in_lower_case", base([](Json& f) { layer(f)["activation"] = "tanh"; }), "E_W_001"},
    {"activation_null", base([](Json& f) { layer(f)["activation"] = nullptr; }), "E_W_001"},
    {"activation_list_too_short", base([](Json& f) { layer(f)["activation"] = Json::array({"Tanh"}); }), "E_W_001"},
    {"activation_object_without_name", base([](Json& f) { layer(f)["activation"] = {{"negative_slope", 0.1}}; }),
     "E_W_001"},
    {"gating_blended", base([](Json& f) { layer(f)["gating_mode"] = "blended"; }), "E_W_031"},
    {"gating_unknown", base([](Json& f) { layer(f)["gating_mode"] = "GATED"; }), "E_W_029"},
    {"gating_not_a_text", base([](Json& f) { layer(f)["gating_mode"] = 1; }), "E_W_029"},
    {"gating_list_too_long", base([](Json& f) { layer(f)["gating_mode"] = {"none", "gated", "none"}; }), "E_W_029"},
    {"secondary_unknown", base([](Json& f) { layer(f)["secondary_activation"] = "Swish"; }), "E_W_001"},
    {"secondary_list_too_short", base([](Json& f) { layer(f)["secondary_activation"] = Json::array({"Tanh"}); }),
     "E_W_001"},
    {"layer1x1_inactive", base([](Json& f) { layer(f)["layer1x1"] = {{"active", false}}; }), "E_W_031"},
    {"head1x1_active", base([](Json& f) { layer(f)["head1x1"] = {{"active", true}}; }), "E_W_031"},
    {"weights_end_inside_a_block", base([](Json& f) { f["weights"].erase(f["weights"].begin() + 5, f["weights"].end()); }),
     "E_W_021"},
    {"weights_end_inside_a_bias",  // the rechannel's 2 and the first dilated convolution's 12
     base([](Json& f) { f["weights"].erase(f["weights"].begin() + 14, f["weights"].end()); }), "E_W_022"},
    {"block_size_overflows", base([](Json& f) {
       // The rechannel block needs channels * input_size weights, here 2^40 * 2^40.
       layer(f)["channels"] = kBig;
       layer(f)["input_size"] = kBig;
     }), "E_W_020"},
    {"top_head_unknown_activation", shape([] {
       // The lambda is called on the spot, so the shape is fixed while the table is being built;
       // only the JSON is made later.
       ModelShape s;
       s.head = HeadShape{};
       s.head->activation = "ELU";
       return s;
     }()), "E_W_001"},
    {"top_head_without_layers", base([](Json& f) {
       // An in_channels of 1 fits the width the base model's head gives, so the layer count of
       // zero is what gets refused.
       f["config"]["head"] = {{"in_channels", 1}, {"channels", 1}, {"out_channels", 1}, {"num_layers", 0},
                              {"activation", "Tanh"}};
     }), "E_W_005"},
    {"two_spare_weights", base([](Json& f) { add_weights(f, 2); }), "E_W_006"},
    {"rate_rounds_to_zero", base([](Json& f) { f["sample_rate"] = 0.3; }), "E_2034"},
    {"no_layer_arrays", base([](Json& f) {
       // The weights go together with the layers; left in place they would all be spare and give
       // E_W_006 instead.
       f["config"]["layers"] = Json::array();
       f["weights"] = Json::array();
     }), "E_W_011"},
    {"condition_size_two", base([](Json& f) {
       // Two layers with two mixin outputs each need one more weight per output, 2 * 2 = 4. With
       // them every block is filled and the condition size itself is what fails.
       layer(f)["condition_size"] = 2;
       add_weights(f, 4);  // each layer's mixin takes two inputs
     }), "E_W_012"},
    {"input_size_two", base([](Json& f) {
       // The rechannel grows from 1 * 2 to 2 * 2 weights, so two more keep the count exact.
       layer(f)["input_size"] = 2;
       add_weights(f, 2);
     }), "E_W_013"},
    {"previous_head_of_other_width", shape(two_arrays(4, 1, {3})), "E_W_015"},
    {"previous_head_too_short", shape(two_arrays(2, 3, {2})), "E_W_015"},
    {"first_array_without_layers", base([](Json& f) {
       // The five weights fill exactly what an array without layers still reads, so the file loads
       // and the refusal is about the array being first. An array without layers that follows
       // another one is accepted, as array_without_layers_after_one shows below.
       layer(f)["dilations"] = Json::array();
       f["weights"] = {0.1, 0.2, 0.3, 0.4, 0.5};  // rechannel 2, head rechannel 2 and its bias
     }), "E_W_016"},
    {"top_head_of_other_width", shape([] {
       // The last array's head gives one channel while the top head asks for two.
       ModelShape s;
       s.head = HeadShape{};
       s.head->in_channels = 2;
       return s;
     }()), "E_W_018"},
    {"look_back_overflows", base([](Json& f) { layer(f)["dilations"] = {1, std::uint64_t{1} << 63}; }), "E_W_023"},
    {"look_back_beyond_working_memory", base([](Json& f) { layer(f)["dilations"] = {1, std::uint64_t{1} << 34}; }),
     "E_W_020"},
    {"earlier_head_kernel_lengthens_the_output", shape(two_arrays(2, 2, {3})), "E_2033"},
};

class ContainerRunnerCodes : public ::testing::TestWithParam<CodeCase> {};

// Each row gets its own temporary folder, so no file is left over from another row.
TEST_P(ContainerRunnerCodes, GivesTheCodeOfTheFirstFailingCheck) {
  TempFolder dir;
  const CodeCase& c = GetParam();
  EXPECT_EQ(code_of(run_file(dir, c.file(), c.count, c.rate)), c.code);
}

// The row's name replaces the default numeric suffix, so a single row can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Table, ContainerRunnerCodes, ::testing::ValuesIn(kCodes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ContainerRunner, FileThatCannotBeReadAsTextIsTheReadCode) {
  TempFolder dir;
  const auto x = test_signal(10);
  // The folder exists but nothing was written under this name, so the failure is in opening the
  // file.
  EXPECT_EQ(code_of(run_container_model(x.data(), x.size(), 48000, (dir.path() / "absent.nam").string())), "E_W_002");
  // Written as raw bytes because the JSON library refuses to dump invalid UTF-8. Byte 0xE9 opens a
  // three-byte sequence, but a quote follows it, so the text is invalid before any JSON is parsed.
  const std::string not_utf8 = dir.write_bytes("latin1.nam", "{\"architecture\": \"WaveNet\xe9\"}");
  EXPECT_EQ(code_of(run_container_model(x.data(), x.size(), 48000, not_utf8)), "E_W_002");
  // This text is valid UTF-8 and only its JSON is incomplete, so it gets the code of a file that
  // is no model, not the read code.
  const std::string cut_short = dir.write_bytes("cut.nam", "{\"architecture\": \"WaveNet\", \"config\": {");
  EXPECT_EQ(code_of(run_container_model(x.data(), x.size(), 48000, cut_short)), "E_W_003");
}

// Options that are off, in every form the file may write them, run.
TEST(ContainerRunner, InactiveOptionsRun) {
  TempFolder dir;
  Json f = wavenet_file(ModelShape{});
  layer(f)["conv_pre_film"] = false;
  layer(f)["conv_post_film"] = nullptr;
  layer(f)["input_mixin_pre_film"] = {{"active", false}};
  // Inside the object only a true boolean switches the option on, so the number 1 counts as off. A
  // bare number in place of the object is refused, even 0, as the film_number row shows.
  layer(f)["activation_pre_film"] = {{"active", 1}};
  // The opposite of the other options: layer1x1 has to be active, and switching it off gives
  // E_W_031.
  layer(f)["layer1x1"] = {{"active", true}};
  layer(f)["head1x1"] = {{"active", false}, {"groups", 1}};
  layer(f)["groups_input"] = 1;
  EXPECT_EQ(code_of(run_file(dir, f)), "ok");
}

struct ActivationCase {
  Json value;
  std::string result;  // "kind/slope" or a code
};

// The cases fix the order of precedence: "type" wins over "name", and "negative_slope" over
// "negative_slope_". A negative_slope that is present but no number falls back to 0.01 and does
// not move on to the second spelling. A list is refused here, even with one entry.
TEST(ContainerRunner, ReadsActivationsByTheirNameRules) {
  const ActivationCase cases[] = {
      {"Tanh", "0/0.01"},
      {"Relu", "1/0.01"},
      {"ReLU", "1/0.01"},
      {"Sigmoid", "2/0.01"},
      {"LeakyReLU", "3/0.01"},
      {{{"type", "LeakyReLU"}, {"negative_slope", 0.2}}, "3/0.2"},
      {{{"name", "LeakyReLU"}}, "3/0.01"},
      {{{"type", "LeakyReLU"}, {"negative_slope_", 0.3}}, "3/0.3"},
      {{{"type", "LeakyReLU"}, {"negative_slope", "x"}, {"negative_slope_", 0.3}}, "3/0.01"},
      {{{"type", "Tanh"}, {"name", "ReLU"}}, "0/0.01"},
      {{{"type", 5}}, "E_W_001"},
      {"tanh", "E_W_001"},
      {"ELU", "E_W_001"},
      {nullptr, "E_W_001"},
      {Json::array({"Tanh"}), "E_W_001"},
  };
  for (const ActivationCase& c : cases) {
    const auto a = read_activation(c.value);
    // The number is the enumerator's value, so reordering the kinds breaks these expectations.
    std::string got = a.ok() ? std::to_string(static_cast<int>(a->kind)) + "/" : a.error().message;
    if (a.ok()) {
      char slope[16];
      // %g keeps six significant digits, which hides the rounding of a stored slope: 0.2 prints as
      // "0.2". Its longest output fits the 16 bytes.
      std::snprintf(slope, sizeof slope, "%g", a->slope);
      got += slope;
    }
    EXPECT_EQ(got, c.result) << c.value.dump();
  }
}

// Submodels told apart by their spare weight, which becomes the head scale.
Json scaled_model(float scale) {
  // All other weights stay the same, so outputs of two such models differ only by the ratio of
  // their scales.
  ModelShape s;
  s.spare = {scale};
  return wavenet_file(s);
}

TEST(ContainerRunner, RunsTheSubmodelOfTheGreatestMaxValueLaterEntriesWinningTies) {
  TempFolder dir;
  const auto reference = run_file(dir, scaled_model(1.0f));
  ASSERT_TRUE(reference.ok());
  struct Case {
    std::vector<Json> max_values;
    float chosen;
  };
  // Marks an entry that is to have no max_value; null would not do, as it is itself a value a file
  // can hold.
  const Json kAbsent = Json(Json::value_t::discarded);
  const Case cases[] = {
      {{0.5, 1.0, 1.0}, 3.0f},
      {{kAbsent, kAbsent, kAbsent}, 3.0f},
      {{2.0, "high", 1.0}, 1.0f},  // a value that is not a number counts as 0
      {{-1.0, kAbsent, -2.0}, 2.0f},
  };
  for (const Case& c : cases) {
    std::vector<Json> subs;
    for (std::size_t i = 0; i < c.max_values.size(); ++i) {
      // Scales count from 1, so the factor found in the output is the one-based position of the
      // submodel that ran. In the last case the absent value counts as 0, beats -1 and -2, and
      // gives factor 2.
      subs.push_back(submodel(c.max_values[i], scaled_model(static_cast<float>(i + 1))));
    }
    const auto r = run_file(dir, container_file(subs));
    ASSERT_TRUE(r.ok()) << code_of(r);
    EXPECT_FLOAT_EQ(r->output[100], c.chosen * reference->output[100]) << Json(c.max_values).dump();
  }
}

TEST(ContainerRunner, ContainerInsideAContainerIsFollowed) {
  TempFolder dir;
  const auto plain = run_file(dir, scaled_model(2.0f));
  // The inner entry has a max_value of 0 and is still chosen, since it has no rival. Both runs do
  // the same arithmetic, so the outputs are compared exactly.
  const auto nested =
      run_file(dir, container_file({submodel(1.0, container_file({submodel(0.0, scaled_model(2.0f))}))}));
  ASSERT_TRUE(plain.ok() && nested.ok());
  EXPECT_EQ(nested->output, plain->output);
}

struct RateCase {
  const char* name;
  // A value of 0 means a container that states no rate, which differs from having no container.
  std::optional<double> container_rate;  // none: a plain WaveNet file
  std::optional<double> model_rate;
  std::uint32_t input_rate;
  std::uint32_t run_rate;
  std::size_t run_length;  // of 1000 input samples
};

// The submodel's rate comes first, then the container's, then the signal's; zero and negative
// rates count as not stated. Going from 44100 to 48000 turns 1000 samples into 1088.4, so 1088,
// and 22050.5 rounds to 22051, which gives 500.
TEST(ContainerRunner, RunsAtTheStatedRateOrTheSignals) {
  const RateCase cases[] = {
      {"no_rate_anywhere", 0.0, std::nullopt, 44100, 44100, 1000},
      {"container_rate_inherited", 48000.0, std::nullopt, 44100, 48000, 1088},
      {"submodel_rate_wins", 96000.0, 44100.0, 44100, 44100, 1000},
      {"rate_rounded_half_away", std::nullopt, 22050.5, 44100, 22051, 500},
      {"zero_rate_ignored", std::nullopt, 0.0, 44100, 44100, 1000},
      {"negative_rate_ignored", std::nullopt, -48000.0, 32000, 32000, 1000},
  };
  TempFolder dir;
  for (const RateCase& c : cases) {
    ModelShape s;
    s.sample_rate = c.model_rate;
    Json file = wavenet_file(s);
    if (c.container_rate) {
      file = container_file({submodel(1.0, file)});
      if (*c.container_rate > 0) file["sample_rate"] = *c.container_rate;
    }
    const auto r = run_file(dir, file, 1000, c.input_rate);
    ASSERT_TRUE(r.ok()) << c.name << ": " << code_of(r);
    EXPECT_EQ(r->rate, c.run_rate) << c.name;
    EXPECT_EQ(r->input.size(), c.run_length) << c.name;
    EXPECT_EQ(r->output.size(), c.run_length) << c.name;
  }
}

TEST(ContainerRunner, ResamplesByInterpolatingBetweenNeighbours) {
  TempFolder dir;
  ModelShape s;
  s.sample_rate = 48000;
  const auto x = test_signal(1000);
  const auto r = run_container_model(x.data(), x.size(), 44100, dir.write("m.nam", wavenet_file(s)));
  ASSERT_TRUE(r.ok());
  const double ratio = 48000.0 / 44100.0;
  // 1087 is the last output sample. It lies at 1087 / ratio = 998.68, between inputs 998 and 999,
  // so the end of the signal is covered; sample 500 lies at 459.375.
  for (const std::size_t j : {0u, 1u, 2u, 500u, 1087u}) {
    const double p = static_cast<double>(j) / ratio;
    const auto i0 = std::min<std::size_t>(static_cast<std::size_t>(p), 999);
    // Keeps the right neighbour inside the signal; at the last input sample both neighbours are
    // the same and the value is held.
    const auto i1 = std::min<std::size_t>(i0 + 1, 999);
    const float frac = static_cast<float>(p - std::floor(p));
    EXPECT_FLOAT_EQ(r->input[j], x[i0] + (x[i1] - x[i0]) * frac) << j;
  }
}

TEST(ContainerRunner, ScalesByTheSpareWeightTheConfigAndTheLoudness) {
  TempFolder dir;
  const auto plain = run_file(dir, wavenet_file({}));
  ASSERT_TRUE(plain.ok());
  struct Case {
    const char* name;
    ModelShape shape;
    float factor;
  };
  // In spare_wins the config says 3 and the spare weight 0.25; multiplying the two would give
  // 0.75, so the case tells replacing from combining.
  ModelShape spare, configured, spare_wins, loud, silent_loudness;
  spare.spare = {0.5f};
  configured.head_scale = 3.0f;
  spare_wins.head_scale = 3.0f;
  spare_wins.spare = {0.25f};
  // The expected factor is -12 dB, the step from -6 down to -18, about 0.251 in amplitude.
  loud.loudness = -6.0;
  const Case cases[] = {
      {"spare_weight", spare, 0.5f},
      {"config_head_scale", configured, 3.0f},
      {"spare_weight_over_config", spare_wins, 0.25f},
      {"loudness", loud, std::pow(10.0f, -12.0f / 20.0f)},
  };
  for (const Case& c : cases) {
    const auto r = run_file(dir, wavenet_file(c.shape));
    ASSERT_TRUE(r.ok()) << c.name;
    for (const std::size_t t : {10u, 150u, 299u}) {
      EXPECT_NEAR(r->output[t], c.factor * plain->output[t], 1e-6) << c.name << " at " << t;
    }
  }
}

// A folder opens as a stream whose first read throws; it is no readable model file.
TEST(ContainerRunner, AFolderIsNoModelFile) {
  TempFolder dir;
  const auto x = test_signal(300);
  EXPECT_EQ(code_of(run_container_model(x.data(), x.size(), 48000, dir.path().string())), "E_W_002");
}

TEST(ContainerRunner, OneSampleGivesOneOutput) {
  TempFolder dir;
  // The signal is shorter than the model's look-back, yet the output must still be as long as the
  // input.
  const auto r = run_file(dir, wavenet_file({}), 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->input.size(), 1u);
  EXPECT_EQ(r->output.size(), 1u);
}

// The block-wise pass against the whole-signal definition, over models that use each option.
ArrayShape extended_array() {
  // Channels, bottleneck, kernels and dilations all differ, so a mixed-up size or layer index
  // changes the result. The layers reach back 1 * 1 + 3 * 3 + 2 * 70 = 150 samples in all.
  ArrayShape a;
  a.channels = 3;
  a.bottleneck = 2;
  a.kernels = {2, 4, 3};
  a.kernel_list = true;
  a.dilations = {1, 3, 70};
  a.head_out = 2;
  return a;
}

std::vector<std::pair<const char*, ModelShape>> extended_models() {
  std::vector<std::pair<const char*, ModelShape>> out;
  auto add = [&](const char* name, std::function<void(ModelShape&)> edit) {
    ModelShape s;
    s.arrays = {extended_array()};
    // The default here is a lone array giving one output channel; edits that append another array
    // set the width again to what that array needs.
    s.arrays[0].head_out = 1;
    edit(s);
    out.emplace_back(name, s);
  };
  add("bottleneck_and_kernels", [](ModelShape&) {});
  add("gating_per_layer", [](ModelShape& s) { s.arrays[0].gating_mode = Json{"none", "gated", "gated"}; });
  add("secondary_per_layer", [](ModelShape& s) {
    s.arrays[0].gating_mode = "gated";
    // The null entry leaves the first layer without a stated secondary activation. That is
    // accepted here, although null as the main activation is refused.
    s.arrays[0].secondary = Json{nullptr, "Tanh", {{"type", "LeakyReLU"}, {"negative_slope", 0.3}}};
  });
  add("activation_per_layer", [](ModelShape& s) {
    s.arrays[0].activation = Json{"Sigmoid", {{"name", "LeakyReLU"}, {"negative_slope", 0.2}}, "ReLU"};
  });
  add("gated_with_sigmoid_and_leaky", [](ModelShape& s) {
    s.arrays[0].gated = true;
    s.arrays[0].activation = Json{"LeakyReLU", "Sigmoid", "Tanh"};
  });
  add("head_kernel_on_the_last_array", [](ModelShape& s) {
    s.arrays[0].head_kernel = 3;
    s.arrays[0].head_bias = false;
  });
  add("two_arrays_and_a_top_head", [](ModelShape& s) {
    // The widths have to chain: this 2 equals the second array's bottleneck, the second array's
    // input of 3 equals the first one's channels, and its head output of 3 equals the top head's
    // input. Changing one of them alone makes the model invalid.
    s.arrays[0].head_out = 2;
    s.arrays[0].head_object = true;
    s.arrays[0].head_bias = false;
    ArrayShape b;
    b.input_size = 3;
    b.channels = 4;
    b.bottleneck = 2;
    b.kernels = {3, 2};
    b.kernel_list = true;
    b.dilations = {2, 5};
    b.head_out = 3;
    b.gating_mode = "gated";
    s.arrays.push_back(b);
    s.head = HeadShape{3, 4, 2, 3, "LeakyReLU"};
    s.head_scale = 0.7f;
    s.loudness = -25.0;
  });
  // No channels: every history is empty, and each layer's dilated convolution passes only its
  // bias on.
  add("array_of_no_channels", [](ModelShape& s) { s.arrays[0].channels = 0; });
  add("array_without_layers_after_one", [](ModelShape& s) {
    // The second array has no layers of its own to feed its head, so the first array's head output
    // of width 3 must match the bottleneck of 3 below.
    s.arrays[0].head_out = 3;
    ArrayShape b;
    b.input_size = 3;
    b.channels = 2;
    b.bottleneck = 3;
    b.kernels = {};
    b.kernel_list = true;
    b.dilations = {};
    b.head_kernel = 1;
    s.arrays.push_back(b);
  });
  return out;
}

TEST(ContainerRunner, BlockwisePassMatchesTheDefinition) {
  TempFolder dir;
  // The generic table runs on every machine. The AVX tables are added only after asking the
  // processor, because running an unsupported instruction would end the test program.
  std::vector<const engine::Kernels*> tables{&engine::generic_kernels()};
  if (engine::avx2_kernels_supported()) tables.push_back(&engine::avx2_kernels());
  if (engine::avx512_kernels_supported()) tables.push_back(&engine::avx512_kernels());
  for (const auto& [name, s] : extended_models()) {
    auto file = nam_file_from_value(wavenet_file(s));
    ASSERT_TRUE(file.ok()) << name;
    auto model = build_nam_model(*file);
    ASSERT_TRUE(model.ok()) << name << ": " << model.error().message;
    // Longer than a few blocks and not a whole number of them.
    const auto x = test_signal(1000, 3);
    // The expected output is computed once from the same built model that each kernel table then
    // runs, so a difference can come only from the pass and not from reading the file.
    const auto expected = naive_container_forward(*model, x);
    for (const engine::Kernels* k : tables) {
      const auto got = run_nam_model(*model, x, *k);
      ASSERT_TRUE(got.ok()) << name << ": " << got.error().message;
      // Must stop the test on a mismatch, because the loop below indexes both outputs by the
      // expected length.
      ASSERT_EQ(got->size(), expected.size()) << name;
      double worst = 0;
      for (std::size_t t = 0; t < expected.size(); ++t) worst = std::max(worst, std::abs((*got)[t] - expected[t]));
      // The bound is absolute and leaves room for rounding, as the passes need not add their terms
      // in the same order.
      EXPECT_LT(worst, 1e-4) << name << " with " << k->name;
    }
  }
}

}  // namespace
}  // namespace oskelo::nam
