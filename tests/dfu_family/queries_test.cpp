// The device queries against each simulated model: the probe behind operation 3, the model from
// the port names and the runtime version.
#include <gtest/gtest.h>

#include "bench.h"
#include "dfu_family/presence.h"
#include "dfu_family/queries.h"

namespace oskelo::dfu_family::testing {
namespace {

using QueriesTest = DfuFamilyTest;

// Shapes a simulated device through its model key, port names, mute switch or a prepared reply,
// then checks what the probe, the model lookup and the version query return. The first test also
// sends the numbered operations, so the direct functions and the JSON replies are held to the same
// device.
TEST_F(QueriesTest, EveryModelAnswersByItsIdentity) {
  detach_darnok();
  const std::vector<std::pair<std::string, std::string>> models{
      {"darnok", "2.4.1"}, {"belsim", "1.9.0"}, {"fantur", "1.3.7"}, {"gormel", "3.0.2"}};
  // The position in models is also the number list_dfu_family_midi_devices must return, so the
  // order of the rows matters: fantur stands at index 2 and must give 2.
  for (std::uint8_t kind = 0; kind < models.size(); ++kind) {
    const auto& [key, version] = models[kind];
    auto sim = attach(key);
    ASSERT_TRUE(sim) << key;
    EXPECT_EQ(call(3), Json::parse(R"({"data":{"dfu":false,"midi":true},"success":true})")) << key;
    EXPECT_EQ(list_dfu_family_midi_devices(), kind) << key;
    EXPECT_EQ(query_dfu_family_runtime_version().value(), version) << key;
    const Json amp = call(4, {{"k", key}});
    ASSERT_TRUE(amp["success"].get<bool>()) << key << amp.dump();
    EXPECT_EQ(amp["data"]["slots"].size(), 9u) << key;
    const Json devices = call(16)["data"]["devices"];
    ASSERT_EQ(devices.size(), 1u) << key;
    EXPECT_EQ(devices[0], Json({{"dfu", false}, {"kind", key}, {"midi", true}})) << key;
    // A device left attached would give operation 16 two entries in the next pass, where exactly
    // one is expected.
    detach(sim);
  }
}

TEST_F(QueriesTest, ProbeNeedsBothPortsAndAnAnswer) {
  // Any answer counts, a refusal included.
  device().add_fault(Fault::reply(1, 1, {}));
  EXPECT_TRUE(probe_dfu_family_midi());
  // No answer within 0.3 s.
  device().set_mute(true);
  EXPECT_FALSE(probe_dfu_family_midi());
  device().set_mute(false);

  // A model named on the output list only: nothing is opened or sent.
  detach_darnok();
  auto out_only = attach("darnok");
  // The new input name has the generic word MIDI but names no model, so there is no input
  // candidate while the output still matches.
  out_only->config().inputs = {std::string("USB MIDI Interface")};
  // The probes above have already opened ports, so the check compares with this count and not with
  // zero.
  const std::uint64_t opened = bench().simulator().request_count("midi.open");
  EXPECT_FALSE(probe_dfu_family_midi());
  EXPECT_EQ(bench().simulator().request_count("midi.open"), opened);
  EXPECT_EQ(out_only->device().received_count(1), 0u);
}

TEST_F(QueriesTest, RuntimeVersionText) {
  struct Case {
    const char* what;
    std::uint8_t status;
    Bytes data;
    bool ok;
  };
  // Accepted texts here have 1 to 32 bytes and keep their blanks. In the UTF-8 row, 0xC3 starts a
  // two-byte sequence that '.' cannot continue.
  const std::vector<Case> cases{
      {"32 bytes", 0, Bytes(32, 'v'), true},
      {"untrimmed", 0, Bytes{' ', '1', '.', '0', ' '}, true},
      {"33 bytes", 0, Bytes(33, 'v'), false},
      {"empty", 0, {}, false},
      {"not UTF-8", 0, Bytes{'1', 0xC3, '.'}, false},
      {"refused", 1, Bytes{'1'}, false},
  };
  for (const Case& c : cases) {
    device().reset();
    device().add_fault(Fault::reply(7, c.status, c.data));
    const auto version = query_dfu_family_runtime_version();
    EXPECT_EQ(version.ok(), c.ok) << c.what;
    if (version.ok()) {
      EXPECT_EQ(*version, std::string(c.data.begin(), c.data.end())) << c.what;
    } else {
      EXPECT_EQ(version.error().message, "e") << c.what;
    }
  }
}

}  // namespace
}  // namespace oskelo::dfu_family::testing
