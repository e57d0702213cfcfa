// The devsim connection against a simulator that breaks the protocol: fields of the wrong type,
// events for handles nobody opened, and a simulator that answers nothing but the handshake. The
// library must report each as a protocol error, keep its memory bounded, and never let one
// unanswered request make the next ones wait as long.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "midi_inbox.h"
#include "platform/devsim_backends.h"
#include "scripted_peer.h"

namespace oskelo::platform {
namespace {

using namespace std::chrono_literals;
using testing::kGoodHandshake;
using testing::reply_to;
using testing::ScriptedPeer;
using Bytes = std::vector<std::uint8_t>;

// A clock the test moves: the hold-off and the age of parked events run on it.
struct TestTime {
  std::mutex mu;
  DevsimConnection::TimePoint now{};
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mu);
    now += d;
  }
  std::function<DevsimConnection::TimePoint()> fn() {
    return [this] {
      std::lock_guard lock(mu);
      return now;
    };
  }
};

std::shared_ptr<DevsimConnection> connect(const ScriptedPeer& peer, TestTime* time = nullptr,
                                          std::chrono::milliseconds guard = 5s) {
  DevsimConnection::Options o;
  o.socket = peer.path();
  o.reply_guard = guard;
  o.silence_holdoff = 1h;
  o.parked_bytes = 256 * 1024;
  if (time != nullptr) o.now = time->fn();
  return std::make_shared<DevsimConnection>(o);
}

// Every reply field of the wrong type fails its call with the protocol's error (or is read as
// absent where the protocol gives a default), and nothing throws.
TEST(DevsimHostile, ReplyFieldsOfTheWrongTypeAreProtocolErrors) {
  struct Case {
    const char* op;  // the request the reply answers
    Json reply;
    const char* want_error;  // nullptr: the call succeeds
  };
  const Case cases[] = {
      {"usb.list", {{"ok", 1}}, "devsim usb.list: malformed reply (ok)"},
      {"usb.list", {{"ok", "true"}, {"devices", Json::array()}}, "devsim usb.list: malformed reply (ok)"},
      {"usb.list", {{"ok", nullptr}}, "devsim usb.list: malformed reply (ok)"},
      {"usb.list", {{"ok", false}, {"error", 5}, {"message", true}}, "devsim usb.list: failed (no error name)"},
      {"usb.list", {{"ok", true}, {"devices", {{{"id", "1"}}}}}, "devsim usb.list: malformed reply (id)"},
      {"usb.list", {{"ok", true}, {"devices", {{{"id", 1}, {"descriptor_error", 5}, {"bus", "x"}}}}}, nullptr},
      {"midi.list", {{"ok", true}, {"ports", {5, {{"name", 7}}, nullptr}}}, nullptr},
      {"midi.list", {{"ok", true}, {"ports", "none"}}, "devsim midi.list: malformed reply (ports)"},
      {"scsi.list", {{"ok", true}, {"disks", {{{"path", 5}, {"removable", "yes"}}}}}, nullptr},
      {"drives.list", {{"ok", true}, {"drives", {{{"root", 5}}}}}, "devsim drives.list: malformed reply (root)"},
      {"drives.list", {{"ok", true}, {"drives", {{{"root", "/tmp"}, {"label", 9}}}}}, nullptr},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(kGoodHandshake, [&](const Json& r) { return std::vector{reply_to(r, c.reply)}; });
    ASSERT_TRUE(peer.listening());
    auto conn = connect(peer);
    Status got;
    const std::string op = c.op;
    if (op == "usb.list") {
      auto list = make_devsim_usb(conn)->list_devices();
      if (list && !list->empty()) {
        // An error name of another type reads as no name: the descriptor could not be read.
        const auto d = (*list)[0]->device_descriptor();
        EXPECT_FALSE(d.ok());
        EXPECT_EQ((*list)[0]->bus_number(), 0);  // a number of another type reads as 0
      }
      if (!list) got = list.error();
    } else if (op == "midi.list") {
      auto list = make_devsim_midi(conn)->list_inputs();
      if (list) {
        ASSERT_EQ(list->size(), 3u);
        for (const MidiPortInfo& p : *list) EXPECT_EQ(p.name, std::nullopt);
      } else {
        got = list.error();
      }
    } else if (op == "scsi.list") {
      auto list = make_devsim_scsi(conn)->list_disks();
      if (list) {
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].path, "");
        EXPECT_FALSE((*list)[0].removable);
      } else {
        got = list.error();
      }
    } else {
      auto list = make_devsim_drives(conn)->list_removable();
      if (list) {
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].label, "");
      } else {
        got = list.error();
      }
    }
    const std::string where = std::string(c.op) + " answered " + c.reply.dump();
    if (c.want_error == nullptr) {
      EXPECT_TRUE(got.ok()) << where << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got.ok()) << where;
      EXPECT_EQ(got.error().message.rfind(c.want_error, 0), 0u) << where << ": " << got.error().message;
    }
  }
}

