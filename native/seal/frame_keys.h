// The one source of the sealed frames' key material and labels. Every producer and reader of
// frames (the hub, the engine, the fit job's pipe reader) takes them from here, so frames written
// by one pass the check of another and are accepted by the device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace oskelo::seal {

// The setting that replaces the built-in keys. Its value is 64 hexadecimal digits of key
// material, then ':' and the three-character encryption label, then ':' and the three-character
// MAC label (printable ASCII other than ':'), for example
//   OSKELO_SEAL_KEYS=00112233...eeff:enc:mac
// Unset or empty: the built-in keys, which are the ones the devices expect.
inline constexpr std::string_view kKeySetting = "OSKELO_SEAL_KEYS";

inline constexpr std::size_t kKeyMaterialSize = 32;
inline constexpr std::size_t kLabelSize = 3;

struct FrameKeys {
  std::array<std::uint8_t, kKeyMaterialSize> material{};
  std::array<std::uint8_t, kLabelSize> encryption_label{};
  std::array<std::uint8_t, kLabelSize> mac_label{};
  bool operator==(const FrameKeys&) const = default;
};

// The keys the library uses when the setting is absent. The material is derived at run time by a
// fixed rule rather than stored, so no constant in the binary shows it.
FrameKeys builtin_frame_keys();

// One value of the setting; nothing when it does not have the form described above.
std::optional<FrameKeys> parse_frame_keys(std::string_view text);

// The process's keys: the setting is read on the first call, later calls return the same keys.
// Null when the setting is present but malformed; every seal and check then fails with
// SealStatus::bad_setting rather than quietly using other keys.
const FrameKeys* frame_keys();

}  // namespace oskelo::seal
