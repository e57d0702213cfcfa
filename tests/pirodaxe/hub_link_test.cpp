// The hub link through a2: busy and time-out retries on virtual time, resets and reconnection,
// the input assembler against split and interleaved input, and device events on the port.
#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "hub_harness.h"
#include "platform/clock.h"

namespace oskelo::pirodaxe::testing {
namespace {

using namespace std::chrono_literals;
using Fault = devsim::PirodaxeDevice::Fault;
using FaultKind = devsim::PirodaxeDevice::FaultKind;
using DevBytes = devsim::PirodaxeDevice::Bytes;
using Received = devsim::PirodaxeDevice::Received;

// Whether the link was rebuilt since the last clear: a new connection probes first.
bool probed_again() {
  for (const auto& r : device().received()) {
    if (r.command == 0x64 && r.seq == 0xA501) return true;
  }
  return false;
}

std::string midi_timeout(std::uint16_t command, std::uint16_t seq) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "Timed out waiting for MIDI response (op=0x%04X, seq=0x%04X, in='Pirodaxe MIDI', out='Pirodaxe MIDI')",
                static_cast<unsigned>(command), static_cast<unsigned>(seq));
  return buf;
}

using HubLink = HubTest;

TEST_F(HubLink, BusyRepliesAreRetriedWithGrowingWaits) {
  // Save tries 6 times after the first send: 7 sends, waits 120, 240, 480, 600, 600, 600 ms.
  device().add_fault(Fault::busy(7, 0x46));
  EXPECT_EQ(call(23, {{"s", 1}})["error"], "e");
  const auto saves = requests(0x46);
  ASSERT_EQ(saves.size(), 7u);
  const std::vector<std::chrono::milliseconds> expect{120ms, 240ms, 480ms, 600ms, 600ms, 600ms};
  const auto got = gaps(saves);
  ASSERT_EQ(got.size(), expect.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_GE(got[i], expect[i]) << i;
    EXPECT_LT(got[i], expect[i] + 50ms) << i;
  }
  // Busy six times, then an answer: the save goes through.
  device().clear_received();
  device().add_fault(Fault::busy(6, 0x46));
  EXPECT_TRUE(call(23, {{"s", 1}})["success"]);
  EXPECT_EQ(device().saves(1), 1u);
  EXPECT_FALSE(probed_again());
}

TEST_F(HubLink, SnapshotTimeOutKeepsTheLink) {
  device().add_fault(Fault::silence(3, 0x63));
  const Json r = call(40);
  const auto reads = requests(0x63);
  ASSERT_EQ(reads.size(), 3u);  // once, then two time-out repeats after 120 and 240 ms
  EXPECT_EQ(r["error"], midi_timeout(0x63, reads[2].seq));
  const auto g = gaps(reads);
  EXPECT_GE(g[0], 900ms + 120ms);
  EXPECT_GE(g[1], 900ms + 240ms);
  EXPECT_FALSE(probed_again());
  EXPECT_TRUE(call(40)["success"]);
}

TEST_F(HubLink, PresetReadTimeOutResetsTheLinkAndFailsWhatWaits) {
  device().add_fault(Fault::silence(1, 0x41));
  // A settings read queued behind the silent read is failed by the reset, not carried out. Time
  // stands still while this thread runs, so the queued read is in line before the first times out.
  auto read = bench().start_call(21, {{"s", 0}});
  ASSERT_TRUE(bench().wait_until([] { return !requests(0x41).empty(); }));
  auto queued = bench().start_call(27);
  ASSERT_TRUE(bench().settle());  // the queued request has reached the hub's channel
  EXPECT_EQ(queued.get()["error"], "Pirodaxe MIDI transport reset while reconnecting");
  // The read's own retry goes out on the rebuilt link and is answered.
  EXPECT_TRUE(read.get()["success"]);
  EXPECT_TRUE(probed_again());
  EXPECT_TRUE(requests(0x65).empty());
}

