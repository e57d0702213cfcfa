// Hub wire format: envelope checks, 7-in-8 packing and the request, reply and event layouts.
#include "pirodaxe/hub_protocol.h"

#include <zlib.h>

namespace oskelo::pirodaxe {
namespace {

constexpr std::size_t kEnvelopeBytes = 6;  // F0 7D 'P' 'X' kind ... F7

// The packed message between the kind byte and F7, when the envelope and kind are right.
std::optional<Bytes> unpack_envelope(ByteView message, std::uint8_t kind) {
  if (!has_hub_header(message) || message[4] != kind || message.back() != kSysexEnd) {
    return std::nullopt;
  }
  return sysex_unpack_7in8(message.subspan(5, message.size() - kEnvelopeBytes));
}

}  // namespace

bool has_hub_header(ByteView message) {
  return message.size() >= kEnvelopeBytes && message[0] == kSysexStart &&
         message[1] == kHubManufacturer && message[2] == 'P' && message[3] == 'X';
}

Bytes sysex_pack_7in8(ByteView bytes) {
  Bytes out;
  out.reserve(bytes.size() + (bytes.size() + 6) / 7);
  for (std::size_t start = 0; start < bytes.size(); start += 7) {
    const std::size_t end = std::min(bytes.size(), start + 7);
    std::uint8_t prefix = 0;
    for (std::size_t i = start; i < end; ++i) {
      prefix = static_cast<std::uint8_t>(prefix | ((bytes[i] >> 7) << (i - start)));
    }
    out.push_back(prefix);
    for (std::size_t i = start; i < end; ++i) out.push_back(bytes[i] & 0x7F);
  }
  return out;
}

Bytes sysex_unpack_7in8(ByteView bytes) {
  Bytes out;
  out.reserve(bytes.size());
  for (std::size_t group = 0; group < bytes.size(); group += 8) {
    const std::uint8_t prefix = bytes[group];
    const std::size_t end = std::min(bytes.size(), group + 8);
    for (std::size_t j = group + 1; j < end; ++j) {
      const auto top = static_cast<std::uint8_t>(((prefix >> (j - group - 1)) & 1) << 7);
      out.push_back(static_cast<std::uint8_t>(bytes[j] | top));
    }
  }
  return out;
}

Result<Bytes> hub_frame_encode(std::uint16_t seq, std::uint16_t command, ByteView payload) {
  if (payload.size() > kHubMaxPayload) return err_e();
  Bytes message;
  message.reserve(payload.size() + 7);
  message.push_back(kHubMessageVersion);
  put_u16le(message, seq);
  put_u16le(message, command);
  put_u16le(message, static_cast<std::uint16_t>(payload.size()));
  message.insert(message.end(), payload.begin(), payload.end());
  const Bytes packed = sysex_pack_7in8(message);
  Bytes frame{kSysexStart, kHubManufacturer, 'P', 'X', kHubKindRequest};
  frame.insert(frame.end(), packed.begin(), packed.end());
  frame.push_back(kSysexEnd);
  return frame;
}

Result<HubReply> hub_frame_decode(ByteView message) {
  auto body = unpack_envelope(message, kHubKindReply);
  if (!body) return err_e();
  const Bytes& m = *body;
  if (m.size() < 8 || m[0] != kHubMessageVersion) return err_e();
  if (m.size() != std::size_t{get_u16le(m, 6)} + 8) return err_e();
  HubReply reply;
  reply.seq = get_u16le(m, 1);
  reply.command = get_u16le(m, 3);
  reply.status = m[5];
  reply.payload.assign(m.begin() + 8, m.end());
  return reply;
}

std::optional<HubEvent> hub_event_message_decode(ByteView message) {
  auto body = unpack_envelope(message, kHubKindEvent);
  if (!body) return std::nullopt;
  const Bytes& m = *body;
  if (m.size() < 5 || m[0] != kHubMessageVersion) return std::nullopt;
  if (m.size() != std::size_t{get_u16le(m, 3)} + 5) return std::nullopt;
  return HubEvent{get_u16le(m, 1), Bytes(m.begin() + 5, m.end())};
}

std::uint32_t crc32_of(ByteView bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a 32-bit length; preset payloads are at most 1 KiB but stay correct for any size.
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    crc = crc32(crc, bytes.data() + at, chunk);
    at += chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace oskelo::pirodaxe
