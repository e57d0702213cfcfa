// JSON form and reply writers of the slot lists and slot content.
#include "boundary/slot_records.h"

namespace oskelo {
namespace {

template <class Entry>
Json entry_list(const std::vector<Entry>& entries) {
  Json list = Json::array();
  for (const Entry& e : entries) list.push_back(to_json(e));
  return list;
}

// write_record_reply needs one callable; the overload set of to_json is not one.
constexpr auto kToJson = [](const auto& record) { return to_json(record); };

// The fields that AMP and IR entries share; each adds its own size field.
template <class Entry>
Json slot_entry_json(const Entry& entry) {
  Json obj = Json::object();
  json_put_u32(obj, "index", entry.index);
  json_put_bool(obj, "used", entry.used);
  json_put_bool(obj, "user_present", entry.user_present);
  json_put_bool(obj, "factory_present", entry.factory_present);
  json_put_bool(obj, "effective_user", entry.effective_user);
  json_put_u32(obj, "crc32", entry.crc32);
  json_put_str(obj, "name", entry.name);
  json_put_bool(obj, "active", entry.active);
  json_put_color(obj, entry.color);
  return obj;
}

template <class List>
Json slot_list_json(const List& list) {
  Json obj = Json::object();
  json_put_u32(obj, "slot_count", list.slot_count);
  json_put_u32(obj, "slot_size", list.slot_size);
  json_put_active_slot(obj, list.active_slot);
  obj["slots"] = entry_list(list.slots);
  return obj;
}

}  // namespace

Json to_json(const AmpSlotEntry& entry) {
  Json obj = slot_entry_json(entry);
  json_put_u32(obj, "length", entry.length);
  return obj;
}

Json to_json(const IrSlotEntry& entry) {
  Json obj = slot_entry_json(entry);
  json_put_u32(obj, "taps", entry.taps);
  return obj;
}

Json to_json(const AmpSlotList& list) {
  Json obj = slot_list_json(list);
  json_put_bool(obj, "mock", list.mock);
  return obj;
}

Json to_json(const IrSlotList& list) { return slot_list_json(list); }

Json to_json(const SlotData& data) {
  Json obj = Json::object();
  json_put_u32(obj, "slot", data.slot);
  json_put_u32(obj, "length", data.length);
  json_put_u32(obj, "crc32", data.crc32);
  json_put_str(obj, "dataHex", data.dataHex);
  return obj;
}

ReplyText write_amp_slot_list_reply(const Result<AmpSlotList>& result) {
  return write_record_reply(result, kToJson);
}

ReplyText write_ir_slot_list_reply(const Result<IrSlotList>& result) {
  return write_record_reply(result, kToJson);
}

ReplyText write_slot_data_reply(const Result<SlotData>& result) {
  return write_record_reply(result, kToJson);
}

}  // namespace oskelo
