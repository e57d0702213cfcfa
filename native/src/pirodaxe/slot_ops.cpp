// Slot lists, selection and content reads over the hub.
#include <cstdlib>

#include "base/crc.h"
#include "base/hex.h"
#include "pirodaxe/slot_lists.h"
#include "pirodaxe/slot_ops.h"
#include "seal/sealed_frame.h"

namespace oskelo::pirodaxe {
namespace {

// Lists slots, selects one and reads slot contents over the hub. A list starts from the reported
// or fallback geometry, gathers one info record per entry and is then converted to the record of
// its family. Selection and content reads check the slot against a fresh list first, and here a
// failed list command is an error. Operation entry points run hub_init_once before their first
// request; the shared list and info steps do not, so their callers must have done it.
constexpr Duration kSelectTimeout = 800ms;
constexpr Duration kReadTimeout = 1s;
constexpr Duration kContentInfoTimeout = 1200ms;

// Leaves `used` false and length and CRC-32 at 0, so a slot whose info is unknown is listed like
// an unused one.
SlotInfo plain_info(const SlotFamily& family, std::uint32_t slot) {
  SlotInfo info;
  info.index = slot;
  info.color = family.default_color;
  info.name = plain_slot_name(slot);
  return info;
}

// `slots` is in index order and may hold fewer entries than geometry.count says.
struct SlotTable {
  SlotListReply geometry;
  std::vector<SlotInfo> slots;
};

SlotTable read_slot_table(const SlotFamily& family) {
  SlotTable table;
  if (auto list = hub_slot_list(family)) {
    table.geometry = *list;
  } else {
    // The fallback has no active slot, so no entry of such a list is marked active.
    table.geometry = SlotListReply{family.fallback_count, family.fallback_size, std::nullopt};
  }
  // A garbled count must not decide how much is allocated or asked: no slot past 255 can be
  // addressed anyway.
  const std::uint32_t entries = std::min(table.geometry.count, kMaxListEntries);
  table.slots.reserve(entries);
  const auto plain = [&] {
    for (std::uint32_t s = 0; s < entries; ++s) table.slots.push_back(plain_info(family, s));
  };
  // Read at every list: a user may turn the queries off while the library runs.
  if (!slot_info_queries_on(std::getenv("PX_SLOT_INFO"))) {
    plain();
    return table;
  }
  if (entries == 0) return table;
  // Slot 0 serves as a probe: if its info fails, the rest are not asked. For 38 slots that avoids
  // up to 37 more timeouts of 520 ms, about 19 s. After a good probe, a failure costs only that
  // slot its details.
  auto first = hub_slot_info(family, 0);
  if (!first) {
    plain();
    return table;
  }
  table.slots.push_back(std::move(*first));
  for (std::uint32_t s = 1; s < entries; ++s) {
    auto info = hub_slot_info(family, s);
    table.slots.push_back(info ? std::move(*info) : plain_info(family, s));
  }
  return table;
}

// Reports the device's own count, not the number of entries: a count of 1000 gives slot_count 1000
// with 256 entries. An empty active slot compares unequal to every index.
template <class List, class MakeEntry>
List to_list(const SlotTable& table, MakeEntry make_entry) {
  List list;
  list.slot_count = table.geometry.count;
  list.slot_size = table.geometry.size;
  list.active_slot = table.geometry.active;
  for (const SlotInfo& info : table.slots) list.slots.push_back(make_entry(info, table.geometry.active == info.index));
  return list;
}

Status select_slot(const SlotFamily& family, std::uint32_t slot) {
  hub_init_once();
  OSK_TRY(const SlotListReply list, hub_slot_list(family));
  // The count alone is not enough, as the device may report more than 256 slots; without the
  // second test slot 256 would be cast to 0 and select the wrong slot.
  if (slot >= list.count || slot > kMaxSlotIndex) return err_e(ErrorKind::invalid_argument);
  const std::uint8_t payload[] = {static_cast<std::uint8_t>(slot)};
  return hub_request_ok(family.select, payload, kSelectTimeout);
}

struct SlotContent {
  Bytes bytes;
  SlotInfo info;
};

// Takes length and CRC-32 from the slot's info, then reads chunks until that length is reached.
// The bytes are returned only if both match, so a slot rewritten during the read is normally
// refused.
Result<SlotContent> read_slot_content(const SlotFamily& family, std::uint32_t slot) {
  if (slot > kMaxSlotIndex) return err_e(ErrorKind::invalid_argument);
  OSK_TRY(SlotInfo info, hub_slot_info(family, slot, kContentInfoTimeout));
  // Offsets and totals in read commands are 16-bit, so longer content could not be addressed; this
  // bound also keeps the offset cast below exact.
  if (!info.used || info.length == 0 || info.length > kSlotReadableMax) return err_e(ErrorKind::invalid_argument);
  const auto s = static_cast<std::uint8_t>(slot);
  Bytes content;
  content.reserve(info.length);
  while (content.size() < info.length) {
    const auto offset = static_cast<std::uint16_t>(content.size());
    // The last request is cut to what remains: 450 bytes are asked for as 200, 200 and 50. The
    // offset advances by what arrived, so a short reply only leads to another request.
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(kSlotReadChunk, info.length - offset));
    OSK_TRY(const HubAnswer answer, hub_request_checked(family.read, slot_read_request(s, offset, count), kReadTimeout));
    if (answer.status != kHubStatusOk) return err_e(ErrorKind::refused);
    const auto data = slot_read_data(answer.payload, s, offset, info.length);
    if (!data) return err_e(ErrorKind::bad_reply);
    // A reply without data would repeat the same request forever; leaving the loop lets the length
    // check below report it as a bad reply.
    if (data->empty()) break;
    if (content.size() + data->size() > info.length) return err_e(ErrorKind::bad_reply);
    content.insert(content.end(), data->begin(), data->end());
  }
  if (content.size() != info.length || crc32_of(content) != info.crc32) return err_e(ErrorKind::bad_reply);
  return SlotContent{std::move(content), std::move(info)};
}

Result<SlotContent> read_listed_slot(const SlotFamily& family, std::uint32_t slot) {
  hub_init_once();
  OSK_TRY(const SlotListReply list, hub_slot_list(family));
  if (slot >= list.count) return err_e(ErrorKind::invalid_argument);
  return read_slot_content(family, slot);
}

}  // namespace

