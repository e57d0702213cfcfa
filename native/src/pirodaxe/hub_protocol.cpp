// Hub wire format: envelope checks and the request, reply and event layouts.
#include "pirodaxe/hub_protocol.h"

#include "sysex/assembler.h"
#include "sysex/pack7.h"

namespace oskelo::pirodaxe {
namespace {

using sysex::kSysexEnd;
using sysex::kSysexStart;
using sysex::sysex_pack_7in8;
using sysex::sysex_unpack_7in8;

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

}  // namespace oskelo::pirodaxe
