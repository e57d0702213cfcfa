// Device settings block, settings change payload and heartbeat status.
#include "pirodaxe/settings_records.h"

#include <algorithm>
#include <array>

namespace oskelo::pirodaxe {

// Translates between hub payload bytes, settings and heartbeat records, and JSON. Decoding bounds
// the volumes and the MIDI channel but takes the version and gain bytes as they come; encoding a
// change clamps each value it sends. The functions share no state and make no requests, so their
// callers do the transport.
Result<PirodaxeSettings> decode_settings_block(ByteView p) {
  if (p.size() < 7) return err_e();
  return PirodaxeSettings{p[0],
                          p[1] != 0,
                          p[2] != 0,
                          static_cast<std::int8_t>(p[3]),
                          std::min<std::uint8_t>(p[4], 100),
                          std::min<std::uint8_t>(p[5], 100),
                          std::min<std::uint8_t>(p[6], 16)};
}

Bytes encode_settings_change(const PirodaxeSettingsChange& c) {
  // Mask bit, value and clamp range per field, in the fixed order of the payload.
  struct Field {
    std::uint8_t bit;
    std::optional<std::int32_t> value;
    std::int32_t lo, hi;
  };
  // Keeps absent and false apart: an absent flag stays out of the payload, while false is sent as
  // 0.
  const auto as_int = [](const std::optional<bool>& b) -> std::optional<std::int32_t> {
    if (!b) return std::nullopt;
    return *b ? 1 : 0;
  };
  const std::array<Field, 6> fields{{
      {0x01, as_int(c.wirelessEnabled), 0, 1},
      {0x02, as_int(c.loopbackEnabled), 0, 1},
      {0x04, c.inputGainDb, -20, 20},
      {0x08, c.usbVolume, 0, 100},
      {0x10, c.btVolume, 0, 100},
      {0x20, c.midiChannel, 0, 16},
  }};
  // The mask byte is reserved first and filled in as values are appended. A gain of -5 with a USB
  // volume of 120 gives 0C FB 64: bits 0x04 and 0x08, -5 as its low byte, and 120 clamped to 100.
  Bytes out{0};
  for (const Field& f : fields) {
    if (!f.value) continue;
    out[0] = static_cast<std::uint8_t>(out[0] | f.bit);
    out.push_back(static_cast<std::uint8_t>(std::clamp(*f.value, f.lo, f.hi) & 0xFF));
  }
  return out;
}

HeartbeatStatus decode_heartbeat(ByteView p) {
  static constexpr std::array<const char*, 3> kRoutes{"uart", "usb", "ble"};
  HeartbeatStatus h;
  // An empty payload or a route index above 2 gives "unknown". The lease needs four bytes, since
  // it sits at bytes 2 and 3; a shorter payload gives 0.
  h.routeSrc = (!p.empty() && p[0] < kRoutes.size()) ? kRoutes[p[0]] : "unknown";
  h.leaseMs = p.size() >= 4 ? get_u16le(p, 2) : std::uint16_t{0};
  return h;
}

Json settings_to_json(const PirodaxeSettings& s) {
  return {{"version", s.version},         {"wirelessEnabled", s.wirelessEnabled},
          {"loopbackEnabled", s.loopbackEnabled}, {"inputGainDb", s.inputGainDb},
          {"usbVolume", s.usbVolume},      {"btVolume", s.btVolume},
          {"midiChannel", s.midiChannel}};
}

Json heartbeat_to_json(const HeartbeatStatus& h) { return {{"leaseMs", h.leaseMs}, {"routeSrc", h.routeSrc}}; }

}  // namespace oskelo::pirodaxe
