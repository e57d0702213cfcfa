// AMP and IR slot writes through a2 against the simulated Pirodaxe: chunks and progress, the
// abort rules of the two writers, name retries, verification of raw content, the IR import from
// a WAV file and the limits of the slot-addressed write word.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <unistd.h>

#include "base/crc.h"
#include "engine/wav_codec.h"
#include "base/hex.h"
#include "hub_harness.h"
#include "pirodaxe/hub_protocol.h"
#include "pirodaxe/slot_ops.h"
#include "platform/clock.h"
#include "seal/sealed_frame.h"

namespace oskelo::pirodaxe::testing {
namespace {

using namespace std::chrono_literals;
using Fault = devsim::PirodaxeDevice::Fault;
using Slots = devsim::PirodaxeSlots;
using DevBytes = devsim::PirodaxeDevice::Bytes;

// The port that SetUp registers and posted_to() filters on. In SetUp's call the first 15 is the
// operation number and this one is the port.
constexpr std::int64_t kUploadPort = 15;

// Fills the buffer with i * 13 + seed modulo 256. Since 13 is odd, the values repeat only after
// 256 bytes, so 64-byte chunks of a short buffer differ and a swapped or shifted chunk shows up in
// a comparison.
DevBytes pattern(std::size_t n, std::uint8_t seed = 1) {
  DevBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return b;
}

// Low byte first, as the device expects the CRC-32 after the write word: 130 gives 0x82, 0, 0, 0.
DevBytes le32(std::uint32_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}; }

DevBytes cat(DevBytes a, const DevBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns the texts in posting order, counted from the last time the events were cleared, so a
// test can compare the whole progress sequence.
std::vector<std::string> posted_to(std::int64_t port) {
  std::vector<std::string> out;
  for (const auto& p : bench().events().posts()) {
    if (p.port == port) out.push_back(p.text);
  }
  return out;
}

// Takes the number as text because the posts are compared as exact strings, including every digit
// of a fraction such as 0.49230769230769234.
std::string progress_text(const char* number) { return std::string(R"({"phase":"Uploading","progress":)") + number + "}"; }

// Writes through operation 31 with the content as hex. Without a name the "n" key is left out
// altogether, which is not the same request as one with an empty name.
Json write_amp(std::uint32_t slot, const DevBytes& content, std::optional<std::string> name = std::nullopt) {
  Json request{{"s", slot}, {"h", encode_hex(content)}};
  if (name) request["n"] = *name;
  return call(31, request);
}

Json write_ir(std::uint32_t slot, const DevBytes& content, std::optional<std::string> name = std::nullopt) {
  Json request{{"s", slot}, {"h", encode_hex(content)}};
  if (name) request["n"] = *name;
  return call(32, request);
}

// Registers the upload port before each test, then clears the events so that nothing posted during
// the setup counts as upload progress.
class HubSlotWrites : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    call(15, {{"p", kUploadPort}});
    bench().events().clear();
  }
};

