// Slot replies: the Pirodaxe's list, info and read data (the slot, offset and length taken from
// the input's first bytes) and the names they carry, and the DFU family's information and slot
// records.
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "dfu_family/slot_lists.h"
#include "pirodaxe/slot_protocol.h"

using namespace oskelo;
using namespace oskelo::pirodaxe;

// Six leading bytes are used up before the payload: one for the slot, two for the offset, three
// for the length. Input that ends sooner reads as zeros and leaves an empty payload, so the
// parsers also meet that case.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t slot = in.byte();
  const std::uint16_t offset = static_cast<std::uint16_t>(in.byte() | (in.byte() << 8));
  const std::uint32_t length = in.byte() | (in.byte() << 8) | (in.byte() << 16);
  const ByteView payload = in.rest();
  if (auto list = parse_slot_list_reply(payload)) (void)list->count;
  if (auto info = parse_slot_info_reply(payload, slot, Rgb{{1, 2, 3}})) {
    (void)amp_slot_entry(*info, true);
    (void)ir_slot_entry(*info, false);
  }
  if (auto d = slot_read_data(payload, slot, offset, length)) {
    // The length asked for can reach 16777215, far beyond the input, so the result is held to what
    // the payload can supply.
    if (d->size() > payload.size()) __builtin_trap();
  }
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  const std::string stored = slot_name_bytes(text);
  // Holds for a payload of any length or content: a stored name of 16 bytes traps.
  if (stored.size() > 15) __builtin_trap();
  (void)expected_slot_name(stored);

  // The slot byte doubles as the reply's first field here, over a copy of the same payload.
  const dfu_family::DfuFamilyReply reply{slot, Bytes(payload.begin(), payload.end())};
  if (auto info = dfu_family::parse_dfu_family_info(reply)) {
    // An even offset becomes the active slot and an odd one means none: 4 gives 4, 5 gives
    // nullopt.
    const std::optional<std::uint32_t> active = offset & 1 ? std::nullopt : std::optional<std::uint32_t>(offset);
    std::vector<AmpSlotEntry> amps;
    std::vector<IrSlotEntry> irs;
    // A payload that yields no entry leaves its list empty, and the finishing step still runs on
    // it.
    if (auto amp = dfu_family::amp_slot_entry(slot, payload, active)) amps.push_back(*amp);
    if (auto ir = dfu_family::ir_slot_entry(slot, payload, active)) irs.push_back(*ir);
    (void)dfu_family::finish_amp_slot_list(*info, std::move(amps));
    (void)dfu_family::finish_ir_slot_list(*info, std::move(irs));
  }
  (void)dfu_family::wire_name(std::string(text));
  return 0;
}
