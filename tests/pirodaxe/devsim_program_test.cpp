// The whole road as the application takes it: the shared library loaded by path, a2 and a1 only,
// against the `oskelo-devsim --device pirodaxe` program in a process of its own (real time).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/wav_codec.h"
#include "program_suite.h"
#include "seal/sealed_frame.h"

namespace {

using oskelo::Json;

// The tests share one start of the device program and the library, because gtest runs
// SetUpTestSuite once for the whole suite. Each test therefore registers the ports it listens on
// and picks its posts by port number.
class DevsimProgram : public oskelo::testing::ProgramSuite {
 protected:
  static void SetUpTestSuite() { start(OSKELO_DEVSIM_PATH, OSKELO_LIBRARY_PATH, {"--device", "pirodaxe"}); }
};

TEST_F(DevsimProgram, OperationsAndTheEventBurst) {
  // Registering the event port starts the hub; the state read becomes a burst on the port.
  EXPECT_EQ(call(24, {{"p", 41}}), Json({{"data", Json::object()}, {"success", true}}));
  // Real time here: activePreset, presetVolume and two events per position.
  ASSERT_TRUE(posts_.wait_for(2 + 8 * 2, std::chrono::seconds(10)));
  // The burst has an order: the active preset comes first, so a listener knows the slot before the
  // details of its positions arrive.
  EXPECT_EQ(posts_.posts()[0].port, 41);
  EXPECT_EQ(posts_.posts()[0].text, R"({"slot":0,"t":"activePreset"})");

  const Json names = call(20);
  ASSERT_TRUE(names["success"]) << names;
  EXPECT_EQ(names["data"]["names"].size(), 64u);
  EXPECT_EQ(names["data"]["activeSlot"], 0);

  Json preset = call(21, {{"s", 0}});
  ASSERT_TRUE(preset["success"]) << preset;
  EXPECT_EQ(preset["data"]["name"], "Patch 1");
  // The preset read from slot 0 is edited and written to slot 3. The read-back below compares the
  // whole object, so every field must survive the way to the device and back, not only the two
  // changed here.
  preset["data"]["name"] = "Edited";
  preset["data"]["slots"][3]["enabled"] = false;
  EXPECT_EQ(call(22, {{"s", 3}, {"p", preset["data"]}, {"a", true}}),
            Json({{"data", {{"message", "Preset applied"}}}, {"success", true}}));
  EXPECT_EQ(call(21, {{"s", 3}})["data"], preset["data"]);
  EXPECT_EQ(call(23, {{"s", 3}}), Json({{"data", {{"message", "Preset saved"}}}, {"success", true}}));

  EXPECT_EQ(call(25)["data"], Json({{"enabled", true}}));
  EXPECT_EQ(call(26, {{"e", 0}})["data"], Json({{"enabled", false}}));
  EXPECT_EQ(call(27)["data"]["wirelessEnabled"], false);
  // A volume of 250 is brought down to 100 instead of failing the request. The channel sent along
  // with it is checked by a separate read, which shows that the write was kept and not merely
  // echoed.
  EXPECT_EQ(call(28, {{"usbVolume", 250}, {"midiChannel", 5}})["data"]["usbVolume"], 100);
  EXPECT_EQ(call(27)["data"]["midiChannel"], 5);
  EXPECT_EQ(call(39)["data"], Json({{"leaseMs", 3000}, {"routeSrc", "usb"}}));
  const Json snapshot = call(40);
  ASSERT_TRUE(snapshot["success"]) << snapshot;
  EXPECT_EQ(snapshot["data"]["slots"].size(), 8u);
}

// Two lowercase digits per byte, so 5 becomes "05" and the length is always twice the byte count.
// The buffer has room for the two digits and the terminating zero.
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buf[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// The reverse of hex_of. The bound i + 1 < size leaves out a last digit without a partner ("abc"
// gives only 0xab), and an empty string gives no bytes.
std::vector<std::uint8_t> bytes_of_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A file in `folder` (the suite's own, removed when it ends).
std::string write_file(const std::filesystem::path& folder, const std::string& name,
                       const std::vector<std::uint8_t>& bytes) {
  // The path is returned even when the file cannot be opened, so such a failure shows up in the
  // operation that is given the path. Mode "wb" replaces the content of an existing file.
  const std::string path = (folder / name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

TEST_F(DevsimProgram, SlotsAndTheme) {
  const Json hub = {{"k", "pirodaxe"}};
  const Json amp = call(4, hub);
  ASSERT_TRUE(amp["success"]) << amp;
  EXPECT_EQ(amp["data"]["slots"][0]["name"], "Clean");
  EXPECT_EQ(amp["data"]["slots"][0]["color"], Json({32, 128, 255}));
  EXPECT_EQ(amp["data"]["active_slot"], 0);
  EXPECT_EQ(call(5, {{"s", 1}, {"k", "pirodaxe"}})["data"]["active_slot"], 1);
  EXPECT_EQ(call(9, hub)["data"]["slots"][0]["taps"], 1024);
  EXPECT_EQ(call(10, {{"s", 2}, {"k", "pirodaxe"}})["data"]["active_slot"], 2);

  // Raw AMP content written as hexadecimal comes back sealed.
  std::vector<std::uint8_t> content(300);
  // The cast wraps at 256: index 51 gives 255 and index 52 gives 260, stored as 4. Neighbouring
  // bytes differ, so a shifted or swapped piece would show in the comparison.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 5);
  const Json written = call(31, {{"s", 4}, {"h", hex_of(content)}, {"n", "Devsim"}});
  ASSERT_TRUE(written["success"]) << written;
  EXPECT_EQ(written["data"]["slots"][4]["name"], "Devsim");
  const Json read = call(29, {{"s", 4}});
  ASSERT_TRUE(read["success"]) << read;
  // The frame is longer-lived evidence than the reply alone: its check must pass first, and
  // opening it must then give exactly the 300 bytes that were sent in plain form.
  const auto frame = bytes_of_hex(read["data"]["dataHex"]);
  EXPECT_EQ(oskelo::seal::check_frame(frame), oskelo::seal::SealStatus::ok);
  std::vector<std::uint8_t> opened;
  ASSERT_EQ(oskelo::seal::open_frame(frame, opened), oskelo::seal::SealStatus::ok);
  EXPECT_EQ(opened, content);

  EXPECT_EQ(call(32, {{"s", 3}, {"h", "0000803f"}})["data"]["active_slot"], 3);
  // Unlike the AMP content above, this comes back digit for digit as it was written, with no
  // sealed frame around it.
  EXPECT_EQ(call(30, {{"s", 3}})["data"]["dataHex"], "0000803f");

  // The file upload posts its progress on the port of operation 15.
  call(15, {{"p", 44}});
  // Registration may post as well, and earlier posts are still in the list. Clearing after the
  // registration and before the upload leaves the count below to this upload.
  posts_.clear();
  const std::string model = write_file(program_->folder(), "model.ead", content);
  const Json uploaded = call(7, {{"s", 5}, {"p", model}, {"k", "pirodaxe"}});
  EXPECT_EQ(uploaded["data"]["slots"][5]["length"], 300);
  std::vector<std::string> upload;
  for (const auto& post : posts_.posts()) {
    if (post.port == 44) upload.push_back(post.text);
  }
  ASSERT_EQ(upload.size(), 6u);  // 0, after each of the five chunks (the last one is 1.0)
  EXPECT_EQ(upload.front(), R"({"phase":"Uploading","progress":0.0})");
  // Progress is bytes sent over total bytes: 64 / 300 = 0.2133. The five chunks end at 64, 128,
  // 192, 256 and 300 bytes.
  EXPECT_EQ(upload[1], R"({"phase":"Uploading","progress":0.21333333333333335})");
  EXPECT_EQ(upload.back(), R"({"phase":"Uploading","progress":1.0})");
  const std::vector<float> ir{1.0f, 0.5f, 0.25f};
  const Json imported = call(12, {{"s", 6}, {"p", write_file(program_->folder(), "ir.wav",
                                                              oskelo::engine::encode_wav_f32_mono(ir, 44100))},
                                  {"k", "pirodaxe"}});
  // One tap per sample: the mono file holds three.
  EXPECT_EQ(imported["data"]["slots"][6]["taps"], 3);

  // The theme upload posts its progress on the theme port.
  call(18, {{"p", 43}});
  posts_.clear();
  EXPECT_EQ(call(19, {{"p", write_file(program_->folder(), "theme.bin", std::vector<std::uint8_t>(130, 7))}}),
            Json({{"data", {{"message", "Theme update complete"}}}, {"success", true}}));
  std::vector<std::string> theme;
  for (const auto& post : posts_.posts()) {
    if (post.port == 43) theme.push_back(post.text);
  }
  EXPECT_EQ(theme.front(), R"({"phase":"Uploading","progress":0.0})");
  EXPECT_EQ(theme.back(), R"({"phase":"Uploading","progress":1.0})");
  EXPECT_EQ(theme.size(), 4u);
}

}  // namespace
