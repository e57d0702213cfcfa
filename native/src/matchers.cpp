// Device-kind key tests (the port-name tests arrive with device discovery).
#include "matchers.h"

#include <array>

#include "text.h"

namespace oskelo {
namespace {

bool equals_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

template <std::size_t N>
bool matches_any(std::string_view key, const std::array<std::string_view, N>& keys) {
  for (std::string_view k : keys) {
    if (equals_ascii_folded(key, k)) return true;
  }
  return false;
}

}  // namespace

bool is_bluetooth_port_name(std::string_view) { return false; }
std::uint8_t classify_midi_port_name(std::string_view) { return 9; }
bool is_hub_port_name(std::string_view) { return false; }
bool is_kt730_port_name(std::string_view) { return false; }

bool is_hub_device_kind(std::string_view key) {
  static constexpr std::array<std::string_view, 3> kKeys{"pirodaxe", "ruveta", "tolbarvenna"};
  return matches_any(key, kKeys);
}

bool is_direct_device_kind(std::string_view key) {
  static constexpr std::array<std::string_view, 5> kKeys{"darnok", "belsim", "fantur", "gormel",
                                                         "hestromid"};
  return matches_any(key, kKeys);
}

}  // namespace oskelo
