// The whole road as the application takes it: the shared library loaded by path, a2 and a1 only,
// against the `oskelo-devsim --device tolbarvenna` program in a process of its own (real time).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "program_suite.h"

namespace {

namespace fs = std::filesystem;
using oskelo::Json;
using oskelo::drums::testing::put_kit;
using oskelo::drums::testing::put_song;

class DrumProgram : public oskelo::testing::ProgramSuite {
 protected:
  // The drive shows soon after the enter request, so a storage pass takes well under a second.
  static void SetUpTestSuite() {
    start(OSKELO_DEVSIM_PATH, OSKELO_LIBRARY_PATH, {"--device", "tolbarvenna,drive-delay-ms=200"});
  }
};

TEST_F(DrumProgram, LiveOperations) {
  const Json caps = call(43);
  ASSERT_TRUE(caps["success"]) << caps;
  EXPECT_EQ(caps["data"]["ppqn"], 960);

  const Json selected = call(47, {{"song", 3}, {"bpmX100", 9000}});
  ASSERT_TRUE(selected["success"]) << selected;
  EXPECT_EQ(selected["data"]["songSlot"], 3);
  EXPECT_EQ(selected["data"]["bpmX100"], 9000);
  EXPECT_EQ(call(45, {{"code", 1}})["data"]["playing"], 1);

  // The factory part A: four kicks and eight hats, read in pages of 8.
  const Json events = call(50, {{"section", 2}, {"all", true}});
  ASSERT_TRUE(events["success"]) << events;
  EXPECT_EQ(events["data"]["total"], 12);
  EXPECT_EQ(events["data"]["events"].size(), 12u);
  EXPECT_EQ(events["data"]["events"][0], Json({{"note", 36}, {"tick", 0}, {"velocity", 100}}));

  const Json uploaded = call(57, {{"sub", 1}, {"section", 4}, {"dataHex", std::string(100 * 2, 'a')}});
  ASSERT_TRUE(uploaded["success"]) << uploaded;
  EXPECT_EQ(uploaded["data"]["totalLen"], 100);
  EXPECT_EQ(uploaded["data"]["received"], 100);
  EXPECT_EQ(call(52, {{"kind", 0}, {"slot", 12}})["data"]["name"], "Song 12");
}

TEST_F(DrumProgram, SongsKitsAndTheIndexOnTheDrive) {
  const fs::path sources = folder() / "sources";
  put_song(sources / "song", 100);
  put_kit(sources / "kit");
  EXPECT_EQ(call(60, {{"p", 7}}), Json({{"data", Json::object()}, {"success", true}}));

  const Json written = call(58, {{"songs", {{5, "Five", (sources / "song").string()}}},
                                 {"kits", {{2, "Two", (sources / "kit").string()}}}});
  ASSERT_TRUE(written["success"]) << written;
  EXPECT_EQ(written["data"]["songs"], Json({5}));
  EXPECT_EQ(written["data"]["kits"], Json({2}));
  EXPECT_EQ(written["data"]["mscSupported"], true);
  EXPECT_EQ(posts().texts_to(7), (std::vector<std::string>{
                                     R"({"phase":"Entering USB storage"})",
                                     R"({"index":1,"phase":"Writing songs","slot":5,"total":1})",
                                     R"({"index":1,"phase":"Writing kits","slot":2,"total":1})",
                                     R"({"phase":"Index"})",
                                     R"({"phase":"Ejecting"})",
                                     R"({"kits":[2],"phase":"Done","songs":[5]})",
                                 }));

  // The drive is gone after the pass; the index alone shows it again at the same root and posts
  // nothing.
  const fs::path root = written["data"]["root"].get<std::string>();
  EXPECT_FALSE(fs::exists(root));
  const Json index = call(59, {{"songs", {{5, "Five", "/nowhere"}, {6, "Six", "/nowhere"}}}});
  ASSERT_TRUE(index["success"]) << index;
  EXPECT_EQ(index["data"], Json({{"kits", Json::array()}, {"mscSupported", true}, {"root", root.string()},
                                 {"songs", {5, 6}}}));
  EXPECT_EQ(posts().texts_to(7).size(), 6u);
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