// Follows one write through its commands: 0x31 begins, 0x32 carries the chunks, 0x33 commits with
// the CRC-32, 0x35 names the slot and 0x36 reads the info back. The 130 bytes travel as 64, 64 and
// 2. The name is trimmed of its outer spaces and then cut to 15 characters.
TEST_F(HubSlotWrites, AmpWriteInChunksWithProgressAndReadBack) {
  const DevBytes content = pattern(130);
  const std::uint32_t crc = crc32_of(content);
  const Json r = write_amp(5, content, "  ABCDEFGHIJKLMNOPQRST ");
  ASSERT_TRUE(r["success"]) << r;
  const Json& e = r["data"]["slots"][5];
  EXPECT_EQ(e["name"], "ABCDEFGHIJKLMNO");
  EXPECT_EQ(e["length"], 130);
  EXPECT_EQ(e["crc32"], crc);
  EXPECT_TRUE(e["used"]);

  const DevBytes word{0x82, 0x00, 0x00, 0x05};  // slot 5 in the top byte, length 130 below
  EXPECT_EQ(sent(0x31), std::vector<DevBytes>{word});
  // Each chunk starts with a word built like the begin word, but with the chunk's offset in place
  // of the length: 0, 64 and 128 below slot 5.
  EXPECT_EQ(sent(0x32), (std::vector<DevBytes>{cat({0, 0, 0, 5}, DevBytes(content.begin(), content.begin() + 64)),
                                               cat({64, 0, 0, 5}, DevBytes(content.begin() + 64, content.begin() + 128)),
                                               cat({128, 0, 0, 5}, DevBytes(content.begin() + 128, content.end()))}));
  EXPECT_EQ(sent(0x33), std::vector<DevBytes>{cat(word, le32(crc))});
  EXPECT_EQ(sent(0x35), std::vector<DevBytes>{cat({5}, DevBytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                                                'K', 'L', 'M', 'N', 'O'})});
  // The first info after the name is the read-back; the list's own follow.
  const auto infos = sent(0x36);
  ASSERT_EQ(infos.size(), 1u + 38u);
  EXPECT_EQ(infos[0], DevBytes{5});
  // 0x34 is the abort command; a write that succeeds must not send it.
  EXPECT_TRUE(sent(0x34).empty());

  // The fractions are bytes over the total: 64 / 130 and 128 / 130 between the fixed ends 0.0 and
  // 1.0.
  EXPECT_EQ(posted_to(kUploadPort), (std::vector<std::string>{progress_text("0.0"), progress_text("0.49230769230769234"),
                                                               progress_text("0.9846153846153847"), progress_text("1.0")}));
  device().with_slots([&](Slots& s) {
    EXPECT_EQ(s.amp().slots[5].content, content);
    EXPECT_EQ(s.amp().slots[5].name, "ABCDEFGHIJKLMNO");
  });
}

// Content that looks like a sealed frame is stored byte for byte and gets no read-back, while
// anything else counts as raw and gets one. The read_backs column is that difference on top of the
// 38 infos of the list.
TEST_F(HubSlotWrites, SealedFramesPassUnchangedAndUnverified) {
  seal::Bytes frame;
  ASSERT_EQ(seal::seal_frame(pattern(10), frame), seal::SealStatus::ok);
  DevBytes version2 = frame;
  // Byte 4 holds the version, so this copy keeps the magic but is no longer recognised.
  version2[4] = 2;
  // Sealing adds 60 bytes, so 59 cannot hold even an empty frame and the content is treated as
  // raw.
  DevBytes short_frame(frame.begin(), frame.begin() + 59);
  DevBytes bad_tag = frame;
  bad_tag.back() ^= 1;
  struct Case {
    const char* what;
    DevBytes content;
    std::size_t read_backs;
  };
  const Case cases[] = {
      {"sealed frame", frame, 0},
      {"frame with a wrong tag", bad_tag, 0},  // recognised by magic and version alone
      {"version 2", version2, 1},
      {"59 bytes", short_frame, 1},
  };
  for (const Case& c : cases) {
    device().clear_received();
    ASSERT_TRUE(write_amp(7, c.content)["success"]) << c.what;
    EXPECT_EQ(sent(0x36).size(), 38u + c.read_backs) << c.what;
    device().with_slots([&](Slots& s) { EXPECT_EQ(s.amp().slots[7].content, c.content) << c.what; });
  }
}