TEST_F(HubLink, TimeOutTextAfterTheLastRepeatAndWrongRepliesAreIgnored) {
  struct Case {
    const char* what;
    FaultKind kind;
  };
  const Case cases[] = {{"silence", FaultKind::kSilence},
                        {"another seq", FaultKind::kOtherSeq},
                        {"another command", FaultKind::kOtherCommand}};
  for (const Case& c : cases) {
    ASSERT_TRUE(wait_until_linked());
    device().clear_received();
    device().add_fault(Fault::make(c.kind, 3, 0x68));
    const Json r = call(39);
    const auto beats = requests(0x68);
    ASSERT_EQ(beats.size(), 3u) << c.what;
    EXPECT_EQ(r["error"], midi_timeout(0x68, beats[2].seq)) << c.what;
    EXPECT_TRUE(probed_again()) << c.what;  // each time-out of a heartbeat rebuilt the link
  }
}

TEST_F(HubLink, LateReplyNeverAnswersTheNextRequest) {
  // The first snapshot read times out at 900 ms; its reply comes at 1 s, while the repeat waits.
  device().add_fault(Fault::late(1, 0x63, 1000ms));
  const Json r = call(40);
  EXPECT_TRUE(r["success"]) << r;
  const auto reads = requests(0x63);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_NE(reads[0].seq, reads[1].seq);
}

TEST_F(HubLink, NoRequestWaitsLongerThanItsTimeOutPlusTheMargin) {
  // Three reads answered after 2.1 s each are queued before a wireless read (500 ms + 3 s).
  device().add_fault(Fault::late(3, 0x41, 2100ms));
  std::vector<DeviceBench::PendingCall> reads;
  for (int i = 0; i < 3; ++i) {
    reads.push_back(bench().start_call(21, {{"s", 9}}));
    ASSERT_TRUE(bench().settle());  // each in line before the next
  }
  const auto start = platform::clock().now();
  auto wireless = bench().start_call(25);
  const Json w = wireless.get();
  const auto end = platform::clock().now();
  const std::string text = w.value("error", "");
  EXPECT_EQ(text.rfind("Timed out waiting for hub response (op=0x0064, seq=0x", 0), 0u) << w;
  EXPECT_LE(end - start, 3500ms + 50ms);
  for (auto& f : reads) EXPECT_TRUE(f.get()["success"]);
}

TEST_F(HubLink, SplitDeliveriesAndRealTimeBytesAreAssembled) {
  const Json plain = call(21, {{"s", 6}});
  ASSERT_TRUE(plain["success"]);
  for (std::size_t split : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
    device().split_deliveries(split);
    device().interleave_realtime(true);
    EXPECT_EQ(call(21, {{"s", 6}}), plain) << split;
    EXPECT_TRUE(call(27)["success"]) << split;
  }
  EXPECT_FALSE(probed_again());
}

