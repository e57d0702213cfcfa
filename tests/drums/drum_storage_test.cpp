// Operations 58 and 59 through a2: the simulated drum machine shows its drive after the enter
// request; the tests check the exact tree written on it, its files, the events and the result.
#include <gtest/gtest.h>

#include <map>

#include "drum_harness.h"
#include "drums/index_file.h"
#include "drums/song_file.h"
#include "fixtures.h"

namespace oskelo::drums::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every file and folder below `root`, relative, folders with a trailing slash.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  }
  // Directory iteration order is unspecified, so sorting is what makes an exact comparison
  // possible. The trailing slash takes part in the order: "drums/" comes before "drums/index.bin".
  std::sort(out.begin(), out.end());
  return out;
}

// Maps each regular file's relative path to its full contents, so two snapshots of a drive compare
// with one ==. Folders are skipped, so a new empty folder would not show up; tree() covers that.
std::map<std::string, Bytes> files(const fs::path& root) {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_file(e.path());
  }
  return out;
}

std::string text_of(const fs::path& p) {
  const Bytes b = read_file(p);
  return std::string(b.begin(), b.end());
}

// What one written song folder holds, in the form tree() gives: the folder itself, seven patterns,
// the name and the song file. The paths start with `folder`, so the caller passes it relative to
// the drive's root.
std::vector<std::string> song_files(const std::string& folder) {
  std::vector<std::string> out{folder + "/"};
  for (const char* f : {"fill_a.opat", "fill_b.opat", "intro.opat", "name.txt", "outro.opat", "part_a.opat",
                        "part_b.opat", "song.osong", "transition.opat"}) {
    out.push_back(folder + "/" + f);
  }
  return out;
}

class DrumStorage : public DrumTest {
 protected:
  // The base fixture goes first because drum() and call() are used right after it. The 5 passed
  // here is the same 5 that events() reads from.
  void SetUp() override {
    DrumTest::SetUp();
    drum().set_drive_delay(std::chrono::milliseconds(700), std::chrono::milliseconds(100));
    call(60, {{"p", 5}});
  }
  fs::path drive() const { return drum().storage() / "tolbar_venna"; }
  std::vector<std::string> events() const { return bench().events().texts_to(5); }
  // Kept apart from the drive, so tree(drive()) lists only what the operation wrote. It is a
  // member, so each test starts with an empty folder.
  TempDir sources;
};

TEST_F(DrumStorage, WritesSongsKitsAndTheIndex) {
  put_song(sources.path() / "rock", 100);
  put_song(sources.path() / "waltz", 90);
  put_kit(sources.path() / "kit");
  // A file that is no sample: the expected tree below has no readme.txt, so the kit folder must
  // not be copied wholesale.
  write_file(sources.path() / "kit" / "readme.txt", {'h', 'i'});
  // A job may be an object with named fields or an array of slot, name and source folder; the two
  // songs use one form each. The extra key "x" has to be ignored, and the second name keeps its
  // outer spaces and its two-byte UTF-8 letter.
  const Json request{{"songs", {{{"slot", 7}, {"name", "Intro Rock"}, {"srcDir", (sources.path() / "rock").string()}},
                                {12345, "  Zweite \xC3\xA9tude ", (sources.path() / "waltz").string()}}},
                     {"kits", {{{"slot", 3}, {"name", "Kit Drei"}, {"srcDir", (sources.path() / "kit").string()}, {"x", 1}}}}};
  const Json reply = call(58, request);
  EXPECT_EQ(reply, ok({{"kits", {3}}, {"mscSupported", true}, {"root", drum().storage_root().string()},
                       {"songs", {7, 12345}}}));

  // Slots become folder names padded to four digits, not cut to four: 3 gives 0003, 7 gives 0007
  // and 12345 stays as it is.
  std::vector<std::string> expected{"drums/", "drums/index.bin", "drums/kits/", "drums/kits/0003/",
                                    "drums/kits/0003/kit.okit", "drums/kits/0003/name.txt", "drums/kits/0003/samples/",
                                    "drums/songs/"};
  for (const char* s : {"clap", "crash", "hat_closed", "hat_open", "kick", "snare"}) {
    expected.push_back("drums/kits/0003/samples/" + std::string(s) + ".wav");
  }
  for (const auto& f : song_files("drums/songs/0007")) expected.push_back(f);
  for (const auto& f : song_files("drums/songs/12345")) expected.push_back(f);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(drive()), expected);

  const fs::path song = drive() / "drums/songs/0007";
  EXPECT_EQ(text_of(song / "name.txt"), "name=Intro Rock\n");
  EXPECT_EQ(text_of(drive() / "drums/songs/12345/name.txt"), "name=  Zweite \xC3\xA9tude \n");
  EXPECT_EQ(text_of(drive() / "drums/kits/0003/name.txt"), "name=Kit Drei\n");
  EXPECT_EQ(read_file(song / "part_b.opat"), *midi_to_pattern(read_file(sources.path() / "rock/part_b.mid")));
  EXPECT_EQ(read_file(song / "song.osong"), build_song_file());
  EXPECT_EQ(read_file(drive() / "drums/kits/0003/samples/clap.wav"), read_file(sources.path() / "kit/clap.wav"));
  // The 16-bit little-endian value at offset 16 equals the number of WAV files put_kit wrote; the
  // readme does not count.
  EXPECT_EQ(get_u16le(read_file(drive() / "drums/kits/0003/kit.okit"), 16), 6);
  EXPECT_EQ(read_file(drive() / "drums/index.bin"),
            build_index_file({{"Intro Rock", 7, 1}, {"  Zweite \xC3\xA9tude ", 12345, 1}}, {{"Kit Drei", 3, 1}}));

  // The whole list is compared, so the order of phases matters as well. "index" counts from 1 and
  // starts again for kits: songs run 1 and 2 of 2, then the kit is 1 of 1.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"({"phase":"Entering USB storage"})",
                          R"({"index":1,"phase":"Writing songs","slot":7,"total":2})",
                          R"({"index":2,"phase":"Writing songs","slot":12345,"total":2})",
                          R"({"index":1,"phase":"Writing kits","slot":3,"total":1})",
                          R"({"phase":"Index"})",
                          R"({"phase":"Ejecting"})",
                          R"({"kits":[3],"phase":"Done","songs":[7,12345]})",
                      }));
  // Payload 1 asks the device to enter storage mode and 2 to leave it, so exactly one pair is sent
  // for the whole pass.
  EXPECT_EQ(sent(0x6D), (std::vector<Bytes>{{1}, {2}}));
  EXPECT_FALSE(drum().drive_visible());
}