// Each request breaks one limit of the slot list. The valid slots are 0 to count - 1, so slot 38
// of 38 is already out, and 101 bytes exceed a slot size of 100 by one.
TEST_F(HubSlotWrites, RefusedBeforeTheBeginCommand) {
  struct Case {
    const char* what;
    std::uint32_t op;
    std::uint32_t slot;
    std::size_t length;
    std::function<void(Slots&)> setup;
  };
  const Case cases[] = {
      {"AMP slot equal to the count", 31, 38, 10, [](Slots&) {}},
      {"AMP content above the slot size", 31, 0, 101, [](Slots& s) { s.amp().slot_size = 100; }},
      // Slot 256 would reach the device as slot 0 in the write word's top byte.
      {"AMP slot 256 of 300", 31, 256, 10, [](Slots& s) { s.amp().reported_count = 300; }},
      {"IR slot equal to the count", 32, 30, 8, [](Slots&) {}},
      {"IR slot 256 of 300", 32, 256, 8, [](Slots& s) { s.ir().reported_count = 300; }},
      {"IR content above the slot size", 32, 0, 4100, [](Slots&) {}},
  };
  for (const Case& c : cases) {
    device().reset();
    // The setup has to follow the reset, which would undo it, and the log is cleared last so that
    // it holds only this case's commands.
    device().with_slots(c.setup);
    device().clear_received();
    EXPECT_EQ(c.op == 31 ? write_amp(c.slot, pattern(c.length)) : write_ir(c.slot, pattern(c.length)), fail("e"))
        << c.what;
    // Only the list queries 0x30 and 0x50 may go out, since the limits come from their replies.
    for (const auto& r : device().received()) EXPECT_TRUE(r.command == 0x30 || r.command == 0x50) << c.what;
  }
  EXPECT_TRUE(posted_to(kUploadPort).empty());
}

// The model import calls the writer directly: content that the 24-bit length field cannot
// carry is refused even when the device claims room for it.
TEST_F(HubSlotWrites, ContentOf2To24BytesIsRefused) {
  // Raises both slot sizes to twice the content, so that the size check passes and only the 24-bit
  // limit can refuse.
  device().with_slots([](Slots& s) {
    s.amp().slot_size = 1u << 25;
    s.ir().slot_size = 1u << 25;
  });
  // One byte more than the largest 24-bit length, 0xFFFFFF. Bit 24 belongs to the slot: slot 1
  // combined by OR with this length gives 0x01000000, which reads as slot 1 with length 0.
  const DevBytes big(std::size_t{1} << 24, 0);
  const auto amp = hub_write_amp_slot(1, big, std::nullopt);
  ASSERT_FALSE(amp);
  EXPECT_EQ(amp.error().message, "e");
  const auto ir = hub_write_ir_slot(1, big, std::nullopt);
  ASSERT_FALSE(ir);
  EXPECT_EQ(ir.error().message, "e");
  EXPECT_TRUE(sent(0x31).empty());
  EXPECT_TRUE(sent(0x51).empty());

  // An ".ead" file of that size is not even read.
  const std::string path = write_test_file("big.ead", {});
  // Growing the empty file with truncate gives it the size without writing 16 MiB of data.
  ASSERT_EQ(::truncate(path.c_str(), std::int64_t{1} << 24), 0);
  device().clear_received();
  EXPECT_EQ(call(7, {{"s", 1}, {"p", path}, {"k", "pirodaxe"}}), fail("e"));
  // Not even the slot list is requested, so the file's size is checked before the device is
  // involved.
  EXPECT_TRUE(device().received().empty());
}

