// Operations 8 and 41 end to end: a2 -> the capture job -> the engine's fit -> the result pipe
// through the devsim seam -> the simulated devices' AMP slots or an output file, on the bench.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "device_bench.h"
#include "devsim/dfu_family_sim.h"
#include "devsim/pirodaxe_sim.h"
#include "devsim/simulator.h"
#include "engine/wav_codec.h"
#include "model_fixtures.h"
#include "nam/work_folders.h"
#include "seal/sealed_frame.h"

namespace oskelo::nam {
namespace {

namespace fs = std::filesystem;
using oskelo::testing::DeviceBench;

constexpr std::int64_t kImportPort = 77;

DeviceBench& bench() { return DeviceBench::get(); }

// Empty until prepare() assigns it through the returned reference; the tests then use the same
// object to look inside the device they reach through bench().call().
std::shared_ptr<devsim::PirodaxeSim>& pirodaxe() {
  static std::shared_ptr<devsim::PirodaxeSim> sim;
  return sim;
}

std::shared_ptr<devsim::DfuFamilySim>& darnok() {
  static std::shared_ptr<devsim::DfuFamilySim> sim;
  return sim;
}

// A small WaveNet file in the bench's folder.
std::string tiny_model(const std::string& name = "Tiny Amp.nam") {
  const std::string path = (bench().folder() / name).string();
  std::ofstream(path) << testing::wavenet_file({}).dump();
  return path;
}

// The import port's events, parsed, in order.
std::vector<Json> import_events() {
  std::vector<Json> out;
  for (const auto& p : bench().events().posts()) {
    if (p.port == kImportPort) out.push_back(Json::parse(p.text));
  }
  return out;
}

// The phases posted, a run of training events counting as one more 5; and the progress never
// going back.
std::vector<int> phases_in_order() {
  // Events with an "e" key are training events. An opening 5 without it, then two with it, give 5,
  // 5. Equal progress values pass, a smaller one fails.
  std::vector<int> out;
  bool training = false;
  double last = 0;
  for (const Json& e : import_events()) {
    const bool t = e.contains("e");
    if (!t || !training) out.push_back(e["phase_id"]);
    training = t;
    const double p = e["progress"];
    EXPECT_GE(p, last) << e;
    last = p;
  }
  return out;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Small overrides keep the fit short: one epoch of two iterations over short segments.
Json small_fit(Json request) {
  // Replaces any "e", "sp" or "sl" already in the request; the caller's object is untouched since
  // the argument is taken by value.
  request["e"] = 1;
  request["sp"] = 2;
  request["sl"] = 512;
  return request;
}

class ImportOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Faults go first, since one left by an earlier test could also hit the call below; events go
    // last, so what that call posts is not counted in the test.
    bench().simulator().clear_faults();
    ASSERT_TRUE(bench().call(2, {{"p", kImportPort}})["success"]);
    bench().events().clear();
  }
};

TEST_F(ImportOps, ConversionWritesACheckedFrameWithItsPhasesInOrder) {
  // With no "d" in the request there is no reading phase, so 3 is missing from the list below. The
  // output name comes from the model's: "Tiny Amp.nam" gives "Tiny_Amp.bin".
  const Json r = bench().call(41, small_fit({{"p", tiny_model()}}));
  ASSERT_TRUE(r["success"]) << r;
  const std::string out = r["data"]["output_path"];
  EXPECT_EQ(fs::path(out).filename(), "Tiny_Amp.bin");
  const auto frame = file_bytes(out);
  EXPECT_EQ(r["data"]["profile_bytes"], frame.size());
  EXPECT_EQ(seal::check_frame(frame), seal::SealStatus::ok);
  EXPECT_EQ(phases_in_order(), (std::vector<int>{1, 4, 5, 5, 6, 7}));
  const std::vector<Json> events = import_events();
  EXPECT_EQ(events.front(), (Json{{"phase_id", 1}, {"progress", 0.0}}));
  EXPECT_EQ(events.back(), (Json{{"phase_id", 7}, {"progress", 1.0}}));
  // Phases 6 and 7 post one event each, so the third from the end is the last training event:
  // epoch 1 of 1, iteration 2 of 2, at 0.90, with the last tenth left for the two phases after it.
  const Json& last_training = events[events.size() - 3];
  EXPECT_EQ(last_training["e"], 1);
  EXPECT_EQ(last_training["i"], 2);
  EXPECT_EQ(last_training["te"], 1);
  EXPECT_EQ(last_training["ti"], 2);
  EXPECT_NEAR(last_training["progress"].get<double>(), 0.90, 1e-9);
  EXPECT_TRUE(remove_work_dir(fs::path(out).parent_path()));
}

TEST_F(ImportOps, UploadFillsThePirodaxesAmpSlotWithTheSealedFit) {
  // The spaces around the name are there to be trimmed: the slot must report "Fitted".
  const Json r = bench().call(8, small_fit({{"s", 2}, {"p", tiny_model()}, {"n", " Fitted "}, {"k", "pirodaxe"}}));
  ASSERT_TRUE(r["success"]) << r;
  const Json& slot = r["data"]["slots"][2];
  EXPECT_EQ(slot["used"], true);
  EXPECT_EQ(slot["name"], "Fitted");
  // Looks at the bytes the device itself holds, not the reply, then ties the two together through
  // the length.
  pirodaxe()->device().with_slots([&](devsim::PirodaxeSlots& s) {
    const auto& content = s.amp().slots[2].content;
    EXPECT_EQ(seal::check_frame(content), seal::SealStatus::ok);
    EXPECT_EQ(slot["length"], content.size());
  });
  EXPECT_EQ(phases_in_order(), (std::vector<int>{1, 4, 5, 5, 6, 7}));
}

// A short input of the caller's, in the bench's folder.
std::string short_wav() {
  const std::string wav = (bench().folder() / "di.wav").string();
  const auto image = engine::encode_wav_f32_mono(testing::test_signal(20000), 44100);
  std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                             static_cast<std::streamsize>(image.size()));
  return wav;
}

