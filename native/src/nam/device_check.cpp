#include "nam/device_check.h"

#include <array>

#include "base/text.h"
#include "nam/model_files.h"

namespace oskelo::nam {
namespace {

// The layer layout that needs the newer firmware: 23 layers with these kernels and dilations.
constexpr std::array<std::uint64_t, 23> kRestrictedKernelSizes = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                                                  6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
constexpr std::array<std::uint64_t, 23> kRestrictedDilations = {1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41,
                                                                101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239};

// An array of exactly these numbers, each a non-negative integer written as one (6.0 is not 6).
bool json_list_equals(const Json* value, const std::array<std::uint64_t, 23>& list) {
  if (value == nullptr || !value->is_array() || value->size() != list.size()) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& v = (*value)[i];
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() != list[i]) return false;
  }
  return true;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_text(const Json* v, std::string_view text) {
  return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == text;
}

std::optional<std::string> device_version(const VersionQueries& device) {
  const auto kind = device.list_dfu_family_midi_devices();
  if (kind && *kind < 4) {
    if (auto version = device.query_dfu_family_runtime_version()) return *version;
  }
  const auto in_dfu = device.open_dfu_family_dfu_device();
  if (in_dfu && *in_dfu) {
    const auto info = device.query_dfu_family_dfu_info();
    if (info && *info && (*info)->boot_version) return *(*info)->boot_version;
  }
  return std::nullopt;
}

}  // namespace

bool is_restricted_model(const Json& file) {
  const Json* architecture = member(file, "architecture");
  if (is_text(architecture, "SlimmableContainer")) return true;
  if (!is_text(architecture, "WaveNet")) return false;
  const Json* config = member(file, "config");
  const Json* layers = config ? member(*config, "layers") : nullptr;
  if (layers == nullptr || !layers->is_array()) return false;
  for (const Json& layer : *layers) {
    if (json_list_equals(member(layer, "kernel_sizes"), kRestrictedKernelSizes) &&
        json_list_equals(member(layer, "dilations"), kRestrictedDilations)) {
      return true;
    }
  }
  return false;
}

std::optional<std::uint16_t> parse_version_part(std::string_view part) {
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_required_version(std::string_view text) {
  text = trim_unicode_white_space(text);
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view rest = text.substr(dot + 1);
  const auto major = parse_version_part(text.substr(0, dot));
  const auto minor = parse_version_part(rest.substr(0, rest.find('.')));
  return major == 1 && minor == 6;
}

Status check_nam_for_device(std::string_view model_path, const VersionQueries& device) {
  const auto file = read_json_file(model_path);
  if (!file || !is_restricted_model(*file)) return {};
  const auto version = device_version(device);
  if (version && is_required_version(*version)) return {};
  return Error(ErrorKind::refused, "E_4012");
}

}  // namespace oskelo::nam
