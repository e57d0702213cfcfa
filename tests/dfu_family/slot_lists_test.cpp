// Slot replies to list entries: the AMP and IR rules read the same bytes differently.
#include <gtest/gtest.h>

#include <cstring>

#include "dfu_family/slot_lists.h"

namespace oskelo::dfu_family {
namespace {

// A slot reply's data: flags, length, CRC-32, 16 name bytes, and the colour when given.
Bytes record(std::uint16_t flags, std::uint32_t length, std::string_view name,
             std::optional<std::array<std::uint8_t, 3>> color = std::nullopt, std::size_t extra = 0) {
  // Flags take bytes 0 to 1, the length 2 to 5, the CRC 6 to 9 and the name 10 to 25, so a record
  // without colour has 26 bytes. A colour adds bytes 26 to 28, and extra appends filler after
  // whatever came before.
  Bytes d;
  put_u16le(d, flags);
  put_u32le(d, length);
  put_u32le(d, 0xCAFEF00D);
  Bytes n(16, 0);
  // Shorter names keep the zero padding from the line above; a name of 16 bytes or more fills the
  // field and leaves no terminating zero.
  std::memcpy(n.data(), name.data(), std::min<std::size_t>(16, name.size()));
  d.insert(d.end(), n.begin(), n.end());
  if (color) d.insert(d.end(), color->begin(), color->end());
  d.insert(d.end(), extra, 0xEE);
  return d;
}

TEST(DfuFamilySlotLists, InfoReply) {
  Bytes d(20, 0);
  // The fields are little-endian: the slot count starts at byte 8, the slot size at byte 12 and
  // the active slot at byte 16. Bytes 00 00 01 at 12 to 14 make 0x010000, and 0xFFFF at 16 means
  // that no slot is active.
  d[8] = 12;
  d[12] = 0x00, d[13] = 0x00, d[14] = 0x01;  // 65536
  d[16] = 0xFF, d[17] = 0xFF;
  auto info = parse_dfu_family_info({0, d});
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->slot_count, 12u);
  EXPECT_EQ(info->slot_size, 65536u);
  EXPECT_FALSE(info->active_slot);
  d[16] = 3, d[17] = 0;
  EXPECT_EQ(parse_dfu_family_info({0, d})->active_slot, 3u);

