// The DFU-family port scorer and the port choice.
#include <gtest/gtest.h>

#include "case_name.h"
#include "dfu_family/ports.h"

namespace oskelo {
namespace {

using testing::case_name;

using platform::MidiPortInfo;

struct ScoreCase {
  const char* name;
  std::uint64_t score;
  std::uint8_t kind;
};

const ScoreCase kScores[] = {
    {"Darnok MIDI", 41, 0},
    {"Belsim Pedal MIDI", 45, 1},
    {"Fantur", 40, 2},
    {"GORMEL Audio Control", 46, 3},
    {"Wisko Pedal", 28, 0},
    {"DK500 Studio", 16, 0},
    {"DKStudio", 8, 0},
    {"Darnok Wisko DK500 DKStudio", 88, 0},
    {"Pedal Audio Control MIDI", 11, 4},  // generic words rank but name no model
    {"Something Else", 1, 4},             // nothing at all still scores 1
    {"Darnok-BT", 0, 4},                  // Bluetooth ports are no candidates
    {"Darnok BLE MIDI", 0, 4},
    {"Darnok Firmware Update Agent", 0, 4},  // the skip word
    {"Hestromid MIDI", 1, 4},             // the fifth model has no port word
    {"Belsim Darnok", 80, 0},             // the first model's words are tested first
};

class Scores : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Scores, ScoreAndKind) {
  const ScoreCase& c = GetParam();
  const DfuFamilyPortScore s = classify_dfu_family_port_name(c.name);
  EXPECT_EQ(s.kind, c.kind);
  if (c.kind != kDfuFamilyKindNone) {
    EXPECT_EQ(s.score, c.score);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Scores, ::testing::ValuesIn(kScores),
                         [](const auto& p) { return case_name(p, p.param.name); });

std::vector<MidiPortInfo> ports(std::initializer_list<std::optional<std::string>> names) {
  std::vector<MidiPortInfo> out;
  for (const auto& n : names) out.push_back(MidiPortInfo{out.size(), n});
  return out;
}

TEST(DfuFamilyPortChoice, HighestScoreWinsAndTheFirstOfEqualScores) {
  const auto list = ports({"Pedal MIDI", "Darnok MIDI", std::nullopt, "Darnok Pedal", "Darnok Audio"});
  const auto best = choose_dfu_family_port(list);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(best->index, 3u);  // "Darnok Pedal" (44) ties "Darnok Audio" (44) and comes first
}

TEST(DfuFamilyPortChoice, SkipsTheSoftwareSynthBluetoothAndModelLessPorts) {
  EXPECT_FALSE(choose_dfu_family_port(
      ports({"Microsoft GS Wavetable Synth Darnok", "Darnok BT", "Pedal Audio", std::nullopt})));
}

TEST(DfuFamilyPortChoice, BothDirectionsNeedACandidate) {
  const auto outs = ports({"Darnok MIDI"});
  const auto ins = ports({"Belsim Pedal MIDI"});
  const auto found = find_dfu_family_ports(outs, ins);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->output.name, "Darnok MIDI");
  EXPECT_EQ(found->input.name, "Belsim Pedal MIDI");  // each port is chosen by itself
  EXPECT_EQ(find_dfu_family_ports(outs, ports({"Pedal"})).error().message, "e");
  EXPECT_EQ(find_dfu_family_ports({}, ins).error().message, "e");
}

}  // namespace
}  // namespace oskelo
