// Preset records: JSON reader and writer, normalisation and the tagged payload codec.
#include "pirodaxe/preset_records.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace oskelo::pirodaxe {
namespace {

// ---- JSON reader -------------------------------------------------------------------------------
// The messages follow the wording the application has always shown for a bad preset: what was
// found, then what was expected.

std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
  std::string s(buf.data(), ec == std::errc() ? end : buf.data());
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "unit value";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + print_json(v);
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

Error invalid_type(const Json& v, std::string_view expected) {
  return Error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

// An unsigned integer field of at most `max`; `name` is "u8" or "u16".
template <class T>
Result<T> read_uint(const Json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<T>::max()) return Error("invalid value: " + describe(v) + ", expected " + std::string(name));
    return static_cast<T>(u);
  }
  // A non-negative value held as a signed integer (such as -0) is judged by its value.
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) {
      return Error("invalid value: " + describe(v) + ", expected " + std::string(name));
    }
    return static_cast<T>(i);
  }
  return invalid_type(v, name);
}

Result<std::uint8_t> read_u8(const Json& v) { return read_uint<std::uint8_t>(v, "u8"); }

// Nearest 32-bit float of a JSON number; beyond the float range rounds to infinity as IEEE does.
Result<float> read_f32(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  const double d = v.get<double>();
  constexpr double kOverflow = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128
  if (std::isfinite(d) && std::fabs(d) >= kOverflow) {
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(d);
}

Result<std::vector<std::uint8_t>> read_byte_list(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    OSK_TRY(auto b, read_u8(e));
    out.push_back(b);
  }
  return out;
}

Result<std::vector<float>> read_params(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<float> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    OSK_TRY(auto f, read_f32(e));
    out.push_back(f);
  }
  return out;
}

Result<std::vector<PresetSlot>> read_slots(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<PresetSlot> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    OSK_TRY(auto s, preset_slot_from_json(e));
    out.push_back(std::move(s));
  }
  return out;
}

// A record reader described as a table: the field names in declared order, which of them have
// a default, and one setter per field. Both record kinds share the object and array walks.
template <class Record>
struct FieldRule {
  std::string_view key;
  bool has_default;
  Status (*read)(const Json&, Record&);
};

template <class Record, std::size_t N>
Result<Record> read_record(const Json& value, const std::array<FieldRule<Record>, N>& fields,
                           std::string_view struct_name) {
  Record record{};
  if (value.is_object()) {
    std::array<bool, N> seen{};
    for (const auto& [key, field_value] : value.items()) {
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key != key) continue;
        OSK_TRY_STATUS(fields[i].read(field_value, record));
        seen[i] = true;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && !fields[i].has_default) {
        return Error("missing field `" + std::string(fields[i].key) + "`");
      }
    }
    return record;
  }
  if (value.is_array()) {
    if (value.size() > N) {
      return Error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (i < value.size()) {
        OSK_TRY_STATUS(fields[i].read(value[i], record));
      } else if (!fields[i].has_default) {
        return Error("invalid length " + std::to_string(i) + ", expected " + std::string(struct_name) +
                     " with " + std::to_string(N) + " elements");
      }
    }
    return record;
  }
  return invalid_type(value, struct_name);
}

template <class T, class F>
Status assign(Result<T> r, F&& set) {
  if (!r) return std::move(r).error();
  set(std::move(r).value());
  return {};
}

const std::array<FieldRule<PresetSlot>, 4> kSlotFields{{
    {"effectId", false, [](const Json& v, PresetSlot& s) { return assign(read_u8(v), [&](auto x) { s.effectId = x; }); }},
    {"variant", false, [](const Json& v, PresetSlot& s) { return assign(read_u8(v), [&](auto x) { s.variant = x; }); }},
    {"enabled", false,
     [](const Json& v, PresetSlot& s) -> Status {
       if (!v.is_boolean()) return invalid_type(v, "a boolean");
       s.enabled = v.get<bool>();
       return {};
     }},
    {"params", false, [](const Json& v, PresetSlot& s) { return assign(read_params(v), [&](auto x) { s.params = std::move(x); }); }},
}};

