// DFU-family slot records and lists.
#include "dfu_family/slot_lists.h"

#include <algorithm>

#include "base/text.h"

namespace oskelo::dfu_family {
namespace {

std::string slot_label(std::uint32_t index) { return "Slot " + std::to_string(index + 1); }

// The fields both kinds of entry share.
template <class Entry>
void fill_common(Entry& e, std::uint32_t index, ByteView data, std::optional<std::uint32_t> active,
                 const std::array<std::uint8_t, 3>& default_color) {
  const std::uint16_t flags = get_u16le(data, 0);
  e.index = index;
  e.user_present = (flags & 0x2) != 0;
  e.factory_present = (flags & 0x4) != 0;
  e.effective_user = (flags & 0x8) != 0;
  e.crc32 = get_u32le(data, 6);
  e.active = active && *active == index;
  e.color = data.size() >= kSlotRecordWithColorSize
                ? std::array<std::uint8_t, 3>{data[26], data[27], data[28]}
                : default_color;
}

std::string_view name_bytes(ByteView data) {
  return {reinterpret_cast<const char*>(data.data() + 10), kNameSize};
}

template <class Entry>
Entry placeholder(std::uint32_t index, const std::array<std::uint8_t, 3>& color) {
  Entry e;
  e.index = index;
  e.name = slot_label(index);
  e.color = color;
  return e;
}

}  // namespace

Result<DfuFamilyInfo> parse_dfu_family_info(const DfuFamilyReply& reply) {
  if (reply.status != 0) return err_e(ErrorKind::refused);
  if (reply.data.size() < kInfoSize) return err_e(ErrorKind::bad_reply);
  const std::uint16_t active = get_u16le(reply.data, 16);
  DfuFamilyInfo info;
  info.slot_count = get_u32le(reply.data, 8);
  info.slot_size = get_u32le(reply.data, 12);
  if (active != kNoActiveSlot) info.active_slot = active;
  return info;
}

Result<AmpSlotEntry> amp_slot_entry(std::uint32_t index, ByteView data, std::optional<std::uint32_t> active) {
  if (data.size() < kSlotRecordSize) return err_e(ErrorKind::bad_reply);
  AmpSlotEntry e;
  fill_common(e, index, data, active, kAmpDefaultColor);
  e.length = get_u32le(data, 2);
  e.used = (get_u16le(data, 0) & 0x1) != 0 && e.length != 0;
  std::string_view raw = name_bytes(data);
  raw = raw.substr(0, raw.find('\0'));
  e.name = std::string(trim_unicode_white_space(utf8_lossy(raw)));
  if (e.name.empty()) e.name = slot_label(index);
  return e;
}

Result<IrSlotEntry> ir_slot_entry(std::uint32_t index, ByteView data, std::optional<std::uint32_t> active) {
  if (data.size() < kSlotRecordSize) return err_e(ErrorKind::bad_reply);
  IrSlotEntry e;
  fill_common(e, index, data, active, kIrDefaultColor);
  e.taps = get_u32le(data, 2) / 4;
  e.used = (get_u16le(data, 0) & 0x1) != 0;
  std::string name = utf8_lossy(name_bytes(data));
  while (!name.empty() && name.back() == '\0') name.pop_back();
  e.name = std::string(trim_unicode_white_space(name));
  return e;
}

AmpSlotList finish_amp_slot_list(const DfuFamilyInfo& info, std::vector<AmpSlotEntry> read) {
  for (auto i = static_cast<std::uint32_t>(read.size()); i < kMinListEntries; ++i) {
    read.push_back(placeholder<AmpSlotEntry>(i, kAmpDefaultColor));
  }
  AmpSlotList list;
  list.slot_count = std::max(info.slot_count, static_cast<std::uint32_t>(read.size()));
  list.slot_size = info.slot_size;
  list.active_slot = info.active_slot;
  list.mock = false;
  list.slots = std::move(read);
  return list;
}

IrSlotList finish_ir_slot_list(const DfuFamilyInfo& info, std::vector<IrSlotEntry> read) {
  for (auto i = static_cast<std::uint32_t>(read.size()); i < kMinListEntries; ++i) {
    read.push_back(placeholder<IrSlotEntry>(i, kIrDefaultColor));
  }
  IrSlotList list;
  list.slot_count = std::max(std::min(info.slot_count, kMinListEntries), static_cast<std::uint32_t>(read.size()));
  list.slot_size = info.slot_size;
  list.active_slot = info.active_slot;
  list.slots = std::move(read);
  return list;
}

Bytes wire_name(const std::optional<std::string>& name) {
  if (!name) return {};
  const std::string_view trimmed = trim_unicode_white_space(*name);
  const std::string_view cut = trimmed.substr(0, kNameSize);
  return Bytes(cut.begin(), cut.end());
}

}  // namespace oskelo::dfu_family
