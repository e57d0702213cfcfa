// amp-fit end to end: WAV files of a known amp in, a sealed model out, the loss down.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "engine/wav_codec.h"
#include "reference_pair.h"
#include "seal/sealed_frame.h"
#include "temp_dir.h"

namespace oskelo::engine {
namespace {

// The fixture leaves a dry signal and the amp's response to it as two WAV files in dir_. Each test
// then launches the tool as a separate process on them and judges it by exit status, printed text
// and the model.bin it leaves.
class AmpFitTool : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const testing::SignalPair pair = testing::reference_pair(16000);
    write(dir_ / "in.wav", encode_wav_f32_mono(pair.input, 16000));
    write(dir_ / "out.wav", encode_wav_f32_mono(pair.output, 16000));
  }

  static void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the tool opens it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }

  // Runs the tool with `args` after its three paths; gives its exit status and what it printed.
  int run(const std::string& args, std::string& out) {
    // popen reads standard output only, so standard error is folded into it; otherwise the error
    // texts could not be searched.
    const std::string cmd = std::string(OSKELO_AMP_FIT) + " " + (dir_ / "in.wav").string() + " " +
                            (dir_ / "out.wav").string() + " " + (dir_ / "model.bin").string() + " " + args + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    char buf[512];
    while (pipe && std::fgets(buf, sizeof buf, pipe)) out += buf;
    // pclose waits for the tool to end. A pipe that never opened gives -1, which WIFEXITED
    // rejects, so it comes out as -1 too.
    const int status = pipe ? pclose(pipe) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

};

TEST_F(AmpFitTool, FitsAKnownAmpAndWritesASealedModel) {
  std::string out;
  ASSERT_EQ(run("--rate 16000 --epochs 4 --iterations 25 --batch 2 --segment 1024 --learning-rate 0.01 --seed 3",
                out),
            0)
      << out;
  std::smatch m;
  // A first loss printed as nan does not match, so the test stops here instead of comparing
  // nonsense.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("first loss ([0-9.]+), final loss ([0-9.]+)"))) << out;
  const double first = std::stod(m[1]), last = std::stod(m[2]);
  // With a first loss of 0.5 the final one must be under 0.35.
  EXPECT_LT(last, 0.7 * first) << out;

  std::ifstream in(dir_ / "model.bin", std::ios::binary);
  const seal::Bytes frame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seal::check_frame(frame), seal::SealStatus::ok);
  seal::Bytes payload;
  ASSERT_EQ(seal::open_frame(frame, payload), seal::SealStatus::ok);
  EXPECT_EQ(payload.size(), 12242u);
  EXPECT_EQ(std::string(payload.begin(), payload.begin() + 4), "DDPB");
}

TEST_F(AmpFitTool, RefusesBadOptionsAndMissingFiles) {
  std::string out;
  EXPECT_EQ(run("--epochs x", out), 2);
  EXPECT_NE(out.find("bad value for --epochs"), std::string::npos) << out;
  // run appends to out, so text from the last run must go first.
  out.clear();
  EXPECT_EQ(run("--normalize loud", out), 2);
  out.clear();
  // The pair holds 16000 samples, too few for one segment of 100000. Status 1 marks a run that
  // failed, 2 a command line that was refused.
  EXPECT_EQ(run("--segment 100000 --rate 16000", out), 1) << "longer than the aligned signal";
  EXPECT_NE(out.find("amp-fit: "), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "model.bin"));
  std::filesystem::remove(dir_ / "in.wav");
  out.clear();
  EXPECT_EQ(run("", out), 1);
  EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
}

}  // namespace
}  // namespace oskelo::engine
