// The simulated devices' side of the hub wire.
#include "devsim/hub_wire.h"

namespace oskelo::devsim::hub_wire {
namespace {

// Only the message is packed; the five leading bytes and the closing F7 go out as they are.
Bytes frame(std::uint8_t kind, const Bytes& message) {
  Bytes f{0xF0, 0x7D, 'P', 'X', kind};
  const Bytes p = pack(message);
  f.insert(f.end(), p.begin(), p.end());
  f.push_back(0xF7);
  return f;
}

}  // namespace

std::optional<Request> parse_request(std::span<const std::uint8_t> m) {
  // The size test comes first because it covers the fixed indexes that follow.
  if (m.size() < 6 || m[0] != 0xF0 || m[1] != 0x7D || m[2] != 'P' || m[3] != 'X' || m[4] != 0x70 || m.back() != 0xF7) {
    return std::nullopt;
  }
  const Bytes msg = unpack(m.subspan(5, m.size() - 6));
  // The payload starts at byte 7 and must fill the message exactly: a length field of 4 needs 11
  // bytes.
  if (msg.size() < 7 || msg[0] != 2 || msg.size() != std::size_t{get16(msg, 5)} + 7) return std::nullopt;
  return Request{get16(msg, 1), get16(msg, 3), Bytes(msg.begin() + 7, msg.end())};
}

// The length field has 16 bits, so a payload may hold at most 65535 bytes.
Bytes reply_frame(std::uint16_t seq, std::uint16_t command, std::uint8_t status, const Bytes& payload) {
  Bytes m{2};
  put16(m, seq);
  put16(m, command);
  m.push_back(status);
  put16(m, static_cast<std::uint16_t>(payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
  return frame(0x71, m);
}

Bytes event_frame(std::uint16_t id, const Bytes& payload) {
  Bytes m{2};
  put16(m, id);
  put16(m, static_cast<std::uint16_t>(payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
  return frame(0x72, m);
}

}  // namespace oskelo::devsim::hub_wire
