// The DFU-family link's frames.
#include "dfu_family/frame.h"

#include "sysex/assembler.h"
#include "sysex/pack7.h"

namespace oskelo::dfu_family {

Bytes dfu_family_link_frame(std::uint8_t command, ByteView payload) {
  Bytes out{sysex::kSysexStart, kManufacturer, kTag0, kTag1, static_cast<std::uint8_t>(command & 0x7F)};
  const Bytes packed = sysex::sysex_pack_7in8(payload);
  out.insert(out.end(), packed.begin(), packed.end());
  out.push_back(sysex::kSysexEnd);
  return out;
}

bool has_dfu_family_header(ByteView m) {
  return m.size() >= 5 && m[0] == sysex::kSysexStart && m[1] == kManufacturer && m[2] == kTag0 && m[3] == kTag1 &&
         m.back() == sysex::kSysexEnd;
}

std::optional<Result<DfuFamilyReply>> match_dfu_family_reply(ByteView m, std::uint8_t command) {
  if (!has_dfu_family_header(m) || m[4] != command) return std::nullopt;
  const auto bad = [] { return Result<DfuFamilyReply>(err_e(ErrorKind::bad_reply)); };
  if (m.size() < 7) return bad();
  const Bytes message = sysex::sysex_unpack_7in8(m.subspan(5, m.size() - 6));
  if (message.size() < 3 || message[0] != kReplyMarker || message[1] != command) return bad();
  return Result<DfuFamilyReply>(DfuFamilyReply{message[2], Bytes(message.begin() + 3, message.end())});
}

}  // namespace oskelo::dfu_family
