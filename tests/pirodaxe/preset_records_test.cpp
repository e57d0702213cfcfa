// Preset records: the JSON reader's messages, normalisation, and the payload codec.
#include "pirodaxe/preset_records.h"

#include <gtest/gtest.h>

#include <bit>

namespace oskelo::pirodaxe {
namespace {

// Folds both outcomes into one string. An input that is accepted by surprise then shows up as
// "<ok>" in the comparison, and error() is called on a refused result alone.
std::string read_error(const char* text) {
  auto r = preset_data_from_json(Json::parse(text));
  return r ? std::string("<ok>") : r.error().message;
}

// Whole numbers are judged by value, whatever integer form the JSON value holds.
TEST(PresetJson, NonNegativeSignedIntegersAreAccepted) {
  // -0 carries a minus sign but has the value 0, and the next line stores 80 as a signed 64-bit
  // integer. Both must pass the u8 check because their values lie in 0..255.
  Json j = Json::parse(R"({"name":"A","chainOrder":[],"slots":[],"ampSlot":-0,"irSlot":1})");
  j["presetVolume"] = std::int64_t{80};
  auto p = preset_data_from_json(j);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->ampSlot, 0);
  EXPECT_EQ(p->presetVolume, 80);
}

// version and presetVolume are left out, so the reader supplies 5 and 100. The two empty arrays
// stay as they are until normalize_preset fills them.
TEST(PresetJson, MinimalObjectTakesDefaultsAndNormalises) {
  auto p = preset_data_from_json(Json::parse(R"({"name":"A","chainOrder":[],"slots":[],"ampSlot":255,"irSlot":255})"));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->version, 5);
  EXPECT_EQ(p->presetVolume, 100);
  const PresetData n = normalize_preset(*p);
  // An empty chain becomes the identity order, and empty slots become eight disabled ones. The
  // effect id of a filled slot depends on its position, so the ids list below is not in ascending
  // order.
  EXPECT_EQ(n.chainOrder, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(n.slots.size(), 8u);
  const std::uint8_t ids[] = {7, 8, 1, 2, 5, 4, 3, 6};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(n.slots[i].effectId, ids[i]);
    EXPECT_FALSE(n.slots[i].enabled);
  }
  // The default, about 0.1496, is compared by its bits. A constant that rounds to a neighbouring
  // float would fail here, though it would print almost the same.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(n.slots[4].params[0]), 0x3E192A22u);
  // Position 6 holds effect 3, whose default variant is 6. A fill that set each variant to 0 would
  // be caught here.
  EXPECT_EQ(n.slots[6].variant, 6);
}

