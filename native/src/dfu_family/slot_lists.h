// The DFU-family replies that slot lists are built from, and the lists themselves: pure
// functions from reply bytes to the AMP and IR slot records. AMP and IR lists read the same
// reply layouts but judge them by different rules (names, colours, how many entries), which
// is why each has its own builder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "boundary/slot_records.h"
#include "dfu_family/frame.h"

namespace oskelo::dfu_family {

// What the information commands (1 for AMP slots, 32 for IR slots) report.
struct DfuFamilyInfo {
  std::uint32_t slot_count = 0;
  std::uint32_t slot_size = 0;  // bytes
  std::optional<std::uint32_t> active_slot;
};

// At least 20 bytes: slot count at 8, slot size at 12, active slot at 16 (0xFFFF: none).
inline constexpr std::size_t kInfoSize = 20;
inline constexpr std::uint16_t kNoActiveSlot = 0xFFFF;
// The slot record: flags at 0, length at 2, CRC-32 at 6, name at 10 (16 bytes), and from 26 an
// optional colour.
inline constexpr std::size_t kSlotRecordSize = 26;
inline constexpr std::size_t kSlotRecordWithColorSize = 29;
inline constexpr std::size_t kNameSize = 16;
// Lists show at least this many entries, placeholders where the device has fewer.
inline constexpr std::uint32_t kMinListEntries = 9;

inline constexpr std::array<std::uint8_t, 3> kAmpDefaultColor{26, 26, 0};
inline constexpr std::array<std::uint8_t, 3> kIrDefaultColor{26, 0, 26};

// An information reply: "e" for a non-zero status or fewer than 20 data bytes.
Result<DfuFamilyInfo> parse_dfu_family_info(const DfuFamilyReply& reply);

// One AMP slot from the data of a status-0 slot reply: "e" below 26 bytes. The name is taken up
// to its first zero byte; an empty name becomes "Slot " and the slot number from 1. A slot
// holding content of length 0 does not count as used.
Result<AmpSlotEntry> amp_slot_entry(std::uint32_t index, ByteView data, std::optional<std::uint32_t> active);
// One IR slot: "e" below 26 bytes. The name is all 16 bytes without trailing NULs and may be
// empty; `taps` is the length in 32-bit samples.
Result<IrSlotEntry> ir_slot_entry(std::uint32_t index, ByteView data, std::optional<std::uint32_t> active);

// Placeholders up to nine entries; slot_count the larger of the device's count and the entries.
AmpSlotList finish_amp_slot_list(const DfuFamilyInfo& info, std::vector<AmpSlotEntry> read);
IrSlotList finish_ir_slot_list(const DfuFamilyInfo& info, std::vector<IrSlotEntry> read);

// The name as the write-end commands carry it: trimmed of white space, at most 16 bytes (cut
// bytewise, as the device stores it); nothing when empty or not given.
Bytes wire_name(const std::optional<std::string>& name);

}  // namespace oskelo::dfu_family
