// The link end to end: a2 -> the link's frames -> the devsim MIDI seam -> the simulated device
// -> back. Deliveries, stale and foreign frames, malformed replies, each command's time-out, and
// the link each operation opens for itself.
#include <gtest/gtest.h>

#include "bench.h"
#include "dfu_family/queries.h"
#include "wav_fixture.h"

namespace oskelo::dfu_family::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> names(const Json& reply) {
  std::vector<std::string> out;
  for (const Json& e : reply["data"]["slots"]) out.push_back(e["name"].get<std::string>());
  return out;
}

const std::vector<std::string> kFactoryAmpNames{"Factory Amp 1", "Factory Amp 2", "Factory Amp 3",
                                                "Factory Amp 4", "Factory Amp 5", "Factory Amp 6",
                                                "Factory Amp 7", "Factory Amp 8", "Factory Amp 9"};

using LinkTest = DfuFamilyTest;

TEST_F(LinkTest, RepliesSurviveHowTheyArrive) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases{
      {"split into 5-byte deliveries", [] { device().split_deliveries(5); }},
      {"split into single bytes", [] { device().split_deliveries(1); }},
      // Each reply comes twice: the copy still waits when the next slot's request starts.
      {"stale copies of earlier replies", [] { device().repeat_replies(true); }},
      {"frames of another command first", [] { device().add_fault(Fault::other_command_first(16, 9)); }},
  };
  for (const Case& c : cases) {
    device().reset();
    c.arrange();
    const Json reply = call(4, {{"k", "darnok"}});
    ASSERT_TRUE(reply["success"].get<bool>()) << c.what << ": " << reply.dump();
    EXPECT_EQ(names(reply), kFactoryAmpNames) << c.what;
  }
}

TEST_F(LinkTest, AMalformedReplyFailsAtOnce) {
  const auto raw = [](Bytes message) { return Fault::raw(1, std::move(message)); };
  const std::vector<std::pair<const char*, Fault>> cases{
      {"six bytes", raw({0xF0, 0x7D, 'Q', 'J', 0x01, 0xF7})},
      {"no reply marker", raw({0xF0, 0x7D, 'Q', 'J', 0x01, 0x00, 0x70, 0x01, 0x00, 0xF7})},
      {"the message names another command", raw({0xF0, 0x7D, 'Q', 'J', 0x01, 0x00, 0x7F, 0x02, 0x00, 0xF7})},
  };
  for (const auto& [what, fault] : cases) {
    device().reset();
    device().add_fault(fault);
    const auto before = virtual_now();
    EXPECT_EQ(call(4), Json::parse(R"({"error":"e","success":false})")) << what;
    EXPECT_LT(virtual_now() - before, 1500ms) << what << ": waited for the time-out";
    EXPECT_EQ(device().received_count(16), 0u) << what;
  }
}

// Each command fails with "e" after exactly its own time-out when the device stays silent.
TEST_F(LinkTest, EachCommandWaitsItsOwnTimeOut) {
  const std::string ead = write_file("model.ead", Bytes(130, 0x42));
  const std::string ir = write_file("ir.wav", wav_image(1, 1, 44100, 16, Bytes{0x10, 0x00}));
  struct Case {
    std::uint32_t op;
    Json request;
    std::uint8_t silent;
    std::chrono::milliseconds timeout;
  };
  const std::vector<Case> cases{
      {3, Json::object(), 1, 300ms},
      {4, Json::object(), 1, 1500ms},
      {4, Json::object(), 16, 500ms},
      {5, {{"s", 1}}, 17, 800ms},
      {6, {{"s", 1}, {"r", 1}, {"g", 2}, {"b", 3}}, 18, 500ms},
      {7, {{"s", 1}, {"p", ead}}, 2, 2000ms},
      {7, {{"s", 1}, {"p", ead}}, 3, 1000ms},
      {7, {{"s", 1}, {"p", ead}}, 4, 2000ms},
      {36, {{"s", 1}}, 19, 800ms},
      {36, {{"s", 1}}, 20, 1500ms},
      {9, Json::object(), 32, 1000ms},
      {9, Json::object(), 33, 800ms},
      {10, {{"s", 1}}, 34, 800ms},
      {11, {{"s", 1}, {"r", 1}, {"g", 2}, {"b", 3}}, 39, 500ms},
      {12, {{"s", 1}, {"p", ir}}, 35, 1500ms},
      {12, {{"s", 1}, {"p", ir}}, 36, 800ms},
      {12, {{"s", 1}, {"p", ir}}, 37, 1500ms},
      {37, {{"s", 1}}, 40, 800ms},
      {37, {{"s", 1}}, 41, 1500ms},
  };
  for (const Case& c : cases) {
    device().reset();
    device().add_fault(Fault::silence(c.silent));
    Json request = c.request;
    request["k"] = "darnok";
    const Json reply = call(c.op, request);
    const auto now = virtual_now();
    const std::string what = "op " + std::to_string(c.op) + ", command " + std::to_string(c.silent);
    if (c.op == 3) {
      EXPECT_EQ(reply["data"]["midi"], false) << what;
    } else {
      EXPECT_EQ(reply, Json::parse(R"({"error":"e","success":false})")) << what;
    }
    std::optional<std::chrono::nanoseconds> sent;
    for (const auto& r : device().received()) {
      if (r.command == c.silent) sent = r.at;
    }
    ASSERT_TRUE(sent) << what;
    EXPECT_EQ(now - *sent, c.timeout) << what;
  }

  device().reset();
  device().add_fault(Fault::silence(7));
  const auto before = virtual_now();
  EXPECT_EQ(query_dfu_family_runtime_version().error().message, "e");
  EXPECT_EQ(virtual_now() - before, 800ms);
}