// A handshake whose fields have the wrong types is another protocol, refused with its text.
TEST(DevsimHostile, HandshakeOfTheWrongTypesIsRefused) {
  for (const char* hello : {R"({"id":0,"ok":true,"version":"1"})", R"({"id":0,"ok":"true","version":1})",
                            R"({"id":0,"ok":1,"version":1.0})", R"([0])", R"({"id":0,"ok":true})"}) {
    ScriptedPeer peer(hello, [](const Json& r) { return std::vector{reply_to(r, {{"ok", true}})}; });
    const auto r = make_devsim_usb(connect(peer))->list_devices();
    ASSERT_FALSE(r.ok()) << hello;
    EXPECT_NE(r.error().message.find("does not speak protocol version 1"), std::string::npos)
        << hello << ": " << r.error().message;
  }
}

// Event lines that break the protocol are dropped and counted; the handle's good input still
// comes, and a data field of the wrong type is no input.
TEST(DevsimHostile, EventLinesOfTheWrongTypesAreDroppedAndCounted) {
  ScriptedPeer peer(kGoodHandshake, [](const Json& r) {
    const std::string op = r["op"];
    if (op == "midi.list") return std::vector{reply_to(r, {{"ok", true}, {"ports", {{{"name", "In"}}}}})};
    if (op == "midi.open") return std::vector{reply_to(r, {{"ok", true}, {"handle", 7}})};
    return std::vector{reply_to(r, {{"ok", true}})};
  });
  auto conn = connect(peer);
  auto midi = make_devsim_midi(conn);
  Inbox inbox;
  auto in = midi->open_input((*midi->list_inputs())[0], inbox.callback());
  ASSERT_TRUE(in.ok()) << in.error().message;
  for (const char* line : {R"({"event":"midi.input","handle":"x","data":"90"})", R"({"event":5,"handle":7})",
                           R"({"event":null})", R"({"event":"midi.input","handle":7,"data":5})",
                           R"({"event":"midi.input","handle":7.5,"data":"90"})", R"({"id":"3","ok":true})",
                           R"(["event"])", R"({"event":"midi.input","handle":7,"data":"f8"})"}) {
    peer.push(line);
  }
  ASSERT_TRUE(inbox.wait_for(1));
  conn->settle();
  EXPECT_EQ(inbox.got, std::vector<Bytes>{Bytes{0xF8}});
  const auto faults = conn->protocol_faults();
  EXPECT_EQ(faults.count, 6u);
  EXPECT_NE(faults.last.find("not a JSON object"), std::string::npos) << faults.last;
}