// Both writers abort when the device answers with a refusal or busy. When no matching reply
// arrives and the wait times out, the AMP writer still sends its abort and the IR writer does not.
// The table keeps the two rules apart, so a change that unifies them fails here.
TEST_F(HubSlotWrites, AFailedChunkAbortsByTheWritersOwnRules) {
  struct Case {
    const char* what;
    Fault fault;  // on the second chunk
    bool amp_aborts;
    bool ir_aborts;
    bool timed_out;
  };
  const Case cases[] = {
      {"refused", Fault::refuse(1, 0, 3), true, true, false},
      {"busy", Fault::busy(1, 0), true, true, false},
      {"another command", Fault::other_command(1, 0), true, false, true},
      {"no reply", Fault::silence(1, 0), true, false, true},
  };
  for (const Case& c : cases) {
    for (const bool amp : {true, false}) {
      const std::uint16_t data = amp ? 0x32 : 0x52;
      device().reset();
      ASSERT_TRUE(wait_until_linked()) << c.what;  // a reply lost to a time-out rebuilds the link
      device().clear_received();
      // The faults in the table carry command 0 as a placeholder. It is replaced by the data
      // command of the writer under test, and skipping(1) lets the first chunk through.
      Fault f = c.fault.skipping(1);
      f.command = data;
      device().add_fault(f);
      const Json r = amp ? write_amp(5, pattern(130)) : write_ir(5, pattern(130));
      const std::string what = std::string(c.what) + (amp ? " (AMP)" : " (IR)");
      ASSERT_FALSE(r["success"]) << what;
      if (c.timed_out) {
        // rfind with position 0 matches only at the start, so this checks the beginning of the
        // message and leaves its remaining text open.
        EXPECT_EQ(r["error"].get<std::string>().rfind("Timed out waiting for MIDI response (op=0x00" +
                                                          std::string(amp ? "32" : "52"),
                                                      0),
                  0u)
            << what << r;
      } else {
        EXPECT_EQ(r, fail("e")) << what;
      }
      // Two chunks mean that the failed one was neither repeated nor followed by another.
      EXPECT_EQ(sent(data).size(), 2u) << what;
      EXPECT_EQ(sent(amp ? 0x34 : 0x54).size(), (amp ? c.amp_aborts : c.ir_aborts) ? 1u : 0u) << what;
      // A commit after a lost chunk would ask the device to accept incomplete content.
      EXPECT_TRUE(sent(amp ? 0x33 : 0x53).empty()) << what;
    }
  }
}

// A refused name is repeated with pauses that grow by 40 ms from 60 ms. With two refusals there
// are three attempts and the gaps 60 and 100 ms; with six all attempts are used up and the write
// fails although its content is already committed.
TEST_F(HubSlotWrites, TheNameIsSentUpToSixTimes) {
  struct Case {
    unsigned failures;
    bool written;
  };
  const std::vector<std::chrono::milliseconds> pauses{60ms, 100ms, 140ms, 180ms, 220ms};
  for (const Case c : {Case{0, true}, Case{2, true}, Case{5, true}, Case{6, false}}) {
    device().reset();
    device().clear_received();
    device().add_fault(Fault::refuse(c.failures, 0x35));
    const Json r = write_amp(9, pattern(70), "Name");
    EXPECT_EQ(r["success"], c.written) << c.failures;
    const auto names = requests(0x35);
    ASSERT_EQ(names.size(), std::min(c.failures + 1, 6u)) << c.failures;
    // N attempts have N - 1 gaps between them. The size check above guarantees at least one
    // attempt, so the subtraction cannot wrap.
    EXPECT_EQ(gaps(names), std::vector<std::chrono::milliseconds>(pauses.begin(), pauses.begin() + (names.size() - 1)))
        << c.failures;
    // The content stays written either way.
    device().with_slots([&](Slots& s) { EXPECT_EQ(s.amp().slots[9].content, pattern(70)) << c.failures; });
    if (!c.written) {
      EXPECT_EQ(r, fail("e"));
      EXPECT_GE(platform::clock().now().time_since_epoch() - names.back().at, 260ms);  // a last pause
      // Neither the read-back nor the list follows a failed name.
      EXPECT_TRUE(sent(0x36).empty());
    }
  }
  // The IR writer tries once; a refused name leaves the slot unselected.
  device().reset();
  device().clear_received();
  device().add_fault(Fault::refuse(1, 0x55));
  EXPECT_EQ(write_ir(3, pattern(8), "Hall"), fail("e"));
  EXPECT_EQ(sent(0x55).size(), 1u);
  EXPECT_TRUE(sent(0x57).empty());
}