TEST_F(HubLink, DeviceEventsReachThePortAlsoDuringATransaction) {
  call(24, {{"p", 77}});
  ASSERT_TRUE(wait_until_linked());  // the burst of the state-reading thread has been posted
  bench().events().clear();

  DevBytes param{3, 1};
  const float v = 0.625f;
  for (int i = 0; i < 4; ++i) param.push_back(static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(v) >> (8 * i)));
  device().event_before_next_reply(0x62, param);
  EXPECT_TRUE(call(27)["success"]);

  struct Change {
    std::function<void()> make;
    const char* text;
  };
  devsim::PirodaxeDevice::Settings s;
  s.input_gain_db = -12, s.usb_volume = 100, s.bt_volume = 50, s.midi_channel = 16, s.version = 3;
  const Change changes[] = {
      {[] { device().select_preset(12); }, R"({"slot":12,"t":"activePreset"})"},
      {[] { device().set_effect_enabled(4, true); }, R"({"enabled":true,"slot":4,"t":"effectEnabled"})"},
      {[] { device().turn_knob(2, 0, 0.5f); }, R"({"param":0,"slot":2,"t":"paramFinal","value":0.5})"},
      {[] { device().set_preset_volume(150); }, R"({"t":"presetVolume","value":150})"},
      {[] { device().set_wireless_on_device(false); }, R"({"enabled":false,"t":"wirelessEnabled"})"},
      {[s] { device().change_settings_on_device(s); },
       R"({"btVolume":50,"inputGainDb":-12,"loopbackEnabled":false,"midiChannel":16,"t":"settings","usbVolume":100,"version":3,"wirelessEnabled":true})"},
      // Not followed: no text.
      {[] { device().push_event(0x63, {1}); }, nullptr},
      {[] { device().push_event(0x62, {1, 2, 3, 4, 5}); }, nullptr},
      // Stray bytes, another maker's SysEx, a wrong hub header, then a good event: only it counts.
      {[] {
         device().push_raw({0x01, 0x90, 0x40, 0xF0, 0x7E, 0x00, 0x01, 0xF7, 0xF0, 0x7D, 'P', 'Y', 0x72, 0x00, 0xF7});
         device().push_event(0x60, {33});
       },
       R"({"slot":33,"t":"activePreset"})"},
  };
  std::vector<std::string> expected{R"({"param":1,"slot":3,"t":"paramFinal","value":0.625})"};
  for (const Change& c : changes) {
    c.make();
    if (c.text != nullptr) expected.push_back(c.text);
  }
  ASSERT_TRUE(bench().events().wait_for(expected.size()));
  call(25);  // every event sent before this reply has been handled
  std::vector<std::string> got;
  for (const auto& p : bench().events().posts()) {
    EXPECT_EQ(p.port, 77);
    got.push_back(p.text);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(HubLink, EventPortRegistrationPostsTheStateBurst) {
  device().select_preset(2);
  call(25);  // the event of that change has been handled while no port was registered
  call(24, {{"p", 5}});
  ASSERT_TRUE(wait_until_linked());
  const auto posts = bench().events().posts();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts[0].text, R"({"slot":2,"t":"activePreset"})");
  EXPECT_EQ(posts[1].text, R"({"t":"presetVolume","value":62})");
  EXPECT_EQ(bench().events().texts_with("effectVariant").size(), 8u);
  EXPECT_EQ(bench().events().texts_with("effectEnabled").size(), 8u);
  EXPECT_EQ(bench().events().texts_with("paramFinal").size(), 34u);
  for (const auto& p : posts) EXPECT_EQ(p.port, 5);

  // The names read replays its own snapshot; when that read times out, the state-reading
  // thread reads again and the names come without an active slot.
  bench().events().clear();
  device().add_fault(Fault::silence(1, 0x63));
  const Json names = call(20);
  ASSERT_TRUE(names["success"]);
  EXPECT_FALSE(names["data"].contains("activeSlot"));
  ASSERT_TRUE(wait_until_linked());
  EXPECT_EQ(bench().events().texts_with("activePreset").size(), 1u);
  EXPECT_FALSE(probed_again());
}

TEST_F(HubLink, OneStateReadingThreadAtATime) {
  // While one state read waits for a hung device, a second registration starts no other.
  device().set_mute(true);
  call(24, {{"p", 5}});
  ASSERT_TRUE(bench().wait_until([] { return requests(0x63).size() >= 1; }));
  call(24, {{"p", 5}});
  ASSERT_TRUE(bench().settle());  // whatever the second registration started has acted
  EXPECT_EQ(requests(0x63).size(), 1u);
  device().set_mute(false);
  // Its first try times out (the link stays); the second, 250 ms later, is answered.
  ASSERT_TRUE(wait_until_linked());
  EXPECT_EQ(requests(0x63).size(), 2u);
  EXPECT_FALSE(probed_again());
  EXPECT_EQ(bench().events().texts_with("activePreset").size(), 1u);
  // Once it has ended, a registration starts a new one.
  call(24, {{"p", 5}});
  ASSERT_TRUE(wait_until_linked());
  EXPECT_EQ(requests(0x63).size(), 3u);
}