TEST_F(LinkTest, EachOperationOpensItsOwnLink) {
  devsim::Simulator& sim = bench().simulator();
  const auto opens = [&] { return sim.request_count("midi.open"); };
  const auto closes = [&] { return sim.request_count("midi.close"); };
  // Every operation opens both ports and closes them before it answers; an AMP change reads its
  // answer on a second link, an IR change on the same one.
  const struct {
    std::uint32_t op;
    Json request;
    std::uint64_t links;
  } rows[] = {{4, Json::object(), 1}, {5, {{"s", 2}}, 2}, {9, Json::object(), 1}, {10, {{"s", 2}}, 1}, {3, Json::object(), 1}};
  for (const auto& row : rows) {
    const std::uint64_t o = opens(), c = closes();
    const Json reply = call(row.op, row.request);
    EXPECT_TRUE(reply["success"].get<bool>()) << row.op << reply.dump();
    EXPECT_EQ(opens() - o, 2 * row.links) << row.op;
    EXPECT_EQ(closes() - c, 2 * row.links) << row.op;
  }

  // Unplugged and plugged in again between two operations: the next one just works.
  detach_darnok();
  auto again = attach("darnok");
  ASSERT_TRUE(again);
  EXPECT_TRUE(call(4)["success"].get<bool>());
  EXPECT_EQ(again->device().received_count(1), 1u);
  detach(again);
  attach_darnok();

  // No lock between operations: one that starts while another talks to the device finds the
  // input port taken and fails at once, without sending anything into the other's exchange.
  device().clear_received();
  auto upload = bench().start_call(7, {{"s", 1}, {"p", write_file("long.ead", Bytes(1000, 7))}});
  ASSERT_TRUE(bench().wait_until([] { return device().received_count(DFU_FAMILY_CMD_AMP_WRITE_DATA) > 0; }));
  const auto taken = virtual_now();
  for (const std::uint32_t op : {4u, 9u, 36u}) {
    const Json refused = call(op, {{"s", 1}});
    ASSERT_FALSE(refused["success"].get<bool>()) << op;
    EXPECT_NE(refused["error"].get<std::string>().find("already open"), std::string::npos) << refused.dump();
  }
  EXPECT_FALSE(call(3)["data"]["midi"].get<bool>());
  EXPECT_EQ(virtual_now(), taken);  // nothing waited
  EXPECT_TRUE(upload.get()["success"].get<bool>());
  EXPECT_EQ(device().content(Kind::kAmp, 1), Bytes(1000, 7));
  for (const auto& r : device().received()) {
    EXPECT_TRUE((r.command >= DFU_FAMILY_CMD_INFO && r.command <= DFU_FAMILY_CMD_AMP_WRITE_END) ||
                r.command == DFU_FAMILY_CMD_AMP_SLOT_INFO)
        << "command " << int(r.command) << " reached the device";
  }
  EXPECT_TRUE(call(4)["success"].get<bool>());
}

TEST_F(LinkTest, PortsThatChangeOrRefuse) {
  ASSERT_TRUE(call(4)["success"].get<bool>());
  // A better-named device appears: the link moves to its ports.
  auto belsim = attach("belsim");
  ASSERT_TRUE(belsim);
  auto& other = belsim->device();
  ASSERT_TRUE(call(4)["success"].get<bool>());
  EXPECT_EQ(other.received_count(1), 1u);
  detach(belsim);

  // Another program holds the input port: the MIDI system's text, and nothing is sent.
  detach_darnok();
  auto busy = attach("darnok");
  busy->add_fault(devsim::kFaultMidiInputBusy);
  const Json reply = call(4);
  EXPECT_FALSE(reply["success"].get<bool>());
  EXPECT_NE(reply["error"].get<std::string>().find("already open"), std::string::npos) << reply.dump();
  EXPECT_EQ(busy->device().received_count(1), 0u);
  EXPECT_FALSE(call(3)["data"]["midi"].get<bool>());

  // No DFU-family port at all.
  detach(busy);
  EXPECT_EQ(call(9), Json::parse(R"({"error":"e","success":false})"));
}

// The switch to the boot loader: a request nobody answers, after which the device is gone.
TEST_F(LinkTest, SendWithoutReply) {
  bool left = false;
  device().set_enter_dfu_handler([&] {
    left = true;
    darnok().detach();
  });
  {
    auto session = DfuFamilySession::open();
    ASSERT_TRUE(session.ok()) << session.error().message;
    ASSERT_TRUE(query_dfu_family_info(session->link()).ok());
    ASSERT_TRUE(session->link().send(DFU_FAMILY_CMD_ENTER_DFU, {}).ok());
  }
  device().set_enter_dfu_handler(nullptr);
  EXPECT_TRUE(left);  // the simulator answers a send once the device has the message
  EXPECT_EQ(call(4), Json::parse(R"({"error":"e","success":false})"));
  darnok().attach();
  EXPECT_TRUE(call(4)["success"].get<bool>());
}

}  // namespace
}  // namespace oskelo::dfu_family::testing
