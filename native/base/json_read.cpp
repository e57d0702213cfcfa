// Typed reads of JSON argument values.
#include "base/json_read.h"

namespace oskelo {
namespace {

// Fits an integer into `T`, where `max` has to be the largest value `T` holds, because the cast
// after the range test is unchecked. With u8 and 255, the value 300 fails as "invalid value:
// integer `300`, expected u8".
template <class T>
Result<T> read_unsigned(const Json& v, std::string_view type_name, std::uint64_t max) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= max) return static_cast<T>(u);
    return Error("invalid value: integer `" + std::to_string(u) + "`, expected " + std::string(type_name));
  }
  // This test must follow the unsigned one, since is_number_integer is true for unsigned values as
  // well.
  if (v.is_number_integer()) {
    return Error("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected " +
                 std::string(type_name));
  }
  // Floats end here even when they are whole: 5.0 gives "invalid type: floating point `5.0`,
  // expected u8".
  return invalid_type(v, type_name);
}

}  // namespace

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + print_json(v) + "`";
    // print_json supplies the quotes and escapes, and replaces bad UTF-8 instead of throwing, so a
    // message can be built for any string.
    case Json::value_t::string: return "string " + print_json(v);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const Json& v, std::string_view expected) {
  return Error("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

Result<std::uint8_t> read_json_u8(const Json& v) { return read_unsigned<std::uint8_t>(v, "u8", 0xFF); }
Result<std::uint16_t> read_json_u16(const Json& v) { return read_unsigned<std::uint16_t>(v, "u16", 0xFFFF); }

Result<std::string> read_json_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<std::vector<std::uint8_t>> read_json_byte_array(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const Json& element : v) {
    // The first bad element ends the read and its message is returned unchanged, without the
    // element's index: [1, 256] reports only the 256.
    OSK_TRY(const std::uint8_t b, read_json_u8(element));
    out.push_back(b);
  }
  return out;
}

}  // namespace oskelo