TEST_F(HubLink, VanishedDeviceIsNotConnectedUntilItReturns) {
  struct Way {
    const char* what;
    std::function<void()> vanish, come_back;
  };
  const Way ways[] = {
      // Unplugged: its handles are gone, so a write fails at once.
      {"removed", [] { bench().simulator().remove(hub().sim); }, [] { bench().simulator().add(hub().sim); }},
      // Gone from the lists while the open ports stay: the request times out.
      {"hidden", [] { device().set_present(false); }, [] { device().set_present(true); }},
  };
  for (const Way& w : ways) {
    ASSERT_TRUE(wait_until_linked()) << w.what;
    w.vanish();
    // The first request finds the link broken; after the reset no Pirodaxe is on USB.
    EXPECT_FALSE(call(27)["success"]) << w.what;
    EXPECT_EQ(call(27), Json({{"error", "Pirodaxe MIDI is not connected (hub not ready)"}, {"success", false}}))
        << w.what;
    // Attempts go on every 2 s, but with no Pirodaxe on USB no MIDI port is opened. (The
    // other two devices keep their ports; they have no USB identity of their own here.)
    const auto opens = bench().simulator().request_count("midi.open");
    bench().sleep_for(7s);
    EXPECT_EQ(bench().simulator().request_count("midi.open"), opens) << w.what;
    device().clear_received();
    w.come_back();
    ASSERT_TRUE(wait_until_linked()) << w.what;
    EXPECT_TRUE(probed_again()) << w.what;
  }
}

TEST_F(HubLink, HubPortsAreProbedFirstAndOtherPortsOnlyAfterThem) {
  // A heartbeat time-out rebuilds the link; its repeat goes out on the new one.
  hub().silent_hub_port->device().clear_received();
  device().add_fault(Fault::silence(1, 0x68));
  EXPECT_TRUE(call(39)["success"]);
  ASSERT_TRUE(wait_until_linked());
  std::vector<std::uint16_t> probes;
  for (const auto& r : hub().silent_hub_port->device().received()) probes.push_back(r.seq);
  EXPECT_EQ(probes, (std::vector<std::uint16_t>{0xA501, 0xA502}));
  const auto a501 = hub().silent_hub_port->device().received()[0].at;
  const auto a502 = hub().silent_hub_port->device().received()[1].at;
  EXPECT_GE(a502 - a501, 240ms);
  EXPECT_TRUE(hub().other_port->device().received().empty());
}

// A pair whose probe cannot be written is left at once, without a second probe.
TEST_F(HubLink, UnwritableProbeEndsThePairWithoutASecondProbe) {
  hub().silent_hub_port->device().clear_received();
  hub().silent_hub_port->add_fault(devsim::kFaultMidiSendFails);
  const std::uint64_t refused = hub().silent_hub_port->refused_midi_writes();
  device().add_fault(Fault::silence(1, 0x68));
  EXPECT_TRUE(call(39)["success"]);
  ASSERT_TRUE(wait_until_linked());
  EXPECT_EQ(hub().silent_hub_port->refused_midi_writes(), refused + 1);
  EXPECT_TRUE(hub().silent_hub_port->device().received().empty());
}

TEST_F(HubLink, DeviceThatAnswersOnlyTheSecondProbeConnects) {
  // A heartbeat time-out rebuilds the link; the first probe then goes unanswered.
  device().add_fault(Fault::silence(3, 0x68));
  device().add_fault(Fault::silence(1, 0x64));
  call(39);
  device().clear_received();
  ASSERT_TRUE(wait_until_linked());
  EXPECT_TRUE(call(27)["success"]);
}

}  // namespace
}  // namespace oskelo::pirodaxe::testing
