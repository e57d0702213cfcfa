// Reply records of the AMP and IR slot operations: the slot lists and the content of one slot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "boundary/replies.h"
#include "base/result.h"

namespace oskelo {

// One AMP slot as the device reports it. The field order is the order the writer inserts keys
// in; the printed object is sorted by key regardless.
struct AmpSlotEntry {
  std::uint32_t index = 0;  // counted from 0
  bool used = false;
  bool user_present = false;
  bool factory_present = false;
  bool effective_user = false;  // the user content, not the factory content, is in effect
  std::uint32_t length = 0;     // content length in bytes, as reported
  std::uint32_t crc32 = 0;      // as reported, not recomputed
  std::string name{};
  bool active = false;
  std::array<std::uint8_t, 3> color{};  // red, green, blue
};

// One IR slot: as an AMP slot, with the impulse-response length in samples in place of `length`.
struct IrSlotEntry {
  std::uint32_t index = 0;
  bool used = false;
  bool user_present = false;
  bool factory_present = false;
  bool effective_user = false;
  std::uint32_t taps = 0;  // samples
  std::uint32_t crc32 = 0;
  std::string name{};
  bool active = false;
  std::array<std::uint8_t, 3> color{};
};

struct AmpSlotList {
  std::uint32_t slot_count = 0;
  std::uint32_t slot_size = 0;                 // bytes, as reported
  std::optional<std::uint32_t> active_slot{};  // none: no active slot, or the device did not say
  bool mock = false;                           // always false; clients still read the key
  std::vector<AmpSlotEntry> slots{};           // producer's order
};

// As AmpSlotList, without `mock`.
struct IrSlotList {
  std::uint32_t slot_count = 0;
  std::uint32_t slot_size = 0;
  std::optional<std::uint32_t> active_slot{};
  std::vector<IrSlotEntry> slots{};
};

// The content of one slot.
struct SlotData {
  std::uint32_t slot = 0;
  std::uint32_t length = 0;
  std::uint32_t crc32 = 0;
  std::string dataHex{};  // the content as hexadecimal text
};

Json to_json(const AmpSlotEntry& entry);
Json to_json(const IrSlotEntry& entry);
Json to_json(const AmpSlotList& list);
Json to_json(const IrSlotList& list);
Json to_json(const SlotData& data);

// Operations 4 to 8, 31 and 36.
ReplyText write_amp_slot_list_reply(const Result<AmpSlotList>& result);
// Operations 9 to 12, 32 and 37.
ReplyText write_ir_slot_list_reply(const Result<IrSlotList>& result);
// Operations 29 and 30.
ReplyText write_slot_data_reply(const Result<SlotData>& result);

}  // namespace oskelo