// A read that is refused and one whose values disagree both use up one of the five tries. Two
// disagreements therefore cost three reads with gaps of 60 and 100 ms, and five end the write with
// an error. There is one try fewer than for the name.
TEST_F(HubSlotWrites, RawContentIsReadBackUpToFiveTimes) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    bool written;
    std::vector<std::chrono::milliseconds> gaps;
  };
  const Case cases[] = {
      {"agrees at once", [] {}, true, {}},
      {"disagrees twice", [] { device().with_slots([](Slots& s) { s.amp().misreport_info = 2; }); }, true,
       {60ms, 100ms}},
      {"one read refused", [] { device().add_fault(Fault::refuse(1, 0x36)); }, true, {60ms}},
      {"disagrees five times", [] { device().with_slots([](Slots& s) { s.amp().misreport_info = 5; }); }, false,
       {60ms, 100ms, 140ms, 180ms}},
      {"five reads refused", [] { device().add_fault(Fault::refuse(5, 0x36)); }, false, {60ms, 100ms, 140ms, 180ms}},
  };
  for (const Case& c : cases) {
    device().reset();
    device().clear_received();
    c.setup();
    const Json r = write_amp(6, pattern(90), "Bright");
    EXPECT_EQ(r["success"], c.written) << c.what << r;
    auto infos = requests(0x36);
    // The list runs only after a successful write and comes last, so its 38 queries are cut from
    // the end. What remains is the read-back.
    if (c.written) infos.resize(infos.size() - 38);  // the list's own
    EXPECT_EQ(infos.size(), c.gaps.size() + 1) << c.what;
    EXPECT_EQ(gaps(infos), c.gaps) << c.what;
    if (!c.written) {
      EXPECT_EQ(r, fail("e")) << c.what;
    }
  }
}

// Unlike the AMP writer, this one selects the slot with 0x57 after naming it, reads nothing back
// and posts no progress. Eight bytes are reported as two taps because a tap is a four-byte float.
TEST_F(HubSlotWrites, IrWriteMakesTheSlotActive) {
  const DevBytes content = pattern(8);
  const Json r = write_ir(4, content, "Hall");
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(r["data"]["active_slot"], 4);
  EXPECT_EQ(r["data"]["slots"][4]["taps"], 2);
  EXPECT_EQ(r["data"]["slots"][4]["name"], "Hall");
  EXPECT_TRUE(r["data"]["slots"][4]["active"]);
  EXPECT_EQ(sent(0x51), (std::vector<DevBytes>{{8, 0, 0, 4}}));
  EXPECT_EQ(sent(0x53), std::vector<DevBytes>{cat({8, 0, 0, 4}, le32(crc32_of(content)))});
  EXPECT_EQ(sent(0x57), (std::vector<DevBytes>{{4}}));
  EXPECT_EQ(sent(0x56).size(), 30u);  // no read-back, only the list
  EXPECT_TRUE(posted_to(kUploadPort).empty());

  // Without a usable list the writer checks against 30 slots of 4096 bytes and still writes.
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::uint32_t slot;
    bool written;
  };
  const Case cases[] = {
      {"list refused, slot 29", [] { device().add_fault(Fault::refuse(1, 0x50)); }, 29, true},
      {"list refused, slot 30", [] { device().add_fault(Fault::refuse(1, 0x50)); }, 30, false},
      {"count 0, slot 3", [] { device().with_slots([](Slots& s) { s.ir().reported_count = 0; }); }, 3, true},
      {"size 0, slot 3", [] { device().with_slots([](Slots& s) { s.ir().slot_size = 0; }); }, 3, true},
  };
  for (const Case& c : cases) {
    device().reset();
    device().clear_received();
    c.setup();
    device().with_slots([](Slots& s) { s.ir().slot_size = std::max<std::uint32_t>(s.ir().slot_size, 8); });
    EXPECT_EQ(write_ir(c.slot, content)["success"], c.written) << c.what;
    // A refusal has to come before the begin command 0x51; otherwise the device would be left with
    // a started write.
    EXPECT_EQ(sent(0x51).size(), c.written ? 1u : 0u) << c.what;
  }
}

