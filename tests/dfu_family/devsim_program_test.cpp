// The whole road as the application takes it: the shared library loaded by path, a2 and a1 only,
// against the `oskelo-devsim --device darnok` program in a process of its own (real time).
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

TEST(DfuFamilyDevsimProgram, SlotsOfTheSimulatedDarnok) {
  const auto program = DevsimProgram::start(OSKELO_DEVSIM_PATH, {"--device", "darnok"});
  ASSERT_TRUE(program->serving()) << program->failure();
  const Library lib = Library::load(OSKELO_LIBRARY_PATH);
  ASSERT_TRUE(lib.loaded());
  static EventRecorder posts;
  lib.set_host(&posts.host_api());

  EXPECT_EQ(lib.call(3), Json::parse(R"({"data":{"dfu":false,"midi":true},"success":true})"));
  EXPECT_EQ(lib.call(16)["data"]["devices"], Json::parse(R"([{"dfu":false,"kind":"darnok","midi":true}])"));

  const Json amp = lib.call(4, {{"k", "darnok"}});
  ASSERT_EQ(amp["data"]["slots"].size(), 9u) << amp.dump();
  EXPECT_EQ(amp["data"]["slots"][0]["name"], "Factory Amp 1");
  EXPECT_EQ(lib.call(5, {{"s", 3}})["data"]["active_slot"], 3);
  EXPECT_EQ(lib.call(6, {{"s", 3}, {"r", 5}, {"g", 6}, {"b", 7}})["data"]["slots"][3]["color"], Json::parse("[5,6,7]"));

  ASSERT_TRUE(lib.call(15, {{"p", 77}})["success"].get<bool>());
  std::vector<std::uint8_t> model(130);
  for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<std::uint8_t>(i);
  const Json uploaded = lib.call(7, {{"s", 4}, {"p", write_file(*program, "amp.ead", model)}, {"n", "Mine"}});
  const Json& slot = uploaded["data"]["slots"][4];
  EXPECT_EQ(slot["name"], "Mine") << uploaded.dump();
  EXPECT_EQ(slot["length"], 130);
  EXPECT_EQ(slot["crc32"], crc32(0, model.data(), static_cast<uInt>(model.size())));
  EXPECT_EQ(posts.texts_with("Uploading").size(), 4u);  // 0, two chunks, and the end
  EXPECT_EQ(lib.call(36, {{"s", 4}})["data"]["slots"][4]["name"], "Factory Amp 5");

  const auto wav = oskelo::dfu_family::testing::wav_image(1, 1, 44100, 16, std::vector<std::uint8_t>(200, 1));
  const Json ir = lib.call(12, {{"s", 2}, {"p", write_file(*program, "cab.wav", wav)}, {"n", "Room"}});
  EXPECT_EQ(ir["data"]["slots"][2]["name"], "Room") << ir.dump();
  EXPECT_EQ(ir["data"]["slots"][2]["taps"], 100);
  EXPECT_EQ(ir["data"]["active_slot"], 2);
  EXPECT_EQ(lib.call(37, {{"s", 2}})["data"]["slots"][2]["name"], "Cab 3");
}

}  // namespace