const std::array<FieldRule<PresetData>, 7> kPresetFields{{
    {"version", true,
     [](const Json& v, PresetData& p) { return assign(read_uint<std::uint16_t>(v, "u16"), [&](auto x) { p.version = x; }); }},
    {"name", false,
     [](const Json& v, PresetData& p) -> Status {
       if (!v.is_string()) return invalid_type(v, "a string");
       p.name = v.get<std::string>();
       return {};
     }},
    {"chainOrder", false,
     [](const Json& v, PresetData& p) { return assign(read_byte_list(v), [&](auto x) { p.chainOrder = std::move(x); }); }},
    {"slots", false, [](const Json& v, PresetData& p) { return assign(read_slots(v), [&](auto x) { p.slots = std::move(x); }); }},
    {"ampSlot", false, [](const Json& v, PresetData& p) { return assign(read_u8(v), [&](auto x) { p.ampSlot = x; }); }},
    {"irSlot", false, [](const Json& v, PresetData& p) { return assign(read_u8(v), [&](auto x) { p.irSlot = x; }); }},
    {"presetVolume", true, [](const Json& v, PresetData& p) { return assign(read_u8(v), [&](auto x) { p.presetVolume = x; }); }},
}};

// ---- normalisation -----------------------------------------------------------------------------

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// What an empty position becomes (always disabled).
PresetSlot position_default(std::size_t position) {
  switch (position) {
    case 0: return {7, 0, false, {0.2f}};
    case 1: return {8, 0, false, {0.5f, 0.5f, 0.8f}};
    case 2: return {1, 0, false, {1.0f, 0.5f, 0.5f, 0.5f, 0.8f}};
    case 3: return {2, 0, false, {0.0f, 1.0f, 0.8f}};
    case 4: return {5, 0, false, {from_bits(0x3E192A22), from_bits(0x3F21AF28), 0.5f, 0.6f, 0.8f}};
    case 5: return {4, 0, false, {0.5f, 0.5f, 0.8f}};
    case 6: return {3, 6, false, {0.55f, 0.75f, 0.4f, 0.26f, 0.5f, 1.0f}};
    default: return {6, 2, false, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}};
  }
}

std::vector<std::uint8_t> identity_chain() { return {0, 1, 2, 3, 4, 5, 6, 7}; }

}  // namespace

Result<PresetSlot> preset_slot_from_json(const Json& value) {
  return read_record(value, kSlotFields, "struct PresetSlot");
}

Result<PresetData> preset_data_from_json(const Json& value) {
  return read_record(value, kPresetFields, "struct PresetData");
}

PresetData normalize_preset(PresetData preset) {
  if (preset.chainOrder.size() == kPresetPositions) {
    std::array<bool, kPresetPositions> used{};
    for (auto& entry : preset.chainOrder) {
      if (entry < kPresetPositions && !used[entry]) {
        used[entry] = true;
        continue;
      }
      std::uint8_t lowest = 0;
      while (used[lowest]) ++lowest;  // at most 7 of 8 are used here, so one is free
      entry = lowest;
      used[lowest] = true;
    }
  } else {
    preset.chainOrder = identity_chain();
  }
  preset.slots.resize(kPresetPositions);
  for (std::size_t i = 0; i < kPresetPositions; ++i) {
    if (preset.slots[i].effectId == 0) preset.slots[i] = position_default(i);
  }
  preset.presetVolume = std::min<std::uint8_t>(preset.presetVolume, 100);
  return preset;
}

Status tlv_append(std::uint8_t tag, ByteView value, Bytes& payload) {
  if (value.size() > 255 || payload.size() + 2 + value.size() > kPresetPayloadMax) return err_e();
  payload.push_back(tag);
  payload.push_back(static_cast<std::uint8_t>(value.size()));
  payload.insert(payload.end(), value.begin(), value.end());
  return {};
}