// Pins the exact wording of each refusal, including how the offending value is quoted: strings in
// double quotes, numbers and booleans in backticks, null as "unit value".
TEST(PresetJson, ReaderMessages) {
  struct Case {
    const char* json;
    const char* message;
  };
  // For a short array the message gives the position of the first required element that is absent.
  // [] reports 1, not 0, because the version at position 0 has a default and the name at position
  // 1 has none. [5,"A",[],[]] reports 4, the position of ampSlot. A number with a fraction part is
  // refused for a u8 even when it is whole, as 1.0 shows.
  const Case cases[] = {
      {R"({"chainOrder":[],"slots":[],"ampSlot":1,"irSlot":1})", "missing field `name`"},
      {R"({"name":"A","chainOrder":[],"slots":[{"effectId":1,"variant":0,"enabled":true}],"ampSlot":1,"irSlot":1})",
       "missing field `params`"},
      {R"("x")", "invalid type: string \"x\", expected struct PresetData"},
      {R"(null)", "invalid type: unit value, expected struct PresetData"},
      {R"([])", "invalid length 1, expected struct PresetData with 7 elements"},
      {R"([5,"A",[],[]])", "invalid length 4, expected struct PresetData with 7 elements"},
      {R"([5,"A",[],[],1,1,100,0])", "invalid length 8, expected fewer elements in array"},
      {R"({"name":"A","chainOrder":[],"slots":[],"ampSlot":1,"irSlot":1,"presetVolume":256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"name":"A","chainOrder":[],"slots":[],"ampSlot":-1,"irSlot":1})", "invalid value: integer `-1`, expected u8"},
      {R"({"name":"A","chainOrder":[],"slots":[],"ampSlot":1.0,"irSlot":1})",
       "invalid type: floating point `1.0`, expected u8"},
      {R"({"version":70000,"name":"A","chainOrder":[],"slots":[],"ampSlot":1,"irSlot":1})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"name":7,"chainOrder":[],"slots":[],"ampSlot":1,"irSlot":1})", "invalid type: integer `7`, expected a string"},
      {R"({"name":"A","chainOrder":{},"slots":[],"ampSlot":1,"irSlot":1})", "invalid type: map, expected a sequence"},
      {R"({"name":"A","chainOrder":[true],"slots":[],"ampSlot":1,"irSlot":1})",
       "invalid type: boolean `true`, expected u8"},
      {R"({"name":"A","chainOrder":[],"slots":[[1,0,true]],"ampSlot":1,"irSlot":1})",
       "invalid length 3, expected struct PresetSlot with 4 elements"},
      {R"({"name":"A","chainOrder":[],"slots":[[1,0,1,[],2]],"ampSlot":1,"irSlot":1})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"name":"A","chainOrder":[],"slots":[[1,0,true,["x"]]],"ampSlot":1,"irSlot":1})",
       "invalid type: string \"x\", expected f32"},
      {R"({"name":"A","chainOrder":[],"slots":[[1,0,0,[]]],"ampSlot":1,"irSlot":1})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"name":"A","chainOrder":[],"slots":[7],"ampSlot":1,"irSlot":1})",
       "invalid type: integer `7`, expected struct PresetSlot"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
}

TEST(PresetJson, ArrayFormAndNumbers) {
  // The array form lists version, name, chainOrder, slots, ampSlot, irSlot and presetVolume. Six
  // elements are enough here: the volume comes last and takes its default of 100.
  auto p = preset_data_from_json(Json::parse(R"([3,"N",[1,0],[[9,1,true,[1,0.5]]],4,5])"));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->version, 3);
  EXPECT_EQ(p->presetVolume, 100);
  ASSERT_EQ(p->slots.size(), 1u);
  // The integer 1 is accepted where a float is expected. Both values have exact float forms, so
  // plain equality works.
  EXPECT_EQ(p->slots[0].params, (std::vector<float>{1.0f, 0.5f}));
  // 1e300 is beyond the range of a float and reads as infinity instead of being refused. A volume
  // of 250 fits a u8, so the reader lets it through, and normalize_preset is what brings it down
  // to 100.
  auto big = preset_data_from_json(Json::parse(R"({"name":"A","chainOrder":[],"slots":[[1,0,true,[1e300]]],"ampSlot":1,"irSlot":1,"presetVolume":250})"));
  ASSERT_TRUE(big);
  EXPECT_TRUE(std::isinf(big->slots[0].params[0]));
  EXPECT_EQ(normalize_preset(*big).presetVolume, 100);
}

TEST(PresetNormalise, ChainOrderRepairs) {
  using Chain = std::vector<std::uint8_t>;
  struct Case {
    Chain in, out;
  };
  // The results follow one left-to-right rule: a value above 7 or already taken gives way to the
  // lowest number not yet taken. In {9,1,2,3,4,5,6,0} the 9 becomes 0, so the final 0 is now a
  // duplicate and becomes 7. The inputs of seven and nine entries also come out as a full
  // permutation of eight.
  const Case cases[] = {
      {{0, 0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{7, 7, 7, 7, 7, 7, 7, 7}, {7, 0, 1, 2, 3, 4, 5, 6}},
      {{9, 1, 2, 3, 4, 5, 6, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{3, 2, 1, 0, 7, 6, 5, 4}, {3, 2, 1, 0, 7, 6, 5, 4}},
      {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    PresetData p;
    p.chainOrder = c.in;
    EXPECT_EQ(normalize_preset(p).chainOrder, c.out);
  }
}

TEST(PresetNormalise, EmptyPositionsOnlyAreReplaced) {
  PresetData p;
  // Effect id 0 marks an empty position. Slot 0 is replaced whole, losing its variant, enabled
  // flag and params. Id 9 is not among the defaults, yet slot 1 is kept, even with no params.
  p.slots = {{0, 3, true, {0.1f, 0.2f}}, {9, 1, true, {}}};
  for (int i = 0; i < 8; ++i) p.slots.push_back({1, 0, false, {}});  // beyond the eighth: dropped
  const PresetData n = normalize_preset(p);
  ASSERT_EQ(n.slots.size(), 8u);
  EXPECT_EQ(n.slots[0], (PresetSlot{7, 0, false, {0.2f}}));
  EXPECT_EQ(n.slots[1], (PresetSlot{9, 1, true, {}}));
}

TEST(PresetPayload, EncodeDecodeRoundTripAndLayout) {
  PresetData p;
  // The two bytes of the version differ, so the layout check below can tell which one goes first.
  p.version = 0x0102;
  p.name = "Crunch";
  p.chainOrder = {7, 6, 5, 4, 3, 2, 1, 0};
  p.ampSlot = 3;
  p.irSlot = 4;
  p.presetVolume = 80;
  // Normalising has to come before the next line: p.slots is empty until then, and slots[2] would
  // not exist.
  p = normalize_preset(p);
  p.slots[2] = {11, 2, true, std::vector<float>(14, 0.25f)};  // 14 params: only 12 are sent
  auto payload = encode_preset_payload(p);
  ASSERT_TRUE(payload);
  const Bytes& b = *payload;
  // Each item is a tag, a length and a value. Tag 0x01 with length 2 carries 0x0102 low byte
  // first, as 02 01.
  EXPECT_EQ((Bytes(b.begin(), b.begin() + 4)), (Bytes{0x01, 2, 0x02, 0x01}));
  EXPECT_EQ(b[4], 0x02);
  // The name item is 16 bytes long even though "Crunch" has six letters.
  EXPECT_EQ(b[5], 16);
  // The payload ends with three one-byte items: the volume under 0x22, then ampSlot under 0x20 and
  // irSlot under 0x21. The tags are therefore not in ascending order.
  EXPECT_EQ((Bytes(b.end() - 9, b.end())), (Bytes{0x22, 1, 80, 0x20, 1, 3, 0x21, 1, 4}));
  PresetData back = decode_preset_payload(b);
  PresetData expect = p;
  // The two params beyond the twelfth are not sent, so they are removed from the expected preset.
  // The other fields must survive unchanged.
  expect.slots[2].params.resize(12);
  EXPECT_EQ(normalize_preset(back), expect);
}

TEST(PresetPayload, NameIsCutAtSixteenBytesAndReadAsLatin1) {
  PresetData p = normalize_preset({});
  p.name = "ABCDEFGHIJKLMNOPQRST";
  auto b = encode_preset_payload(p);
  ASSERT_TRUE(b);
  // The name starts at byte 6, after the four-byte version item and the name's own tag and length.
  // Of the 20 letters the first 16 are kept, A to P.
  EXPECT_EQ(std::string(b->begin() + 6, b->begin() + 22), "ABCDEFGHIJKLMNOP");
  // The length of 9 covers five letters, two spaces and two zero bytes. Both kinds of padding come
  // off the end.
  const Bytes trailing{0x02, 9, 'H', 'e', 'l', 'l', 'o', ' ', ' ', 0, 0};
  EXPECT_EQ(decode_preset_payload(trailing).name, "Hello");
  // 0xE9 is e-acute in Latin-1. It is not valid UTF-8 in front of an x, so the decoder has to
  // convert it to the pair C3 A9.
  const Bytes latin{0x02, 2, 0xE9, 'x'};
  EXPECT_EQ(decode_preset_payload(latin).name, "\xC3\xA9x");
}

TEST(PresetPayload, DecoderSkipsAndStopsOnMalformedItems) {
  // The decoder returns a preset, not a result that can fail. An empty payload therefore gives the
  // defaults.
  const PresetData defaults = decode_preset_payload(Bytes{});
  EXPECT_EQ(defaults.version, 5);
  EXPECT_EQ(defaults.ampSlot, 255);
  // A lone tag with no length byte ends the walk and leaves the default version in place.
  EXPECT_EQ(decode_preset_payload(Bytes{0x01}).version, 5);
  // Third item claims more bytes than remain: the first two stay.
  const PresetData cut = decode_preset_payload(Bytes{0x20, 1, 9, 0x21, 1, 8, 0x22, 5, 1});
  EXPECT_EQ(cut.ampSlot, 9);
  EXPECT_EQ(cut.irSlot, 8);
  EXPECT_EQ(cut.presetVolume, 100);
  // Unknown tags and rows of another length are skipped.
  EXPECT_EQ(decode_preset_payload(Bytes{0x55, 1, 0, 0x01, 3, 1, 2, 3, 0x22, 1, 200}).presetVolume, 100);

  // Builds one slot item: position, effect id 42, two bytes of 1 and a param count, then five
  // bytes per record, an index and a little-endian float. The count is passed separately from the
  // number of records so that a test can make them disagree.
  const auto slot_item = [](std::uint8_t pos, std::uint8_t count, std::size_t records) {
    Bytes v{pos, 42, 1, 1, count};
    for (std::size_t k = 0; k < records; ++k) {
      v.push_back(static_cast<std::uint8_t>(k));
      put_u32le(v, std::bit_cast<std::uint32_t>(0.5f));
    }
    // The tag and length go in front last, when the value is complete. v.size() is read before the
    // insertion, so the length leaves out these two bytes.
    v.insert(v.begin(), {std::uint8_t{0x10}, static_cast<std::uint8_t>(v.size())});
    return v;
  };
  EXPECT_EQ(decode_preset_payload(slot_item(8, 1, 1)).slots[0].effectId, 0);       // position 8 ignored
  // The count claims 20 params but the item holds 12 records, and 12 are returned.
  EXPECT_EQ(decode_preset_payload(slot_item(1, 20, 12)).slots[1].params.size(), 12u);
  Bytes short_value = slot_item(1, 3, 2);                                           // length 15 holds 2
  short_value[1] = 12;                                                              // claim length 12
  // Two header bytes plus the claimed 12 make 14, so the item still ends exactly at the end of the
  // payload. After the five fixed bytes, 7 remain: one whole record of 5 and 2 spare bytes, which
  // yield no param.
  short_value.resize(14);
  EXPECT_EQ(decode_preset_payload(short_value).slots[1].params.size(), 1u);
}

TEST(PresetPayload, TlvLimits) {
  Bytes payload;
  // The length is a single byte, so 255 is the longest value an item can carry.
  EXPECT_FALSE(tlv_append(1, Bytes(256, 0), payload));
  EXPECT_TRUE(tlv_append(1, Bytes(255, 0), payload));
  // The limit is 1024 bytes, tag and length included. From 1020 a two-byte value takes 4 and fills
  // it exactly. The next append is refused and must leave the size unchanged.
  payload.resize(1020);
  EXPECT_TRUE(tlv_append(1, Bytes(2, 0), payload));
  EXPECT_FALSE(tlv_append(1, Bytes(1, 0), payload));
  EXPECT_EQ(payload.size(), 1024u);
}

TEST(PresetJson, WriterPrintsFloatsAsDoublesAndNamesWithoutUnknownActiveSlot) {
  PresetData p = normalize_preset({});
  const std::string text = print_json(preset_to_json(p));
  // 0.2f widened to double is 0.20000000298023224. The writer prints that double, not the shorter
  // text "0.2".
  EXPECT_NE(text.find(R"("params":[0.20000000298023224])"), std::string::npos) << text;
  // rfind with start position 0 matches at the beginning or not at all, so it works as a prefix
  // test. Keys come out in alphabetical order.
  EXPECT_EQ(text.rfind(R"({"ampSlot":255,"chainOrder":[0,1,2,3,4,5,6,7],"irSlot":255,"name":"","presetVolume":100,"slots":[{"effectId":7,"enabled":false,)", 0), 0u);
  // With no active slot the key is left out altogether, not written as null.
  PresetNames names{{{3, "X", true}}, std::nullopt};
  EXPECT_EQ(print_json(preset_names_to_json(names)), R"({"names":[{"name":"X","slot":3,"valid":true}]})");
  names.activeSlot = 5;
  EXPECT_EQ(print_json(preset_names_to_json(names)), R"({"activeSlot":5,"names":[{"name":"X","slot":3,"valid":true}]})");
}

}  // namespace
}  // namespace oskelo::pirodaxe
