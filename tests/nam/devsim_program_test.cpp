// The application's whole road for model imports: the shared library loaded by path, a2 and a1
// only, against the `oskelo-devsim --device pirodaxe` program in a process of its own (real
// time): operation 8 fills an AMP slot with a sealed fit, operation 41 writes one to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/wav_codec.h"
#include "model_fixtures.h"
#include "program_suite.h"
#include "nam/work_folders.h"
#include "seal/sealed_frame.h"

namespace {

using oskelo::Json;

constexpr std::int64_t kImportPort = 52;

class ModelImportProgram : public oskelo::testing::ProgramSuite {
 protected:
  // Runs once for the suite, so both tests read the same model and WAV, and neither may change
  // them.
  static void SetUpTestSuite() {
    start(OSKELO_DEVSIM_PATH, OSKELO_LIBRARY_PATH, {"--device", "pirodaxe"});
    // A fatal assertion inside start() ends only start() itself; without this check the setup
    // would go on after a failed start.
    if (HasFatalFailure()) return;
    model_ = (folder() / "Tiny.nam").string();
    std::ofstream(model_) << oskelo::nam::testing::wavenet_file({}).dump();
    wav_ = (folder() / "di.wav").string();
    const auto image = oskelo::engine::encode_wav_f32_mono(oskelo::nam::testing::test_signal(30000), 48000);
    // The unnamed stream closes at the end of the statement, so the whole image, 30000 samples or
    // 0.625 s, is written before a test names the file.
    std::ofstream(wav_, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  void SetUp() override {
    ASSERT_TRUE(call(2, {{"p", kImportPort}})["success"]);
    // Drops what earlier calls posted, or phases() would mix their events into the next test's
    // list.
    posts_.clear();
  }

  // Keeps this port's posts and folds each run of training events, the ones with an "e" key, into
  // one entry. A 5 without "e" followed by two 5s with it gives 5, 5, not 5, 5, 5.
  static std::vector<int> phases() {
    std::vector<int> out;
    bool training = false;
    for (const auto& p : posts_.posts()) {
      if (p.port != kImportPort) continue;
      const Json e = Json::parse(p.text);
      const bool t = e.contains("e");
      if (!t || !training) out.push_back(e["phase_id"]);
      training = t;
    }
    return out;
  }

  static inline std::string model_;
  static inline std::string wav_;
};

TEST_F(ModelImportProgram, ImportFillsAnAmpSlotWithASealedFit) {
  const Json r = call(8, {{"s", 6}, {"p", model_}, {"d", wav_}, {"e", 1}, {"sp", 2}, {"sl", 512}});
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(r["data"]["slots"][6]["used"], true);
  EXPECT_EQ(phases(), (std::vector<int>{1, 3, 4, 5, 5, 6, 7}));
  const Json read = call(29, {{"s", 6}});
  ASSERT_TRUE(read["success"]) << read;
  const std::string hex = read["data"]["dataHex"];
  std::vector<std::uint8_t> frame;
  // Two hex digits make one byte, so "0aff" becomes 10, 255; the i + 1 bound keeps substr from
  // taking a lone last digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    frame.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(oskelo::seal::check_frame(frame), oskelo::seal::SealStatus::ok);
}

TEST_F(ModelImportProgram, ConversionWritesTheModelToAFile) {
  const Json r = call(41, {{"p", model_}, {"d", wav_}, {"n", "Devsim Fit"}, {"e", 1}, {"sp", 2}, {"sl", 512}});
  ASSERT_TRUE(r["success"]) << r;
  const std::string out = r["data"]["output_path"];
  EXPECT_EQ(std::filesystem::path(out).filename(), "Devsim_Fit.bin");
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> frame{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(r["data"]["profile_bytes"], frame.size());
  EXPECT_EQ(oskelo::seal::check_frame(frame), oskelo::seal::SealStatus::ok);
  EXPECT_EQ(phases(), (std::vector<int>{1, 3, 4, 5, 5, 6, 7}));
  // Comes last because the output file lies directly in the folder this removes.
  EXPECT_TRUE(oskelo::nam::remove_work_dir(std::filesystem::path(out).parent_path()));
}

}  // namespace