TEST_F(ImportOps, UploadOverTheCallersWavPostsTheReadingPhase) {
  const Json r = bench().call(8, small_fit({{"s", 4}, {"p", tiny_model()}, {"d", short_wav()}, {"k", "pirodaxe"}}));
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(phases_in_order(), (std::vector<int>{1, 3, 4, 5, 5, 6, 7}));
}

TEST_F(ImportOps, UploadFillsTheDarnoksAmpSlotWithTheSealedFit) {
  const Json r = bench().call(8, small_fit({{"s", 3}, {"p", tiny_model()}, {"d", short_wav()}, {"n", "Fitted"},
                                            {"k", "darnok"}}));
  ASSERT_TRUE(r["success"]) << r;
  const auto content = darnok()->device().content(devsim::DfuFamilyDevice::Kind::kAmp, 3);
  EXPECT_EQ(seal::check_frame(content), seal::SealStatus::ok);
  EXPECT_EQ(r["data"]["slots"][3]["length"], content.size());
  EXPECT_EQ(r["data"]["slots"][3]["name"], "Fitted");
  EXPECT_EQ(phases_in_order(), (std::vector<int>{1, 3, 4, 5, 5, 6, 7}));
}

// A container model goes to a DFU-family device only when it reports firmware 1.6.
TEST_F(ImportOps, RestrictedModelGoesOnlyToTheVersionThatPlaysIt) {
  const std::string container = (bench().folder() / "slim.nam").string();
  std::ofstream(container) << testing::container_file({testing::submodel(1.0, testing::wavenet_file({}))}).dump();
  // A copy, not a reference, so the later comparison sees the slot as it was before the refused
  // call.
  const auto before = darnok()->device().content(devsim::DfuFamilyDevice::Kind::kAmp, 1);
  const Json request = small_fit({{"s", 1}, {"p", container}, {"k", "darnok"}});

  // 1.5 is refused before the first phase is posted, so there are no events at all and the slot
  // keeps its bytes.
  darnok()->device().set_runtime_version("1.5");
  EXPECT_EQ(bench().call(8, request), (Json{{"error", "E_4012"}, {"success", false}}));
  EXPECT_TRUE(import_events().empty());
  EXPECT_EQ(darnok()->device().content(devsim::DfuFamilyDevice::Kind::kAmp, 1), before);

  // The same request now passes: a leading V and a third number do not stop 1.6 from being
  // recognised.
  darnok()->device().set_runtime_version("V1.6.2");
  const Json r = bench().call(8, request);
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(seal::check_frame(darnok()->device().content(devsim::DfuFamilyDevice::Kind::kAmp, 1)),
            seal::SealStatus::ok);
  EXPECT_EQ(phases_in_order(), (std::vector<int>{1, 4, 5, 5, 6, 7}));
}

TEST_F(ImportOps, PipeFailuresThroughTheSeamAreTheJobsCodes) {
  struct Case {
    std::string_view fault;
    const char* code;
    std::vector<int> phases;  // nothing is delivered after a failed fit
  };
  // Only a failed create stops before the training events: it leaves the single 5 that comes
  // without "e". The other two faults let training report, which adds the second 5, and show up
  // afterwards, so 6 is not posted.
  const Case cases[] = {
      {devsim::kFaultPipeCreateFails, "E_2011", {1, 3, 4, 5}},
      {devsim::kFaultPipeCorrupts, "E_3003", {1, 3, 4, 5, 5}},
      {devsim::kFaultPipeTruncates, "E_3009", {1, 3, 4, 5, 5}},
  };
  const std::string model = tiny_model();
  const std::string wav = short_wav();
  for (const auto& [fault, code, phases] : cases) {
    // SetUp runs once per test, not per case, so each round clears the last fault and the last
    // events itself; otherwise faults would add up and phases would run together.
    bench().simulator().clear_faults();
    bench().simulator().add_fault(fault);
    bench().events().clear();
    const Json r = bench().call(41, small_fit({{"p", model}, {"d", wav}}));
    EXPECT_EQ(r, (Json{{"error", code}, {"success", false}})) << fault;
    EXPECT_EQ(phases_in_order(), phases) << fault;
  }
}

TEST_F(ImportOps, OverridesBelowOneAreRefusedAfterTheRender) {
  // small_fit() is not used here, since it would overwrite the 0 with 512. The refusal comes after
  // phase 4 and before any 5.
  const Json r = bench().call(41, {{"p", tiny_model()}, {"sl", 0}});
  EXPECT_EQ(r, (Json{{"error", "E_2003"}, {"success", false}}));
  EXPECT_EQ(phases_in_order(), (std::vector<int>{1, 4}));
}

// The names given here are the ones requests pass as "k". A device that could not be added makes
// this return false.
bool prepare(DeviceBench& b) {
  pirodaxe() = b.add<devsim::PirodaxeSim>("pirodaxe");
  darnok() = b.add<devsim::DfuFamilySim>("darnok");
  return pirodaxe() != nullptr && darnok() != nullptr;
}

}  // namespace
}  // namespace oskelo::nam

int main(int argc, char** argv) { return oskelo::testing::run_bench_tests(argc, argv, oskelo::nam::prepare); }
