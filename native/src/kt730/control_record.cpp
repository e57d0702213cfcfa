#include "kt730/control_record.h"

#include "base/json_read.h"

namespace oskelo::kt730 {

Result<AssignmentFields> assignment_fields_from_json(const Json& args) {
  // The reader's own message is dropped: a bad record is the argument error "e".
  const auto it = args.is_object() ? args.find("fields") : args.end();
  if (it == args.end()) return err_e(ErrorKind::invalid_argument);
  const Json& v = *it;
  AssignmentFields out;
  if (v.is_object()) {
    for (std::size_t i = 0; i < kAssignmentKeys.size(); ++i) {
      const auto field = v.find(kAssignmentKeys[i]);
      if (field == v.end()) return err_e(ErrorKind::invalid_argument);
      auto b = read_json_u8(*field);
      if (!b) return err_e(ErrorKind::invalid_argument);
      out.bytes[i] = *b;
    }
    return out;
  }
  if (v.is_array()) {
    if (v.size() != out.bytes.size()) return err_e(ErrorKind::invalid_argument);
    auto bytes = read_json_byte_array(v);
    if (!bytes) return err_e(ErrorKind::invalid_argument);
    std::copy(bytes->begin(), bytes->end(), out.bytes.begin());
    return out;
  }
  return err_e(ErrorKind::invalid_argument);
}

void append_assignment(Bytes& payload, const AssignmentFields& fields) {
  for (std::uint8_t b : fields.bytes) payload.push_back(b & 0x7F);
}

Json kt730_control_to_json(ByteView data, std::size_t start) {
  Json out = Json::object();
  for (std::size_t i = 0; i < kAssignmentKeys.size(); ++i) {
    const std::size_t at = start + i;
    out[kAssignmentKeys[i]] = at < data.size() ? data[at] : 0;
  }
  return out;
}

Result<Bytes> kt730_label_bytes(std::string_view text, std::size_t max) {
  if (text.size() > max) return err_e(ErrorKind::invalid_argument);
  Bytes out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b > 0x7E) return err_e(ErrorKind::invalid_argument);
    out.push_back(b);
  }
  return out;
}

}  // namespace oskelo::kt730
