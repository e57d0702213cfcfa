// The Pirodaxe's slot replies: list, info and read data, with the slot, offset and length taken
// from the input's first bytes, and the names they carry.
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "pirodaxe/slot_protocol.h"

using namespace oskelo;
using namespace oskelo::pirodaxe;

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
    if (d->size() > payload.size()) __builtin_trap();
  }
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  const std::string stored = slot_name_bytes(text);
  if (stored.size() > 15) __builtin_trap();
  (void)expected_slot_name(stored);
  return 0;
}