TEST_F(HubSlotWrites, AmpFileUpload) {
  const DevBytes content = pattern(70, 9);
  // The upper-case extension is deliberate input: the check for ".ead" has to ignore case.
  const Json r = call(7, {{"s", 2}, {"p", write_test_file("model.EAD", content)}, {"n", "File"}, {"k", "pirodaxe"}});
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(r["data"]["slots"][2]["name"], "File");
  device().with_slots([&](Slots& s) { EXPECT_EQ(s.amp().slots[2].content, content); });
  EXPECT_EQ(posted_to(kUploadPort).back(), progress_text("1.0"));

  device().clear_received();
  EXPECT_EQ(call(7, {{"s", 2}, {"p", write_test_file("model.bin", content)}, {"k", "pirodaxe"}}), fail("e"));
  EXPECT_EQ(call(7, {{"s", 2}, {"p", (bench().folder() / "missing.ead").string()}, {"k", "pirodaxe"}}),
            fail("No such file or directory"));
  // A wrong extension and a missing file both fail before any command is sent, so the device is
  // not touched.
  EXPECT_TRUE(device().received().empty());
}

TEST_F(HubSlotWrites, IrImportFromAWavFile) {
  std::vector<float> frames(300);
  // The values fall with every frame, so neighbours differ and an interpolated tap cannot be
  // mistaken for a copied one.
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = 0.5f / static_cast<float>(i + 1);
  const std::string path = write_test_file("cab.wav", engine::encode_wav_f32_mono(frames, 22050));
  const Json r = call(12, {{"s", 6}, {"p", path}, {"n", "Cab"}, {"k", "pirodaxe"}});
  ASSERT_TRUE(r["success"]) << r;
  // 300 frames become 600 taps, so the import resamples from 22050 Hz to twice that rate. At four
  // bytes each they take 2400 bytes and fit the 4096-byte slot.
  EXPECT_EQ(r["data"]["slots"][6]["taps"], 600);
  EXPECT_EQ(r["data"]["slots"][6]["name"], "Cab");
  EXPECT_EQ(r["data"]["active_slot"], 6);
  // At 22050 Hz every second tap lies halfway between two frames.
  const DevBytes stored = device().with_slots([](Slots& s) { return s.ir().slots[6].content; });
  ASSERT_EQ(stored.size(), 2400u);
  // Rebuilds a float from four stored bytes, low byte first. The bits are kept as they are, which
  // allows exact comparison of taps that were copied and not computed.
  const auto tap = [&](std::size_t j) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(stored[4 * j] | stored[4 * j + 1] << 8 |
                                                           stored[4 * j + 2] << 16 | stored[4 * j + 3] << 24));
  };
  EXPECT_EQ(tap(0), 0.5f);
  EXPECT_FLOAT_EQ(tap(1), (0.5f + 0.25f) / 2);
  // Tap 599 lies at frame position 299.5, past the last frame 299. With no right-hand neighbour to
  // average with, it takes the last frame's value.
  EXPECT_EQ(tap(599), frames.back());

  device().clear_received();
  EXPECT_EQ(call(12, {{"s", 6}, {"p", (bench().folder() / "missing.wav").string()}, {"k", "pirodaxe"}}),
            fail("No such file or directory"));
  const Json not_wav = call(12, {{"s", 6}, {"p", write_test_file("text.wav", pattern(50))}, {"k", "pirodaxe"}});
  ASSERT_FALSE(not_wav["success"]);
  // The reason from reading the WAV file reaches the caller instead of the general "e".
  EXPECT_NE(not_wav["error"], "e");
  EXPECT_TRUE(device().received().empty());
}

}  // namespace
}  // namespace oskelo::pirodaxe::testing
