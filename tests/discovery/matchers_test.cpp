// The port-name and kind-key matchers as tables.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "discovery/matchers.h"

namespace oskelo {
namespace {

using testing::case_name;

struct NameCase {
  const char* name;
  bool bluetooth;
  std::uint8_t kind;
  bool hub;
  bool kt730;
};

// Port names and product strings as devices report them, with what every test says of each.
const NameCase kNames[] = {
    {"", false, 9, false, false},
    {"Pirodaxe MIDI", false, 5, true, false},
    {"PRDX-2 Amp", false, 5, false, false},
    {"Ruveta MIDI", false, 6, true, false},
    {"Ruveta Pirodaxe Edition", false, 6, true, false},  // the Ruveta's word is tested first
    {"QJ Hub (Tolbar Venna)", false, 7, true, false},
    {"QJ Hub MIDI", false, 9, true, false},               // a hub port without a model word
    {"Pirodaxe BT", true, 5, false, false},
    {"Pirodaxe-BT", true, 5, false, false},
    {"pirodaxe_bt", true, 5, false, false},
    {"Pirodaxe Bluetooth", true, 5, false, false},
    {"Pirodaxe (bt)", true, 5, false, false},
    {"bt Pirodaxe", true, 5, false, false},
    {"Pirodaxe bt  \t", true, 5, false, false},          // trimmed before the word test
    {"Pirodaxe bt\u00A0", true, 5, false, false},         // non-breaking space is white space
    {"Pirodaxe \u00E9bt", true, 5, false, false},         // a non-ASCII letter ends a word
    {"Pirodaxe BLE", true, 5, false, false},
    {"Pirodaxe bt1", false, 5, true, false},              // bt followed by a digit: no marker
    {"Subtle Pirodaxe", false, 5, true, false},           // bt inside a word: no marker
    {"Tablet Pirodaxe", false, 5, true, false},
    {"PIRODAXE", false, 5, true, false},
    {"\u0130RUVETA", false, 6, true, false},              // Unicode upper case is lowered
    {"RUVETA\u00C9", false, 6, true, false},
    {"KT730 MIDI 1", false, 9, false, true},
    {"MIDIIN2 (KT730)", false, 9, false, true},
    {"KT730 Bluetooth", true, 9, false, false},
    {"kt73", false, 9, false, false},
    {"Darnok MIDI", false, 9, false, false},
    {"Microsoft GS Wavetable Synth", false, 9, false, false},
};

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, EveryMatcherAgrees) {
  const NameCase& c = GetParam();
  EXPECT_EQ(is_bluetooth_port_name(c.name), c.bluetooth);
  EXPECT_EQ(classify_midi_port_name(c.name), c.kind);
  EXPECT_EQ(is_hub_port_name(c.name), c.hub);
  EXPECT_EQ(is_kt730_port_name(c.name), c.kt730);
}

INSTANTIATE_TEST_SUITE_P(Table, Names, ::testing::ValuesIn(kNames),
                         [](const auto& p) { return case_name(p, p.param.name); });

struct KeyCase {
  const char* key;
  bool hub;
  bool direct;
};

const KeyCase kKeys[] = {
    {"pirodaxe", true, false},   {"PIRODAXE", true, false},   {"Ruveta", true, false},
    {"tolbarvenna", true, false}, {"TolbarVenna", true, false}, {" pirodaxe", false, false},
    {"pirodaxe ", false, false},  {"pirodax", false, false},   {"darnok", false, true},
    {"DARNOK", false, true},      {"belsim", false, true},     {"fantur", false, true},
    {"gormel", false, true},      {"Hestromid", false, true},  {"wisko", false, false},
    {"kt730", false, false},      {"", false, false},          {"darnok\t", false, false},
    // Only ASCII letters fold: a Unicode upper-case letter is a different byte sequence.
    {"\u0130pirodaxe", false, false},
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, KindKeysFoldAsciiOnly) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(is_hub_device_kind(c.key), c.hub);
  EXPECT_EQ(is_direct_device_kind(c.key), c.direct);
}

INSTANTIATE_TEST_SUITE_P(Table, Keys, ::testing::ValuesIn(kKeys),
                         [](const auto& p) { return case_name(p, p.param.key); });

TEST(Matchers, KeysWithEmbeddedNulBytesDoNotMatch) {
  EXPECT_FALSE(is_hub_device_kind(std::string_view("ruveta\0", 7)));
  // The NUL ends a word, so "bt" stands alone.
  EXPECT_TRUE(is_bluetooth_port_name(std::string_view("x\0bt", 4)));
}

}  // namespace
}  // namespace oskelo