TEST_F(DrumStorage, AnEmptyRequestStillWritesAnEmptyIndex) {
  EXPECT_EQ(call(58), ok({{"kits", Json::array()}, {"mscSupported", true}, {"root", drum().storage_root().string()},
                          {"songs", Json::array()}}));
  // With no jobs, the songs and kits folders are not created either.
  EXPECT_EQ(tree(drive()), (std::vector<std::string>{"drums/", "drums/index.bin"}));
  EXPECT_EQ(read_file(drive() / "drums/index.bin").size(), 32u);
  EXPECT_EQ(events().back(), R"({"kits":[],"phase":"Done","songs":[]})");
}

TEST_F(DrumStorage, RefusedSourcesAreRefusedBeforeAnythingIsWritten) {
  // Each case spoils one source in an otherwise valid request. The lambdas capture nothing, so
  // they fit a plain function pointer, and each ignores the folder it does not need. The ride
  // sample is one put_kit does not write, so extra samples are checked too.
  const struct {
    const char* what;
    void (*spoil)(const fs::path& song, const fs::path& kit);
  } cases[] = {
      {"a MIDI file of 21 bytes", [](const fs::path& s, const fs::path&) { write_file(s / "fill_b.mid", Bytes(21, 0)); }},
      {"a missing section", [](const fs::path& s, const fs::path&) { fs::remove(s / "outro.mid"); }},
      {"an 8-bit sample", [](const fs::path&, const fs::path& k) { write_file(k / "ride.wav", wav_file({.bits = 8})); }},
      {"a missing snare", [](const fs::path&, const fs::path& k) { fs::remove(k / "snare.wav"); }},
  };
  for (const auto& c : cases) {
    // All cases share one fixture, so each resets the device and connects anew. Clearing comes
    // after call 44, so that the checks below see only this case's requests and events.
    drum().reset();
    ASSERT_TRUE(call(44)["success"].get<bool>());
    drum().clear_received();
    bench().events().clear();
    TempDir src;
    // The first song is valid on purpose. If sources were checked job by job while writing, its
    // folder would already be on the drive when the second song or the kit is refused.
    put_song(src.path() / "good", 100);
    put_song(src.path() / "song", 100);
    put_kit(src.path() / "kit");
    c.spoil(src.path() / "song", src.path() / "kit");
    const Json request{{"songs", {{1, "good", (src.path() / "good").string()}, {2, "song", (src.path() / "song").string()}}},
                       {"kits", {{1, "kit", (src.path() / "kit").string()}}}};
    EXPECT_EQ(call(58, request), fail("e")) << c.what;
    EXPECT_TRUE(tree(drive()).empty()) << c.what;
    // The sources are refused only after the drive was entered, so the pass still has to eject,
    // with no writing phase in between.
    EXPECT_EQ(events(), (std::vector<std::string>{R"({"phase":"Entering USB storage"})", R"({"phase":"Ejecting"})"}))
        << c.what;
    EXPECT_EQ(sent(0x6D), (std::vector<Bytes>{{1}, {2}})) << c.what;
  }
}

