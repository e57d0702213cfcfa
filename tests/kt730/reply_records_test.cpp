// The objects the operations build from reply data: defaults for short optional parts, "e"
// where the reply is too short to mean anything.
#include <gtest/gtest.h>

#include "kt730/reply_records.h"

namespace oskelo::kt730 {
namespace {

TEST(Kt730Replies, DeviceInfo) {
  auto full = device_info_to_json(Bytes{4, 20, 1, 3, 15, 1, 1, 4, 12, 0x11});
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, Json::parse(R"({"encoders":4,"presets":20,"protocol":1,"typeMask":3,"outputMask":15,
    "presetStore":1,"firmware":"1.4.12","featureFlags":17,"features":{"usbHost":true,"midiOut":false,
    "ledState":false,"uartDetails":false,"groupedPresets":true,"editKeyState":false,"bleMidiState":false}})"));

  auto nine = device_info_to_json(Bytes{4, 20, 1, 3, 15, 2, 0, 9, 1});
  ASSERT_TRUE(nine);
  EXPECT_EQ((*nine)["firmware"], "0.9.1");
  EXPECT_EQ((*nine)["featureFlags"], 0);

  auto six = device_info_to_json(Bytes{4, 20, 1, 3, 15, 1});
  ASSERT_TRUE(six);
  EXPECT_EQ((*six)["presetStore"], -1);
  EXPECT_EQ((*six)["firmware"], "unknown");
  EXPECT_EQ((*six)["features"]["bleMidiState"], false);

  EXPECT_FALSE(device_info_to_json(Bytes{4, 20, 1, 3}));
}

TEST(Kt730Replies, PresetStatusCountsOptionalBytesOnlyWhenPresent) {
  EXPECT_FALSE(preset_status_to_json(Bytes{1, 0}));
  EXPECT_EQ(*preset_status_to_json(Bytes{1, 0, 9}),
            Json::parse(R"({"preset":1,"active":0,"checksum":9,"slot":0,"seq":0})"));
  EXPECT_EQ((*preset_status_to_json(Bytes{1, 0, 9, 4, 5}))["seq"], 5);
  EXPECT_EQ((*preset_status_to_json(Bytes{1, 0, 9, 4, 5, 2}))["seq"], 261);
}

TEST(Kt730Replies, LabelsAreHeldToTheBytesPresent) {
  EXPECT_EQ(preset_label_to_json(Bytes{3, 8, 'A', 'B'}), Json::parse(R"({"preset":3,"label":"AB"})"));
  EXPECT_EQ(preset_label_to_json(Bytes{3, 1, 'A', 'B'})["label"], "A");
  EXPECT_EQ(preset_label_to_json(Bytes{}), Json::parse(R"({"preset":0,"label":""})"));
  EXPECT_EQ(action_label_to_json(Bytes{1, 2, 3, 5, 'P', 'L', 'A', 'Y'}),
            Json::parse(R"({"preset":1,"action":2,"encoder":3,"label":"PLAY"})"));
  EXPECT_EQ(action_label_to_json(Bytes{1, 2, 3})["label"], "");
}

TEST(Kt730Replies, ControlReadsTakeTheRecordThenTheEchoes) {
  static constexpr EchoKey kEncoder[] = {{"encoder", 0}};
  auto live = control_read_to_json(Bytes{2, 0, 1, 7, 0, 127, 64, 0, 15, 0, 33}, 11, 1, kEncoder, true);
  ASSERT_TRUE(live);
  EXPECT_EQ(*live, Json::parse(R"({"type":0,"channel":1,"data1":7,"min":0,"max":127,"default":64,
    "behavior":0,"outputs":15,"sysex":0,"encoder":2,"current":33})"));
  EXPECT_FALSE(control_read_to_json(Bytes(10, 0), 11, 1, kEncoder, true));

  static constexpr EchoKey kPresetEncoder[] = {{"preset", 0}, {"encoder", 2}};
  auto stored = control_read_to_json(Bytes{5, 0, 3}, 3, 3, kPresetEncoder, false);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["preset"], 5);
  EXPECT_EQ((*stored)["encoder"], 3);
  EXPECT_EQ((*stored)["sysex"], 0);
  EXPECT_FALSE(stored->contains("current"));
}

TEST(Kt730Replies, PresetMode) {
  EXPECT_FALSE(preset_mode_to_json(Bytes{1, 3, 1, 2}));
  EXPECT_EQ(*preset_mode_to_json(Bytes{1, 3, 1, 2, 5}), Json::parse(R"({"preset":1,"led":1,"mode":2,"mask":5})"));
}

}  // namespace
}  // namespace oskelo::kt730