Result<SlotListReply> hub_slot_list(const SlotFamily& family) {
  OSK_TRY(const HubAnswer answer, hub_request_checked(family.list, {}, family.list_timeout));
  if (answer.status != kHubStatusOk) return err_e(ErrorKind::refused);
  auto list = parse_slot_list_reply(answer.payload);
  if (!list) return err_e(ErrorKind::bad_reply);
  return *list;
}

Result<SlotInfo> hub_slot_info(const SlotFamily& family, std::uint32_t slot, Duration timeout) {
  if (slot > kMaxSlotIndex) return err_e(ErrorKind::invalid_argument);
  const std::uint8_t payload[] = {static_cast<std::uint8_t>(slot)};
  OSK_TRY(const HubAnswer answer, hub_request_checked(family.info, payload, timeout));
  if (answer.status != kHubStatusOk) return err_e(ErrorKind::refused);
  // The parser gets the slot to check the echoed byte, and the family's colour for slots that have
  // none of their own.
  auto info = parse_slot_info_reply(answer.payload, slot, family.default_color);
  if (!info) return err_e(ErrorKind::bad_reply);
  return std::move(*info);
}

Result<AmpSlotList> amp_slot_list() {
  AmpSlotList list = to_list<AmpSlotList>(read_slot_table(kAmpSlots), amp_slot_entry);
  // to_list fills only the fields both list types share, so this one is set here.
  list.mock = false;
  return list;
}

Result<IrSlotList> ir_slot_list() { return to_list<IrSlotList>(read_slot_table(kIrSlots), ir_slot_entry); }

Result<AmpSlotList> hub_get_amp_slots() {
  hub_init_once();
  return amp_slot_list();
}

Result<IrSlotList> hub_get_ir_slots() {
  hub_init_once();
  return ir_slot_list();
}

// The list is fetched after the select so that it shows the new active slot. If that list command
// fails, the call still succeeds, with fallback geometry and no active slot.
Result<AmpSlotList> hub_select_amp_slot(std::uint32_t slot) {
  OSK_TRY_STATUS(select_slot(kAmpSlots, slot));
  return amp_slot_list();
}

Result<IrSlotList> hub_select_ir_slot(std::uint32_t slot) {
  OSK_TRY_STATUS(select_slot(kIrSlots, slot));
  return ir_slot_list();
}

Result<SlotData> hub_read_amp_slot_sealed(std::uint32_t slot) {
  OSK_TRY(SlotContent content, read_listed_slot(kAmpSlots, slot));
  seal::Bytes frame;
  // A sealing failure carries the status text as its error instead of "e".
  if (const seal::SealStatus sealed = seal::seal_frame(content.bytes, frame); sealed != seal::SealStatus::ok) {
    return Error(std::string(seal::status_text(sealed)));
  }
  return SlotData{content.info.index, content.info.length, content.info.crc32, encode_hex(frame)};
}

Result<SlotData> hub_read_ir_slot(std::uint32_t slot) {
  OSK_TRY(SlotContent content, read_listed_slot(kIrSlots, slot));
  return SlotData{content.info.index, content.info.length, content.info.crc32, encode_hex(content.bytes)};
}

}  // namespace oskelo::pirodaxe
