// The whole road as the application takes it: the shared library loaded by path, a2 and a1 only,
// against the `oskelo-devsim --device kt730` program in a process of its own (real time).
//
// The library picks its simulator once per process, so each test starts its own program and
// needs a process of its own; ctest runs every test alone.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devsim_program.h"
#include "event_recorder.h"
#include "library_calls.h"
#include "test_files.h"

namespace {

using oskelo::Json;
using oskelo::testing::DevsimProgram;
using oskelo::testing::EventRecorder;
using oskelo::testing::Library;
using Bytes = std::vector<std::uint8_t>;

class Kt730DevsimProgram : public ::testing::Test {
 protected:
  // Starts the program with `args` and loads the library against it; the test goes on only
  // when neither failed nor skipped.
  void start(const std::vector<std::string>& args) {
    static bool program_started = false;
    if (program_started) GTEST_SKIP() << "the library already chose a simulator in this process: run this test alone";
    program_started = true;
    program_ = DevsimProgram::start(OSKELO_DEVSIM_PATH, args);
    ASSERT_TRUE(program_->serving()) << program_->failure();
    lib_ = Library::load(OSKELO_LIBRARY_PATH);
    ASSERT_TRUE(lib_.loaded());
  }
  bool started() const { return !IsSkipped() && !HasFatalFailure(); }

  Json call(std::uint32_t op, const Json& request = Json::object()) const { return lib_.call(op, request); }

  std::unique_ptr<DevsimProgram> program_;
  Library lib_;
};

// A raw image the loader accepts: the chip's model text at bytes 16..21, no blank footer.
Bytes raw_image(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
  const std::string model = "AC632N";
  std::copy(model.begin(), model.end(), b.begin() + 16);
  return b;
}

TEST_F(Kt730DevsimProgram, OperationsAndAWholeFlash) {
  start({"--device", "kt730"});
  if (!started()) return;
  // The setting is read at the first flash; the simulated loader runs any 23,040 bytes.
  const std::string loader = oskelo::testing::write_test_file(program_->folder(), "loader.bin", Bytes(23040, 0x5A));
  setenv("OSKELO_KT730_LOADER", loader.c_str(), 1);
  static EventRecorder posts;
  lib_.set_host(&posts.host_api());

  const Json info = call(62);
  ASSERT_TRUE(info["success"]) << info;
  EXPECT_EQ(info["data"]["encoders"], 4);
  EXPECT_EQ(info["data"]["firmware"], "1.4.12");

  const Json label = Json({{"label", "LEAD"}, {"preset", 5}});
  EXPECT_EQ(call(66, {{"preset", 5}, {"label", "LEAD"}}), oskelo::testing::ok(label));
  EXPECT_EQ(call(65, {{"preset", 5}}), oskelo::testing::ok(label));

  // 40 seven-bit bytes: three chunks out, three back.
  Bytes body(40);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(0x30 + i);
  const Json stored = Json({{"body", Json(body)}, {"preset", 2}, {"slot", 1}, {"valueIndex", 3}});
  EXPECT_EQ(call(92, {{"preset", 2}, {"slot", 1}, {"valueIndex", 3}, {"body", body}}), oskelo::testing::ok(stored));
  EXPECT_EQ(call(91, {{"preset", 2}, {"slot", 1}}), oskelo::testing::ok(stored));

  // 6,000 bytes: two 4 KiB sectors to erase, and two chunks of the loader's 4 KiB to write and
  // verify.
  ASSERT_EQ(call(97, {{"p", 97}}), oskelo::testing::ok(Json::object()));
  const std::string path = oskelo::testing::write_test_file(program_->folder(), "image.bin", raw_image(6000));
  const Json flashed = call(98, {{"p", path}, {"rawImage", true}});
  ASSERT_TRUE(flashed["success"]) << flashed;
  const Json& report = flashed["data"];
  EXPECT_EQ(report["imagePath"], path);
  EXPECT_EQ(report["imageBytes"], 6000);
  EXPECT_EQ(report["erasedBytes"], 8192);
  EXPECT_EQ(report["verified"], true) << "the flash read back equals the image";
  EXPECT_EQ(report["ranApp"], true);
  EXPECT_EQ(report["imageSha256"], report["sourceImageSha256"]);
  EXPECT_EQ(report["isduFooter"], nullptr);
  EXPECT_EQ(report["inquiry"], "QJ UBOOT");
  EXPECT_EQ(report["flashSize"], 524288);
  EXPECT_EQ(report["loaderBytes"], 23040);
  EXPECT_EQ(report["ioSize"], 4096);
  EXPECT_EQ(report["postJumpDisks"], Json({"UDISK"}));

  std::vector<std::string> phases;
  for (const std::string& text : posts.texts_to(97)) phases.push_back(Json::parse(text)["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"Preparing", "Detaching", "Waiting for UBOOT", "Loader ready", "Erasing",
                                              "Erasing", "Writing", "Writing", "Verifying", "Verifying", "Rebooting",
                                              "Done"}));
  ASSERT_FALSE(posts.texts_to(97).empty());
  EXPECT_EQ(posts.texts_to(97).back(), R"({"bytesTransferred":6000,"phase":"Done","progress":1.0,"totalBytes":6000})");

  // The started application is back on MIDI and the next request finds it.
  EXPECT_EQ(call(65, {{"preset", 5}}), oskelo::testing::ok(label));
}

TEST_F(Kt730DevsimProgram, ATimeOutNamesTheCommandAndItsSequenceNumber) {
  // Replies with a broken checksum are no replies: only the probes are answered.
  start({"--device", "kt730", "--fault", "kt730-bad-checksum"});
  if (!started()) return;
  // The probes of the four port pairs take 1 to 4; the second output with the second input
  // answers.
  EXPECT_EQ(call(64, {{"preset", 1}}),
            oskelo::testing::fail("Timed out waiting for KT730 response (cmd=0x10, seq=0x05)"));
}

}  // namespace
