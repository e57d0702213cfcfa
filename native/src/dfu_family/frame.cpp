// The DFU-family link's frames.
#include "dfu_family/frame.h"

namespace oskelo::dfu_family {
namespace {

// 7-in-8 packing: each group of up to seven bytes becomes a prefix holding their top bits (bit i
// for the group's byte i) followed by the bytes with bit 7 cleared.
void pack_7in8(ByteView bytes, Bytes& out) {
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    const std::size_t n = std::min<std::size_t>(7, bytes.size() - at);
    std::uint8_t prefix = 0;
    for (std::size_t i = 0; i < n; ++i) prefix |= static_cast<std::uint8_t>((bytes[at + i] >> 7) << i);
    out.push_back(prefix);
    for (std::size_t i = 0; i < n; ++i) out.push_back(bytes[at + i] & 0x7F);
  }
}

// The inverse; a trailing lone prefix gives nothing.
Bytes unpack_7in8(ByteView packed) {
  Bytes out;
  out.reserve(packed.size());
  for (std::size_t at = 0; at < packed.size(); at += 8) {
    const std::uint8_t prefix = packed[at];
    const std::size_t n = std::min<std::size_t>(7, packed.size() - at - 1);
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(static_cast<std::uint8_t>(packed[at + 1 + i] | (((prefix >> i) & 1) << 7)));
    }
  }
  return out;
}

}  // namespace

Bytes dfu_family_link_frame(std::uint8_t command, ByteView payload) {
  Bytes out{kSysexStart, kManufacturer, kTag0, kTag1, static_cast<std::uint8_t>(command & 0x7F)};
  out.reserve(kMinFrameSize + payload.size() + (payload.size() + 6) / 7);
  pack_7in8(payload, out);
  out.push_back(kSysexEnd);
  return out;
}

bool has_dfu_family_header(ByteView m) {
  return m.size() >= 5 && m[0] == kSysexStart && m[1] == kManufacturer && m[2] == kTag0 && m[3] == kTag1 &&
         m.back() == kSysexEnd;
}

std::optional<Result<DfuFamilyReply>> match_dfu_family_reply(ByteView m, std::uint8_t command) {
  if (!has_dfu_family_header(m) || m[4] != command) return std::nullopt;
  if (m.size() < 7) return Result<DfuFamilyReply>(err_e());
  const Bytes message = unpack_7in8(m.subspan(5, m.size() - 6));
  if (message.size() < 3 || message[0] != kReplyMarker || message[1] != command) {
    return Result<DfuFamilyReply>(err_e());
  }
  return Result<DfuFamilyReply>(DfuFamilyReply{message[2], Bytes(message.begin() + 3, message.end())});
}

}  // namespace oskelo::dfu_family