  // One byte short of the 20-byte reply fails, and so does a full reply whose status is not 0.
  EXPECT_FALSE(parse_dfu_family_info({0, Bytes(19, 0)}).ok());
  EXPECT_FALSE(parse_dfu_family_info({1, d}).ok());
}

TEST(DfuFamilySlotLists, NamesColoursAndFlagsByKind) {
  struct Case {
    const char* what;
    Bytes data;
    std::string amp_name, ir_name;
    std::array<std::uint8_t, 3> amp_color, ir_color;
    bool amp_used, ir_used;
  };
  const std::string sixteen = "ABCDEFGHIJKLMNOP";
  // The rows are read as slot index 2, so an AMP entry with no usable name becomes "Slot 3",
  // numbered from one, while the IR entry keeps an empty name. Without all three colour bytes each
  // kind falls back to its own default: the 28-byte row holds only two bytes past the name, the
  // 30-byte row has three and one to spare.
  const std::vector<Case> cases{
      {"all-zero name", record(0x1, 100, ""), "Slot 3", "", {26, 26, 0}, {26, 0, 26}, true, true},
      {"sixteen bytes stay whole", record(0x1, 100, sixteen, std::array<std::uint8_t, 3>{1, 2, 3}), sixteen, sixteen,
       {1, 2, 3}, {1, 2, 3}, true, true},
      {"blanks trimmed", record(0x1, 8, "  Crunch \t"), "Crunch", "Crunch", {26, 26, 0}, {26, 0, 26}, true, true},
      {"blank name", record(0x1, 8, "    "), "Slot 3", "", {26, 26, 0}, {26, 0, 26}, true, true},
      // AMP stops at the first zero byte; IR decodes all sixteen and drops trailing NULs only.
      {"bytes after a zero", record(0x1, 8, std::string("Lead\0Old", 8)), "Lead", std::string("Lead\0Old", 8),
       {26, 26, 0}, {26, 0, 26}, true, true},
      {"bad UTF-8 replaced", record(0x1, 8, "Amp\xFF"), "Amp\xEF\xBF\xBD", "Amp\xEF\xBF\xBD", {26, 26, 0},
       {26, 0, 26}, true, true},
      // Content flag with length 0: no content for an AMP slot, used for an IR slot.
      {"flag without length", record(0x1, 0, "X"), "X", "X", {26, 26, 0}, {26, 0, 26}, false, true},
      {"28 bytes: no colour", record(0x0, 8, "X", std::nullopt, 2), "X", "X", {26, 26, 0}, {26, 0, 26}, false,
       false},
      {"30 bytes: colour", record(0x0, 8, "X", std::array<std::uint8_t, 3>{1, 2, 3}, 1), "X", "X", {1, 2, 3},
       {1, 2, 3}, false, false},
  };
  for (const Case& c : cases) {
    // Both parsers get the same bytes, so a difference between the two expected columns comes from
    // the AMP and IR rules alone.
    const auto amp = amp_slot_entry(2, c.data, std::nullopt);
    const auto ir = ir_slot_entry(2, c.data, std::nullopt);
    ASSERT_TRUE(amp.ok() && ir.ok()) << c.what;
    EXPECT_EQ(amp->name, c.amp_name) << c.what;
    EXPECT_EQ(ir->name, c.ir_name) << c.what;
    EXPECT_EQ(amp->color, c.amp_color) << c.what;
    EXPECT_EQ(ir->color, c.ir_color) << c.what;
    EXPECT_EQ(amp->used, c.amp_used) << c.what;
    EXPECT_EQ(ir->used, c.ir_used) << c.what;
  }
}

TEST(DfuFamilySlotLists, FieldsOfAnEntry) {
  // 0xE sets bits 1 to 3, which give the three user and factory fields, and leaves content bit 0
  // clear. The length 4099 is no multiple of four: 4099 / 4 gives 1024 taps and drops the three
  // bytes left over.
  const Bytes d = record(0xE, 4099, "X");
  const auto amp = amp_slot_entry(4, d, 4u);
  const auto ir = ir_slot_entry(4, d, 5u);
  ASSERT_TRUE(amp.ok() && ir.ok());
  EXPECT_TRUE(amp->user_present && amp->factory_present && amp->effective_user);
  EXPECT_EQ(amp->length, 4099u);
  EXPECT_EQ(ir->taps, 1024u);  // whole 32-bit samples
  EXPECT_EQ(amp->crc32, 0xCAFEF00Du);
  // An entry is active when its own index equals the active slot passed in: 4 matches 4 for AMP,
  // but not 5 for IR.
  EXPECT_TRUE(amp->active);
  EXPECT_FALSE(ir->active);
  // A record needs at least 26 bytes, up to the end of the name; 25 cut off its last byte.
  EXPECT_FALSE(amp_slot_entry(0, Bytes(25, 0), std::nullopt).ok());
  EXPECT_FALSE(ir_slot_entry(0, Bytes(25, 0), std::nullopt).ok());
}

TEST(DfuFamilySlotLists, PlaceholdersAndCounts) {
  // Builds n entries that were read successfully, with indexes 0 to n - 1. The dereference relies
  // on record giving a full 26 bytes.
  const auto entries = [](std::uint32_t n) {
    std::vector<AmpSlotEntry> out;
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(*amp_slot_entry(i, record(0x1, 8, "Read"), std::nullopt));
    return out;
  };
  // Twelve slots of which five were read: placeholders for 5 to 8, the device's count stands.
  const AmpSlotList partial = finish_amp_slot_list({12, 1000, 2u}, entries(5));
  // Filling stops at nine entries even though the device reports twelve, so the slot count may
  // exceed the size of the list. Index 5, the first one not read, is named "Slot 6".
  ASSERT_EQ(partial.slots.size(), 9u);
  EXPECT_EQ(partial.slot_count, 12u);
  EXPECT_EQ(partial.slots[4].name, "Read");
  EXPECT_EQ(partial.slots[5].name, "Slot 6");
  EXPECT_EQ(partial.slots[8].index, 8u);
  EXPECT_EQ(partial.slots[8].color, kAmpDefaultColor);
  EXPECT_FALSE(partial.slots[8].used || partial.slots[8].active);
  EXPECT_EQ(partial.active_slot, 2u);
  EXPECT_FALSE(partial.mock);

  // A reported count of 0 is raised to nine. Nine is a minimum and not a limit: eleven entries
  // read stay eleven.
  EXPECT_EQ(finish_amp_slot_list({0, 0, std::nullopt}, {}).slot_count, 9u);
  EXPECT_EQ(finish_amp_slot_list({11, 0, std::nullopt}, entries(11)).slots.size(), 11u);

  // For IR the reported count does not carry through: both 4 and 300 end as nine. Placeholders do
  // get a "Slot 1" style name here, unlike an IR entry read with a blank name.
  const IrSlotList ir = finish_ir_slot_list({4, 4096, std::nullopt}, {});
  EXPECT_EQ(ir.slot_count, 9u);
  EXPECT_EQ(ir.slots[0].name, "Slot 1");
  EXPECT_EQ(ir.slots[0].color, kIrDefaultColor);
  EXPECT_EQ(finish_ir_slot_list({300, 4096, std::nullopt}, {}).slot_count, 9u);
}

TEST(DfuFamilySlotLists, WireNames) {
  // No name and a name of blanks alone both give zero bytes. Other names are trimmed, not padded,
  // and cut after 16 bytes, so the last letter kept of the twenty is P.
  EXPECT_TRUE(wire_name(std::nullopt).empty());
  EXPECT_TRUE(wire_name(std::string(" \t ")).empty());
  EXPECT_EQ(wire_name(std::string("  Lead  ")), (Bytes{'L', 'e', 'a', 'd'}));
  const Bytes twenty = wire_name(std::string("ABCDEFGHIJKLMNOPQRST"));
  EXPECT_EQ(std::string(twenty.begin(), twenty.end()), "ABCDEFGHIJKLMNOP");
}

}  // namespace
}  // namespace oskelo::dfu_family
