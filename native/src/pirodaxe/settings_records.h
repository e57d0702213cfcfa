// Device settings, the settings change payload and the heartbeat status: pure codecs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "pirodaxe/hub_protocol.h"
#include "base/result.h"

namespace oskelo::pirodaxe {

struct PirodaxeSettings {
  std::uint8_t version = 0;
  bool wirelessEnabled = false;
  bool loopbackEnabled = false;
  std::int8_t inputGainDb = 0;
  std::uint8_t usbVolume = 0;    // 0..100
  std::uint8_t btVolume = 0;     // 0..100
  std::uint8_t midiChannel = 0;  // 0..16, 0 = omni
};

// Argument record of setPirodaxeSettings; absent fields are not sent.
struct PirodaxeSettingsChange {
  std::optional<bool> wirelessEnabled;
  std::optional<bool> loopbackEnabled;
  std::optional<std::int32_t> inputGainDb;
  std::optional<std::int32_t> usbVolume;
  std::optional<std::int32_t> btVolume;
  std::optional<std::int32_t> midiChannel;
};

struct HeartbeatStatus {
  std::string routeSrc;
  std::uint16_t leaseMs = 0;
};

// The 7-byte settings block (bytes after the seventh ignored); error "e" when shorter.
Result<PirodaxeSettings> decode_settings_block(ByteView payload);

// [mask][values of the given fields, clamped]; just the zero mask when nothing is given.
Bytes encode_settings_change(const PirodaxeSettingsChange& change);

HeartbeatStatus decode_heartbeat(ByteView payload);

Json settings_to_json(const PirodaxeSettings& s);
Json heartbeat_to_json(const HeartbeatStatus& h);

}  // namespace oskelo::pirodaxe
