// Slot info and list replies, the info switch, the write word and slot names.
#include "pirodaxe/slot_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace oskelo::pirodaxe {
namespace {

// Passed to the parser as the fallback colour. It differs from the colours placed in the replies,
// so a test can see which of the two was used.
constexpr Rgb kAmpDefault{26, 26, 0};

// An info reply for `slot` with the given name field (padded or cut to 16 bytes).
Bytes info_reply(std::uint8_t slot, bool used, std::uint32_t length, Rgb color, std::string_view name) {
  // Three leading bytes, two 32-bit words, three colour bytes and a 16-byte name add up to 30
  // bytes.
  Bytes p{slot, static_cast<std::uint8_t>(used ? 1 : 0), 7};
  put_u32le(p, length);
  put_u32le(p, 0xDEADBEEF);
  p.insert(p.end(), color.begin(), color.end());
  Bytes field(16, 0);
  // The field starts as zeros, so a shorter name is zero-padded. The limit of 16 keeps a longer
  // one from running past the field, and a name of exactly 16 has no terminating zero.
  std::copy_n(name.begin(), std::min<std::size_t>(16, name.size()), field.begin());
  p.insert(p.end(), field.begin(), field.end());
  return p;
}

TEST(SlotInfo, NamesAndColours) {
  struct Case {
    const char* what;
    Bytes reply;
    std::uint32_t slot;
    std::optional<std::string> name;  // none: the reply is refused
    Rgb color;
  };
  // These two replies are 29 and 31 bytes long, one on each side of the full length. The shorter
  // is refused, while the extra byte of the longer is ignored.
  Bytes short_reply = info_reply(1, true, 10, {1, 2, 3}, "A");
  short_reply.pop_back();
  Bytes longer = info_reply(1, true, 10, {1, 2, 3}, "Long");
  longer.push_back(9);
  // A colour of three 0xFF bytes means none was set and gives the fallback, while all zeros is
  // kept as real black. A blank name or an unused slot becomes "Slot" and the index plus one, so
  // index 2 reads "Slot 3". Trimming also removes the no-break space C2 A0, and an invalid byte is
  // replaced by U+FFFD.
  const Case cases[] = {
      {"named", info_reply(1, true, 10, {1, 2, 3}, "Clean"), 1, "Clean", {1, 2, 3}},
      {"sixteen bytes, no zero", info_reply(1, true, 10, {1, 2, 3}, "ABCDEFGHIJKLMNOP"), 1, "ABCDEFGHIJKLMNOP", {1, 2, 3}},
      {"trimmed", info_reply(1, true, 10, {0, 0, 0}, " \t Lead \xC2\xA0"), 1, "Lead", {0, 0, 0}},
      {"no colour of its own", info_reply(2, true, 10, {0xFF, 0xFF, 0xFF}, "Crunch"), 2, "Crunch", kAmpDefault},
      {"not used: name and colour ignored", info_reply(2, false, 10, {1, 2, 3}, "Old"), 2, "Slot 3", kAmpDefault},
      {"blank name", info_reply(0, true, 10, {1, 2, 3}, "   "), 0, "Slot 1", {1, 2, 3}},
      {"ill-formed name", info_reply(1, true, 10, {1, 2, 3}, "A\xFF" "B"), 1, "A\xEF\xBF\xBD" "B", {1, 2, 3}},
      {"longer reply", longer, 1, "Long", {1, 2, 3}},
      {"29 bytes", short_reply, 1, std::nullopt, {}},
      {"another slot", info_reply(4, true, 10, {1, 2, 3}, "X"), 5, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const auto info = parse_slot_info_reply(c.reply, c.slot, kAmpDefault);
    ASSERT_EQ(info.has_value(), c.name.has_value()) << c.what;
    // A refused reply has nothing more to compare. The assertion above has already checked that
    // the refusal was expected.
    if (!info) continue;
    EXPECT_EQ(info->name, *c.name) << c.what;
    EXPECT_EQ(info->color, c.color) << c.what;
    EXPECT_EQ(info->index, c.slot) << c.what;
  }
}

TEST(SlotInfo, ListEntriesOfUsedAndUnusedSlots) {
  const auto used = parse_slot_info_reply(info_reply(3, true, 4097, {1, 2, 3}, "Hall"), 3, {26, 0, 26});
  ASSERT_TRUE(used);
  const IrSlotEntry ir = ir_slot_entry(*used, true);
  // A tap takes four bytes: 4097 / 4 is 1024 with one byte left over.
  EXPECT_EQ(ir.taps, 1024u);  // whole taps only
  EXPECT_EQ(ir.crc32, 0xDEADBEEFu);
  EXPECT_TRUE(ir.active);
  EXPECT_EQ(amp_slot_entry(*used, false).length, 4097u);

  // An unused slot's length and CRC-32 stay out of the list, though a content read sees them.
  const auto unused = parse_slot_info_reply(info_reply(3, false, 4097, {1, 2, 3}, "Hall"), 3, kAmpDefault);
  ASSERT_TRUE(unused);
  EXPECT_EQ(unused->length, 4097u);
  const AmpSlotEntry amp = amp_slot_entry(*unused, false);
  EXPECT_EQ(amp.length, 0u);
  EXPECT_EQ(amp.crc32, 0u);
  EXPECT_FALSE(amp.used || amp.user_present || amp.factory_present || amp.effective_user);
}

TEST(SlotList, Geometry) {
  Bytes reply(20, 0);
  // Three little-endian words are read, at offsets 8, 12 and 16. 0x26 is 38 slots and 0x4000 is
  // 16384 bytes. FF FF at offset 16 means that no slot is active.
  reply[8] = 0x26, reply[12] = 0x00, reply[13] = 0x40, reply[16] = 0xFF, reply[17] = 0xFF;
  auto list = parse_slot_list_reply(reply);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count, 38u);
  EXPECT_EQ(list->size, 16384u);
  EXPECT_FALSE(list->active);
  // With the second byte cleared the value is 0x00FF, an ordinary slot number of 255. The mark for
  // "none" is therefore not a single 0xFF byte.
  reply[17] = 0x00;
  EXPECT_EQ(parse_slot_list_reply(reply)->active, 0xFFu);
  // Leaves 19 bytes, one short of the required 20.
  reply.pop_back();
  EXPECT_FALSE(parse_slot_list_reply(reply));
}

TEST(SlotInfoSwitch, OffOnlyForItsFourWords) {
  // The value is trimmed and compared without regard to case. E3 80 80 is the ideographic space,
  // which trimming removes. A space inside the word or a stray 0xFF byte prevents a match, and
  // anything unmatched leaves the queries on, as does an absent value.
  const std::pair<const char*, bool> cases[] = {
      {nullptr, true},  {"", true},       {"1", true},     {"maybe", true},  {"on", true},
      {"0", false},     {"no", false},    {"false", false}, {"  OFF  ", false}, {"\xE3\x80\x80" "Off\t", false},
      {"o ff", true},   {"\xFF" "off", true},
  };
  // The absent case is a null pointer, which must not be streamed as text.
  for (const auto& [value, on] : cases) EXPECT_EQ(slot_info_queries_on(value), on) << (value ? value : "(absent)");
}

TEST(SlotWrites, WordAndNames) {
  // The slot number fills the top byte and the offset the lower 24 bits.
  EXPECT_EQ(slot_word(0, 130), 130u);
  EXPECT_EQ(slot_word(255, 0xFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(slot_word(5, 0x1000000 + 7), 0x05000007u);  // an offset cannot reach the slot byte

  // Outer blanks go first and the cut comes after, so the two leading spaces do not use up any of
  // the 15 bytes. Fifteen is one less than the 16-byte name field.
  EXPECT_EQ(slot_name_bytes("  ABCDEFGHIJKLMNOPQRST  "), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(expected_slot_name("ABCDEFGHIJKLMNOPQRST"), "ABCDEFGHIJKLMNO");
  // A cut through a two-byte character leaves its lead byte, which reads back replaced.
  const std::string cut = "ABCDEFGHIJKLMN\xC3\xA9";
  // Fourteen letters and a two-byte character make 16 bytes, so the cut at 15 falls between C3 and
  // A9.
  EXPECT_EQ(slot_name_bytes(cut), "ABCDEFGHIJKLMN\xC3");
  EXPECT_EQ(expected_slot_name(cut), "ABCDEFGHIJKLMN\xEF\xBF\xBD");
  // Blanks inside the first 15 bytes come off the end of what is expected.
  EXPECT_EQ(expected_slot_name("ABCDEFGHIJKLM  X"), "ABCDEFGHIJKLM");
  EXPECT_EQ(slot_name_bytes(" \t "), "");
}

TEST(SlotReads, ReplyChecks) {
  // The reply repeats the slot, the offset and the total before the data, both numbers as 16-bit
  // little-endian: C2 01 is 0x01C2, or 450.
  const Bytes reply{3, 200, 0, 0xC2, 0x01, 9, 8, 7};
  const auto data = slot_read_data(reply, 3, 200, 450);
  ASSERT_TRUE(data);
  EXPECT_EQ(Bytes(data->begin(), data->end()), (Bytes{9, 8, 7}));
  // A reply with its header and no data is accepted as an empty read, which is different from a
  // refusal.
  EXPECT_TRUE(slot_read_data(Bytes{3, 200, 0, 0xC2, 0x01}, 3, 200, 450)->empty());
  EXPECT_FALSE(slot_read_data(reply, 4, 200, 450));            // another slot
  EXPECT_FALSE(slot_read_data(reply, 3, 0, 450));              // another offset
  EXPECT_FALSE(slot_read_data(reply, 3, 200, 451));            // another total
  EXPECT_FALSE(slot_read_data(Bytes{3, 200, 0, 0xC2}, 3, 200, 450));  // too short
  // Offset 400 is 0x0190 and goes out low byte first. The count takes one byte.
  EXPECT_EQ(slot_read_request(7, 400, 50), (Bytes{7, 0x90, 0x01, 50}));
}

}  // namespace
}  // namespace oskelo::pirodaxe
