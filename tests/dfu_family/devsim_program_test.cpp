// The whole road as the application takes it: the shared library loaded by path, a2 and a1 only,
// against the `oskelo-devsim --device MODEL` program in a process of its own (real time), for
// each of the four models that speak the link.
#include <gtest/gtest.h>

#include <memory>

#include <zlib.h>

#include "devsim_program.h"
#include "event_recorder.h"
#include "library_calls.h"
#include "test_files.h"
#include "wav_fixture.h"

namespace {

using oskelo::Json;
using oskelo::testing::DevsimProgram;
using oskelo::testing::EventRecorder;
using oskelo::testing::Library;

std::string write_file(const DevsimProgram& program, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  return oskelo::testing::write_test_file(program.folder(), name, bytes);
}

// One program per model (ctest runs each case in a process of its own: the library reaches one
// simulator for its whole life). The program serves the model named on its command line.
class DfuFamilyDevsimProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(DfuFamilyDevsimProgram, SlotsOfTheSimulatedDevice) {
  const std::string model = GetParam();
  const auto program = DevsimProgram::start(OSKELO_DEVSIM_PATH, {"--device", model});
  ASSERT_TRUE(program->serving()) << program->failure();
  const Library lib = Library::load(OSKELO_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded());
  static EventRecorder posts;
  lib.set_host(&posts.host_api());
  const Json k = {{"k", model}};
  const auto with_k = [&](Json request) {
    request["k"] = model;
    return request;
  };

  EXPECT_EQ(lib.call(3), Json::parse(R"({"data":{"dfu":false,"midi":true},"success":true})"));
  EXPECT_EQ(lib.call(16)["data"]["devices"],
            Json::array({Json{{"dfu", false}, {"kind", model}, {"midi", true}}}));

  const Json amp = lib.call(4, k);
  ASSERT_EQ(amp["data"]["slots"].size(), 9u) << amp.dump();
  EXPECT_EQ(amp["data"]["slots"][0]["name"], "Factory Amp 1");
  EXPECT_EQ(amp["data"]["mock"], false);
  EXPECT_EQ(lib.call(5, with_k({{"s", 3}}))["data"]["active_slot"], 3);
  EXPECT_EQ(lib.call(6, with_k({{"s", 3}, {"r", 5}, {"g", 6}, {"b", 7}}))["data"]["slots"][3]["color"],
            Json::parse("[5,6,7]"));

  const Json ir = lib.call(9, k);
  ASSERT_EQ(ir["data"]["slots"].size(), 9u) << ir.dump();
  EXPECT_EQ(ir["data"]["slot_count"], 9);
  EXPECT_FALSE(ir["data"].contains("mock"));
  EXPECT_EQ(ir["data"]["slots"][8]["name"], "Cab 9");
  EXPECT_EQ(lib.call(10, with_k({{"s", 8}}))["data"]["active_slot"], 8);
  EXPECT_EQ(lib.call(11, with_k({{"s", 8}, {"r", 1}, {"g", 2}, {"b", 3}}))["data"]["slots"][8]["color"],
            Json::parse("[1,2,3]"));

  ASSERT_TRUE(lib.call(15, {{"p", 77}})["success"].get<bool>());
  std::vector<std::uint8_t> file(130);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i);
  const Json uploaded = lib.call(7, with_k({{"s", 4}, {"p", write_file(*program, "amp.ead", file)}, {"n", "Mine"}}));
  const Json& slot = uploaded["data"]["slots"][4];
  EXPECT_EQ(slot["name"], "Mine") << uploaded.dump();
  EXPECT_EQ(slot["length"], 130);
  EXPECT_EQ(slot["crc32"], crc32(0, file.data(), static_cast<uInt>(file.size())));
  std::vector<std::string> progress;
  for (const auto& post : posts.posts()) {
    if (post.port == 77) progress.push_back(post.text);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{R"({"phase":"Uploading","progress":0.0})",
                                                R"({"phase":"Uploading","progress":0.49230769230769234})",
                                                R"({"phase":"Uploading","progress":0.9846153846153847})",
                                                R"({"phase":"Uploading","progress":1.0})"}));
  EXPECT_EQ(lib.call(36, with_k({{"s", 4}}))["data"]["slots"][4]["name"], "Factory Amp 5");

  const auto wav = oskelo::dfu_family::testing::wav_image(1, 1, 44100, 16, std::vector<std::uint8_t>(200, 1));
  const Json imported = lib.call(12, with_k({{"s", 2}, {"p", write_file(*program, "cab.wav", wav)}, {"n", "Room"}}));
  EXPECT_EQ(imported["data"]["slots"][2]["name"], "Room") << imported.dump();
  EXPECT_EQ(imported["data"]["slots"][2]["taps"], 100);
  EXPECT_EQ(imported["data"]["active_slot"], 2);
  EXPECT_EQ(lib.call(37, with_k({{"s", 2}}))["data"]["slots"][2]["name"], "Cab 3");
}

INSTANTIATE_TEST_SUITE_P(Models, DfuFamilyDevsimProgram, ::testing::Values("darnok", "belsim", "fantur", "gormel"),
                         [](const ::testing::TestParamInfo<const char*>& model) { return std::string(model.param); });

}  // namespace
