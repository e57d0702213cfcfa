// The simulated devices' side of the hub wire.
#include "devsim/hub_wire.h"

#include <algorithm>

namespace oskelo::devsim::hub_wire {
namespace {

Bytes frame(std::uint8_t kind, const Bytes& message) {
  Bytes f{0xF0, 0x7D, 'P', 'X', kind};
  const Bytes p = pack(message);
  f.insert(f.end(), p.begin(), p.end());
  f.push_back(0xF7);
  return f;
}

}  // namespace

Bytes pack(const Bytes& in) {
  Bytes out;
  for (std::size_t g = 0; g < in.size(); g += 7) {
    const std::size_t n = std::min<std::size_t>(7, in.size() - g);
    std::uint8_t high = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (in[g + k] & 0x80) high = static_cast<std::uint8_t>(high | (1u << k));
    }
    out.push_back(high);
    for (std::size_t k = 0; k < n; ++k) out.push_back(in[g + k] & 0x7F);
  }
  return out;
}

Bytes unpack(std::span<const std::uint8_t> in) {
  Bytes out;
  std::uint8_t high = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::size_t k = i % 8;
    if (k == 0) {
      high = in[i];
    } else {
      out.push_back(static_cast<std::uint8_t>(in[i] | (((high >> (k - 1)) & 1) << 7)));
    }
  }
  return out;
}

std::optional<Request> parse_request(std::span<const std::uint8_t> m) {
  if (m.size() < 6 || m[0] != 0xF0 || m[1] != 0x7D || m[2] != 'P' || m[3] != 'X' || m[4] != 0x70 || m.back() != 0xF7) {
    return std::nullopt;
  }
  const Bytes msg = unpack(m.subspan(5, m.size() - 6));
  if (msg.size() < 7 || msg[0] != 2 || msg.size() != std::size_t{get16(msg, 5)} + 7) return std::nullopt;
  return Request{get16(msg, 1), get16(msg, 3), Bytes(msg.begin() + 7, msg.end())};
}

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
