#include "kt730/reply_records.h"

#include <algorithm>
#include <string>

#include "kt730/control_record.h"

namespace oskelo::kt730 {
namespace {

unsigned at_or_0(ByteView d, std::size_t i) { return i < d.size() ? d[i] : 0u; }

// `n` bytes from `from` as a text, `n` held to what the reply carries.
std::string text_from(ByteView d, std::size_t from, std::size_t n) {
  if (d.size() <= from) return {};
  n = std::min(n, d.size() - from);
  return std::string(d.begin() + static_cast<std::ptrdiff_t>(from),
                     d.begin() + static_cast<std::ptrdiff_t>(from + n));
}

constexpr const char* kFeatureNames[] = {"usbHost",        "midiOut",      "ledState",    "uartDetails",
                                         "groupedPresets", "editKeyState", "bleMidiState"};

}  // namespace

Result<Json> device_info_to_json(ByteView d) {
  if (d.size() < 5) return err_e(ErrorKind::bad_reply);
  Json out = Json::object();
  out["encoders"] = d[0];
  out["presets"] = d[1];
  out["protocol"] = d[2];
  out["typeMask"] = d[3];
  out["outputMask"] = d[4];
  // The store and the firmware version come as one group: a reply without the whole version
  // says nothing about the store either.
  const bool full = d.size() >= 9;
  out["presetStore"] = full ? static_cast<int>(d[5]) : -1;
  out["firmware"] = full ? std::to_string(d[6]) + "." + std::to_string(d[7]) + "." + std::to_string(d[8])
                         : std::string("unknown");
  const unsigned flags = at_or_0(d, 9);
  out["featureFlags"] = flags;
  Json features = Json::object();
  for (unsigned bit = 0; bit < std::size(kFeatureNames); ++bit) {
    features[kFeatureNames[bit]] = ((flags >> bit) & 1u) != 0;
  }
  out["features"] = std::move(features);
  return out;
}

Json device_state_to_json(ByteView d) {
  Json out = Json::object();
  constexpr const char* keys[] = {"mode", "active", "selected", "page", "target", "subject"};
  for (std::size_t i = 0; i < std::size(keys); ++i) out[keys[i]] = at_or_0(d, i);
  return out;
}

Result<Json> preset_status_to_json(ByteView d) {
  if (d.size() < 3) return err_e(ErrorKind::bad_reply);
  Json out = Json::object();
  out["preset"] = d[0];
  out["active"] = d[1];
  out["checksum"] = d[2];
  out["slot"] = at_or_0(d, 3);
  out["seq"] = at_or_0(d, 4) + 128u * at_or_0(d, 5);
  return out;
}

Json preset_label_to_json(ByteView d) {
  Json out = Json::object();
  out["preset"] = at_or_0(d, 0);
  out["label"] = text_from(d, 2, at_or_0(d, 1));
  return out;
}

Json action_label_to_json(ByteView d) {
  Json out = Json::object();
  out["preset"] = at_or_0(d, 0);
  out["action"] = at_or_0(d, 1);
  out["encoder"] = at_or_0(d, 2);
  out["label"] = text_from(d, 4, at_or_0(d, 3));
  return out;
}

Result<Json> control_read_to_json(ByteView d, std::size_t min_length, std::size_t record_at,
                                  std::span<const EchoKey> echoes, bool with_current) {
  if (d.size() < min_length) return err_e(ErrorKind::bad_reply);
  Json out = kt730_control_to_json(d, record_at);
  for (const EchoKey& e : echoes) out[e.key] = at_or_0(d, e.at);
  if (with_current) out["current"] = at_or_0(d, record_at + kAssignmentKeys.size());
  return out;
}

Result<Json> preset_mode_to_json(ByteView d) {
  if (d.size() < 5) return err_e(ErrorKind::bad_reply);
  Json out = Json::object();
  out["preset"] = d[0];
  out["led"] = d[2];
  out["mode"] = d[3];
  out["mask"] = d[4];
  return out;
}

}  // namespace oskelo::kt730