TEST_F(DrumStorage, AFailedWriteStillLeavesStorageMode) {
  put_song(sources.path() / "rock", 100);
  write_file(drive() / "drums", {'x'});  // a file where the storage folder goes
  const Json reply = call(58, {{"songs", {{7, "Rock", (sources.path() / "rock").string()}}}});
  EXPECT_FALSE(reply["success"].get<bool>());
  // rfind with position 0 tests for a prefix. The reason after the colon is left open.
  EXPECT_EQ(reply["error"].get<std::string>().rfind("cannot create folder " + (drum().storage_root() / "tolbar_venna/drums").string() + ": ", 0), 0u)
      << reply.dump();
  EXPECT_EQ(sent(0x6D), (std::vector<Bytes>{{1}, {2}}));
  EXPECT_EQ(events().back(), R"({"phase":"Ejecting"})");
  EXPECT_FALSE(drum().drive_visible());
}

TEST_F(DrumStorage, ADriveThatNeverAppearsEndsThePassWithoutALeaveRequest) {
  drum().set_drive_never_appears(true);
  const auto start = bench().clock().now();
  EXPECT_EQ(call(58), fail("e"));
  const auto waited = bench().clock().now() - start;
  // Time is read from the bench's clock. The wait for the drive must end within a window of 300
  // ms, from 8600 up to but not including 8900.
  EXPECT_GE(waited, std::chrono::milliseconds(8600));
  EXPECT_LT(waited, std::chrono::milliseconds(8900));
  EXPECT_EQ(sent(0x6D), (std::vector<Bytes>{{1}}));
  EXPECT_EQ(events(), (std::vector<std::string>{R"({"phase":"Entering USB storage"})"}));

  drum().clear_received();
  drum().set_storage_supported(false);
  EXPECT_EQ(call(59), fail("e"));  // not supported, and no drive: the same wait, then "e"
  EXPECT_EQ(sent(0x6D), (std::vector<Bytes>{{1}}));
}

TEST_F(DrumStorage, ADrivePresentAtOnceIsUsedWithoutWaiting) {
  ASSERT_TRUE(call(56, {{"action", 1}})["success"].get<bool>());
  // Longer than both delays given in SetUp, so the drive is up before operation 58 begins.
  bench().sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(drum().drive_visible());
  // Drops the traffic of operation 56, so that front() below is the first request of operation 58.
  drum().clear_received();
  // The device now also says it has no storage mode: the drive it shows is used all the same.
  drum().answer(0x6D, 0x7E, {});
  const Json reply = call(58);
  EXPECT_EQ(reply["data"]["mscSupported"], false);
  const auto r = drum().received();
  // Must stop the test on failure, since front() and back() need a non-empty list.
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r.front().payload, Bytes{1});
  EXPECT_EQ(r.back().payload, Bytes{2});
  // Waiting even the 700 ms set in SetUp would break this limit.
  EXPECT_LT(r.back().at - r.front().at, std::chrono::milliseconds(100));
}

TEST_F(DrumStorage, WritingTheIndexAloneTouchesNothingElse) {
  put_song(sources.path() / "rock", 100);
  put_kit(sources.path() / "kit");
  ASSERT_TRUE(call(58, {{"songs", {{7, "Rock", (sources.path() / "rock").string()}}},
                        {"kits", {{3, "Kit", (sources.path() / "kit").string()}}}})["success"].get<bool>());
  const auto before = files(drive());
  bench().events().clear();
  drum().clear_received();

  // The source folders do not exist, so operation 59 must succeed without reading them. Slots 9
  // and 2 are out of order to show that the reply and the index keep the order of the request.
  const Json request{{"songs", {{9, "Nine", "/no/such/folder"}, {2, "Two", "/no/such/folder"}}},
                     {"kits", {{{"slot", 4}, {"name", "Four"}, {"srcDir", "/nowhere"}}}}};
  EXPECT_EQ(call(59, request), ok({{"kits", {4}}, {"mscSupported", true}, {"root", drum().storage_root().string()},
                                   {"songs", {9, 2}}}));
  auto after = files(drive());
  EXPECT_EQ(after["drums/index.bin"], build_index_file({{"Nine", 9, 1}, {"Two", 2, 1}}, {{"Four", 4, 1}}));
  // Puts the old index back into the new snapshot, so the comparison covers every other file by
  // name and content.
  after["drums/index.bin"] = before.at("drums/index.bin");
  EXPECT_EQ(after, before);
  // Unlike operation 58, this one reports no phases, though it still enters and leaves storage
  // mode.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(sent(0x6D), (std::vector<Bytes>{{1}, {2}}));
}

TEST_F(DrumStorage, UnreadableJobListsAreRefusedBeforeTheDeviceIsAsked) {
  for (const std::uint32_t op : {58u, 59u}) {
    // A null list is an error, whereas a missing key counts as an empty list, as the empty request
    // above shows.
    const Json songs = call(op, {{"songs", nullptr}});
    EXPECT_EQ(songs["error"].get<std::string>().rfind("invalid songs: ", 0), 0u) << songs.dump();
    // This array has a slot and a name but lacks the third element, the source folder.
    const Json kits = call(op, {{"kits", {{1, "k"}}}});
    EXPECT_EQ(kits["error"].get<std::string>().rfind("invalid kits: ", 0), 0u) << kits.dump();
  }
  EXPECT_TRUE(drum().received().empty());
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace oskelo::drums::testing
