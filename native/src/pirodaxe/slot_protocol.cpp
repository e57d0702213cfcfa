// Slot list, info and read replies, the write word and slot names.
#include "pirodaxe/slot_protocol.h"

#include <algorithm>

#include "base/text.h"

namespace oskelo::pirodaxe {
namespace {

// Parses the hub's slot replies, builds read requests and write words, and derives slot names and
// list entries. Each parser checks size and, where the reply echoes its request, the echo before
// using any field, and returns nothing on a mismatch. Multi-byte fields are little-endian. The
// functions keep no state, so an info record passes unchanged from the parser to the entry
// builders.
constexpr std::size_t kListReplyBytes = 20;
constexpr std::size_t kInfoReplyBytes = 30;
constexpr std::size_t kInfoNameAt = 14;
constexpr std::size_t kInfoNameBytes = 16;
constexpr std::size_t kReadHeaderBytes = 5;
constexpr std::uint16_t kNoActiveSlot = 0xFFFF;

}  // namespace

std::optional<SlotListReply> parse_slot_list_reply(ByteView payload) {
  if (payload.size() < kListReplyBytes) return std::nullopt;
  SlotListReply r;
  r.count = get_u32le(payload, 8);
  r.size = get_u32le(payload, 12);
  if (const std::uint16_t active = get_u16le(payload, 16); active != kNoActiveSlot) r.active = active;
  return r;
}

std::optional<SlotInfo> parse_slot_info_reply(ByteView payload, std::uint32_t slot, Rgb default_color) {
  // The echo is compared with the full 32-bit slot, so a slot above 255 never matches.
  if (payload.size() < kInfoReplyBytes || payload[0] != slot) return std::nullopt;
  SlotInfo info;
  info.index = slot;
  info.used = payload[1] != 0;
  info.length = get_u32le(payload, 3);
  info.crc32 = get_u32le(payload, 7);
  const Rgb color{payload[11], payload[12], payload[13]};
  info.color = !info.used || color == Rgb{0xFF, 0xFF, 0xFF} ? default_color : color;
  const ByteView field = payload.subspan(kInfoNameAt, kInfoNameBytes);
  // A name that fills all 16 bytes has no zero; the search then ends at the end of the field.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  const std::string raw(field.begin(), end);
  const std::string name(trim_unicode_white_space(utf8_lossy(raw)));
  info.name = !info.used || name.empty() ? plain_slot_name(slot) : name;
  return info;
}

// Widened before adding, so the highest 32-bit index does not wrap to "Slot 0".
std::string plain_slot_name(std::uint32_t slot) { return "Slot " + std::to_string(std::uint64_t{slot} + 1); }

AmpSlotEntry amp_slot_entry(const SlotInfo& info, bool active) {
  AmpSlotEntry e;
  e.index = info.index;
  e.used = info.used;
  e.length = info.used ? info.length : 0;
  e.crc32 = info.used ? info.crc32 : 0;
  e.name = info.name;
  e.active = active;
  e.color = info.color;
  return e;
}

IrSlotEntry ir_slot_entry(const SlotInfo& info, bool active) {
  IrSlotEntry e;
  e.index = info.index;
  e.used = info.used;
  // A tap is one 32-bit float: 4096 bytes give 1024 taps.
  e.taps = info.used ? info.length / 4 : 0;
  e.crc32 = info.used ? info.crc32 : 0;
  e.name = info.name;
  e.active = active;
  e.color = info.color;
  return e;
}

bool slot_info_queries_on(const char* px_slot_info) {
  if (px_slot_info == nullptr) return true;
  const std::string_view raw(px_slot_info);
  // A value that is not valid UTF-8 leaves the queries on.
  if (!is_valid_utf8(raw)) return true;
  const std::string value = unicode_lower(trim_unicode_white_space(raw));
  return value != "0" && value != "no" && value != "off" && value != "false";
}

std::uint32_t slot_word(std::uint8_t slot, std::uint32_t value) {
  // Slot 2 with value 0x1234 gives 0x02001234; the mask keeps a larger value from changing the
  // slot byte.
  return static_cast<std::uint32_t>(slot) << 24 | (value & 0x00FFFFFFu);
}

Bytes slot_read_request(std::uint8_t slot, std::uint16_t offset, std::uint8_t count) {
  Bytes p{slot};
  put_u16le(p, offset);
  p.push_back(count);
  return p;
}

std::optional<ByteView> slot_read_data(ByteView reply, std::uint8_t slot, std::uint16_t offset,
                                       std::uint32_t length) {
  if (reply.size() < kReadHeaderBytes || reply[0] != slot || get_u16le(reply, 1) != offset ||
      get_u16le(reply, 3) != length) {
    return std::nullopt;
  }
  // A reply of just the header gives an empty view, not nullopt; the content reader treats the two
  // differently.
  return reply.subspan(kReadHeaderBytes);
}

std::string slot_name_bytes(std::string_view name) {
  const std::string_view trimmed = trim_unicode_white_space(name);
  return std::string(trimmed.substr(0, std::min(trimmed.size(), kSlotNameBytes)));
}

std::string expected_slot_name(std::string_view name) {
  // A cut after 15 bytes can leave half a character or a trailing space: 14 letters and a two-byte
  // "é" come back as the letters and a replacement character.
  return std::string(trim_unicode_white_space(utf8_lossy(slot_name_bytes(name))));
}

}  // namespace oskelo::pirodaxe
