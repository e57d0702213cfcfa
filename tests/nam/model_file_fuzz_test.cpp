// A deterministic mutation pass over model files: thousands of damaged texts through both
// readers (the engine's loader and the records), and through the forward pass when a damaged
// file still loads. None may crash, hang or touch memory it does not own (run it under the
// sanitizers); each either reads or is refused.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wavenet_forward.h"
#include "engine/wavenet_model.h"
#include "nam/nam_records.h"

namespace oskelo::nam {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A gated model with a head network, so that mutations reach every branch of the loader.
const char* kHeadModel = R"({"architecture": "WaveNet", "sample_rate": 48000, "config": {"layers": [
  {"input_size": 1, "condition_size": 1, "head_size": 2, "channels": 2, "kernel_size": 2,
   "dilations": [1, 2], "activation": "ReLU", "gated": true, "head_bias": true}],
  "head": {"in_channels": 2, "channels": 2, "num_layers": 2, "out_channels": 1, "activation": "ELU"},
  "head_scale": 0.5},
 "weights": [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
   0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
   0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
   0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8]})";

constexpr std::array<std::string_view, 16> kTokens{
    "{", "}", "[", "]", "\"", ",", ":", "null", "true", "-1", "0", "1e309", "2147483648", "99999", "\"Tanh\"", "\\u0000"};

std::string mutate(std::string text, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const int edits = 1 + static_cast<int>(pick(3));
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = pick(text.size());
    switch (pick(5)) {
      case 0:  // flip bits of one byte
        text[at] = static_cast<char>(text[at] ^ (1 << pick(8)));
        break;
      case 1:  // insert a JSON token
        text.insert(at, kTokens[pick(kTokens.size())]);
        break;
      case 2:  // delete a run
        text.erase(at, 1 + pick(16));
        break;
      case 3: {  // repeat a run elsewhere (often a repeated key)
        const std::string run = text.substr(at, 1 + pick(40));
        text.insert(pick(text.size()), run);
        break;
      }
      default: {  // replace a digit run with another number
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        text.replace(at, end - at, kTokens[9 + pick(5)]);
        break;
      }
    }
  }
  return text;
}

TEST(ModelFileFuzz, DamagedFilesAreReadOrRefusedNeverCrash) {
  const std::vector<std::string> seeds{read_text(std::string(OSKELO_NAM_TESTDATA) + "/wavenet.nam"), kHeadModel,
                                       read_text(std::string(OSKELO_NAM_TESTDATA) + "/lstm.nam")};
  ASSERT_TRUE(engine::wavenet_model_from_text(seeds[0]).ok());
  ASSERT_TRUE(engine::wavenet_model_from_text(seeds[1]).ok());
  ASSERT_TRUE(read_nam_file(seeds[2]).ok());
  std::mt19937 rng(20261231);
  const std::vector<float> signal(40, 0.25f);
  int loaded = 0, refused = 0, records = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string text = mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], rng);
    auto model = engine::wavenet_model_from_text(text);
    if (model) {
      ++loaded;
      // Damage can leave a valid model of absurd size; only small ones are worth running.
      if (model->receptive_field < 5000) {
        auto out = engine::nam_forward(*model, signal, true);
        EXPECT_TRUE(out.ok());
      }
    } else {
      ++refused;
      EXPECT_EQ(model.error().message, "Error.");
    }
    auto file = read_nam_file(text);
    if (file) {
      ++records;
      (void)nam_config_from_value(file->config);
    }
  }
  // The pass must exercise both outcomes, or the mutations are not reaching the readers.
  EXPECT_GT(loaded, 50);
  EXPECT_GT(refused, 600);
  EXPECT_GT(records, 50);
}

}  // namespace
}  // namespace oskelo::nam