Result<Bytes> encode_preset_payload(const PresetData& preset) {
  Bytes payload;
  Bytes value;
  put_u16le(value, preset.version);
  OSK_TRY_STATUS(tlv_append(PRESET_TAG_VERSION, value, payload));

  // Cut at 16 bytes even inside a multi-byte character: the device stores exactly 16.
  value.assign(16, 0);
  std::copy_n(preset.name.begin(), std::min<std::size_t>(16, preset.name.size()), value.begin());
  OSK_TRY_STATUS(tlv_append(PRESET_TAG_NAME, value, payload));

  OSK_TRY_STATUS(tlv_append(PRESET_TAG_CHAIN_ORDER, preset.chainOrder, payload));

  for (std::size_t p = 0; p < preset.slots.size() && p < kPresetPositions; ++p) {
    const PresetSlot& s = preset.slots[p];
    const std::size_t n = std::min<std::size_t>(12, s.params.size());
    value = {static_cast<std::uint8_t>(p), s.effectId, s.variant, static_cast<std::uint8_t>(s.enabled ? 1 : 0),
             static_cast<std::uint8_t>(n)};
    for (std::size_t i = 0; i < n; ++i) {
      value.push_back(static_cast<std::uint8_t>(i));
      put_u32le(value, std::bit_cast<std::uint32_t>(s.params[i]));
    }
    OSK_TRY_STATUS(tlv_append(PRESET_TAG_SLOT, value, payload));
  }
  const std::array<std::pair<std::uint8_t, std::uint8_t>, 3> tail{{
      {PRESET_TAG_VOLUME, preset.presetVolume},
      {PRESET_TAG_AMP_SLOT, preset.ampSlot},
      {PRESET_TAG_IR_SLOT, preset.irSlot},
  }};
  for (const auto& [tag, byte] : tail) {
    const std::uint8_t one[] = {byte};
    OSK_TRY_STATUS(tlv_append(tag, one, payload));
  }
  return payload;
}

std::string device_name_to_utf8(ByteView bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

PresetData decode_preset_payload(ByteView payload) {
  PresetData p;
  p.chainOrder = identity_chain();
  p.slots.assign(kPresetPositions, PresetSlot{});
  std::size_t at = 0;
  while (payload.size() >= 2 && at + 2 <= payload.size()) {
    const std::uint8_t tag = payload[at];
    const std::size_t len = payload[at + 1];
    if (at + 2 + len > payload.size()) break;
    const ByteView v = payload.subspan(at + 2, len);
    at += 2 + len;
    switch (tag) {
      case PRESET_TAG_VERSION:
        if (len == 2) p.version = get_u16le(v, 0);
        break;
      case PRESET_TAG_NAME: p.name = device_name_to_utf8(v); break;
      case PRESET_TAG_CHAIN_ORDER:
        if (len == 8) p.chainOrder.assign(v.begin(), v.end());
        break;
      case PRESET_TAG_SLOT: {
        if (len < 5 || v[0] >= kPresetPositions) break;
        PresetSlot s{v[1], v[2], v[3] != 0, {}};
        const std::size_t count = std::min<std::size_t>(v[4], 12);
        if (len >= 10) {
          for (std::size_t k = 0; k < count && 5 + 5 * k + 5 <= len; ++k) {
            s.params.push_back(std::bit_cast<float>(get_u32le(v, 5 + 5 * k + 1)));
          }
        }
        p.slots[v[0]] = std::move(s);
        break;
      }
      case PRESET_TAG_AMP_SLOT:
        if (len == 1) p.ampSlot = v[0];
        break;
      case PRESET_TAG_IR_SLOT:
        if (len == 1) p.irSlot = v[0];
        break;
      case PRESET_TAG_VOLUME:
        if (len == 1) p.presetVolume = std::min<std::uint8_t>(v[0], 100);
        break;
      default: break;
    }
  }
  return p;
}

Json preset_to_json(const PresetData& preset) {
  Json slots = Json::array();
  for (const PresetSlot& s : preset.slots) {
    Json params = Json::array();
    for (float f : s.params) params.push_back(static_cast<double>(f));
    slots.push_back({{"effectId", s.effectId}, {"variant", s.variant}, {"enabled", s.enabled}, {"params", std::move(params)}});
  }
  return {{"version", preset.version},   {"name", preset.name},      {"chainOrder", preset.chainOrder},
          {"slots", std::move(slots)},   {"ampSlot", preset.ampSlot}, {"irSlot", preset.irSlot},
          {"presetVolume", preset.presetVolume}};
}

Json preset_names_to_json(const PresetNames& names) {
  Json list = Json::array();
  for (const auto& e : names.names) list.push_back({{"name", e.name}, {"slot", e.slot}, {"valid", e.valid}});
  Json data = {{"names", std::move(list)}};
  if (names.activeSlot) data["activeSlot"] = *names.activeSlot;
  return data;
}

}  // namespace oskelo::pirodaxe