// Strays (events for handles nobody opened) are kept within the byte bound and give way to
// newer events; an early event of a handle being opened still reaches it; age and a lost
// connection free the rest.
TEST(DevsimHostile, StrayEventsAreBoundedAndNeverStarveAnOpeningHandle) {
  const std::string stray =
      Json{{"event", "midi.input"}, {"handle", 999}, {"data", std::string(64 * 1024, 'a')}}.dump();
  TestTime time;
  ScriptedPeer peer(kGoodHandshake, [&](const Json& r) {
    const std::string op = r["op"];
    if (op == "midi.list") return std::vector{reply_to(r, {{"ok", true}, {"ports", {{{"name", "In"}}}}})};
    if (op == "midi.open") {
      // A flood of strays, then an event of the new handle before the reply that hands it out.
      std::vector<std::string> lines(40, stray);
      lines.push_back(R"({"event":"midi.input","handle":8,"data":"f07d01f7"})");
      lines.push_back(reply_to(r, {{"ok", true}, {"handle", 8}}));
      return lines;
    }
    return std::vector{reply_to(r, {{"ok", true}})};
  });
  auto conn = connect(peer, &time);
  auto midi = make_devsim_midi(conn);
  const auto ports = midi->list_inputs();
  ASSERT_TRUE(ports.ok());
  Inbox inbox;
  auto in = midi->open_input((*ports)[0], inbox.callback());
  ASSERT_TRUE(in.ok()) << in.error().message;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0], (Bytes{0xF0, 0x7D, 0x01, 0xF7}));
  EXPECT_LE(conn->parked_bytes(), 256u * 1024u);
  EXPECT_GT(conn->parked_bytes(), 128u * 1024u);  // the newest strays are still there

  // Older than the age bound: the next stray finds the room empty.
  time.advance(3s);
  peer.push(stray);
  (void)midi->list_inputs();  // answered after the stray, so the stray has been read
  EXPECT_EQ(conn->parked_bytes(), stray.size());

  // A lost connection keeps nothing of it.
  peer.drop();
  conn->settle();
  EXPECT_EQ(conn->parked_bytes(), 0u);
}

// A simulator that answers only the handshake: the first request waits its guard, then the
// connection counts as dead and every later call fails at once, without reaching the simulator,
// until the hold-off has passed.
TEST(DevsimHostile, ASilentSimulatorCostsOneTimeOutNotOnePerRequest) {
  TestTime time;
  ScriptedPeer peer(kGoodHandshake, [](const Json&) { return std::vector<std::string>{}; });
  auto conn = connect(peer, &time, 100ms);
  auto usb = make_devsim_usb(conn);
  auto midi = make_devsim_midi(conn);
  auto scsi = make_devsim_scsi(conn);
  auto drives = make_devsim_drives(conn);

  const auto first = usb->list_devices();
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.error().message.find("no reply to \"usb.list\" in time"), std::string::npos)
      << first.error().message;
  for (int i = 0; i < 3; ++i) {
    auto again = usb->list_devices();
    auto ins = midi->list_inputs();
    auto disks = scsi->list_disks();
    auto roots = drives->list_removable();
    for (const Error* e : {again ? nullptr : &again.error(), ins ? nullptr : &ins.error(),
                           disks ? nullptr : &disks.error(), roots ? nullptr : &roots.error()}) {
      ASSERT_NE(e, nullptr);
      EXPECT_NE(e->message.find("stopped answering"), std::string::npos) << e->message;
      EXPECT_EQ(usb_error_kind(*e), UsbErrorKind::kNoDevice);
    }
  }
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(peer.requests(), 1);

  // After the hold-off the simulator is tried again.
  time.advance(1h + 1ms);
  EXPECT_FALSE(usb->list_devices().ok());
  EXPECT_EQ(peer.connections(), 2);
  EXPECT_EQ(peer.requests(), 2);
}

// A simulator that accepts and never answers the handshake costs one handshake wait too.
TEST(DevsimHostile, ASilentHandshakeIsHeldOffAsWell) {
  ScriptedPeer peer("", [](const Json&) { return std::vector<std::string>{}; });
  auto usb = make_devsim_usb(connect(peer, nullptr, 100ms));
  const auto first = usb->list_devices();
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.error().message.find("no answer to the version handshake"), std::string::npos)
      << first.error().message;
  const auto second = usb->list_devices();
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().message.find("stopped answering"), std::string::npos) << second.error().message;
  EXPECT_EQ(peer.connections(), 1);
}

}  // namespace
}  // namespace oskelo::platform
