// The JSON forms of USB descriptors in the devsim protocol.
#include "platform/devsim_wire.h"

#include <cstdint>
#include <string>

namespace oskelo::platform::devsim_wire {

// An out-of-range value is replaced by `fallback`, not clamped or cut to size: with max 0xFF, 255
// is returned as it is, while 256 and -1 both give `fallback`. A number stored as floating point,
// such as 5.0, counts as no integer. `fallback` itself is not checked against `max`.
std::uint64_t get_uint(const Json& j, std::string_view key, std::uint64_t max,
                       std::uint64_t fallback) {
  if (!j.is_object()) return fallback;
  const auto it = j.find(std::string(key));
  if (it == j.end() || !it->is_number_integer()) return fallback;
  // The JSON library keeps signed and unsigned integers apart, and is_number_integer() accepts
  // both. Unsigned ones are read at full width here, since values above INT64_MAX would turn
  // negative through the signed read below.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v <= max ? v : fallback;
  }
  const auto v = it->get<std::int64_t>();
  // The sign test must come before the cast: -1 cast to unsigned is the largest 64-bit value and
  // would pass when `max` is that large.
  return v >= 0 && static_cast<std::uint64_t>(v) <= max ? static_cast<std::uint64_t>(v) : fallback;
}

namespace {

// The result points into `j`, so it holds only while `j` lives and is not changed. A key that is
// present with a JSON null gives a pointer to that null, which the typed readers then turn down by
// its type.
const Json* field(const Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(std::string(key));
  return it == j.end() ? nullptr : &*it;
}

}  // namespace

// Nothing is copied: the string belongs to `j`, so never pass a temporary and keep the pointer.
const std::string* string_at(const Json& j, std::string_view key) {
  const Json* v = field(j, key);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<std::int64_t> int_at(const Json& j, std::string_view key) {
  const Json* v = field(j, key);
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  // Without this test 9223372036854775808 (INT64_MAX + 1) would come back as a negative number and
  // could be taken for some other id or handle.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return v->get<std::int64_t>();
}

std::optional<bool> bool_at(const Json& j, std::string_view key) {
  const Json* v = field(j, key);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// Returns a copy, which may outlive `j`. An empty string that is present is returned as it is;
// `fallback` does not replace it.
std::string string_or(const Json& j, std::string_view key, std::string_view fallback) {
  const std::string* s = string_at(j, key);
  return s != nullptr ? *s : std::string(fallback);
}

bool bool_or(const Json& j, std::string_view key, bool fallback) {
  return bool_at(j, key).value_or(fallback);
}

// `kind` starts as broken and changes only once the checks of its branch have passed, so each
// early return needs to set only `fault`.
PeerLine read_peer_line(std::string_view line) {
  PeerLine out;
  // With exceptions switched off, a syntax error yields a discarded value. That is no object, so
  // the one test below catches both bad syntax and valid JSON such as 42.
  out.body = Json::parse(line, nullptr, false);
  if (!out.body.is_object()) {
    out.body = Json();
    out.fault = "a line that is not a JSON object";
    return out;
  }
  // The mere presence of "event" decides the branch, before "id" is looked at: {"event": 5, "id":
  // 7} is a broken event, not the reply to request 7.
  if (out.body.contains("event")) {
    const std::optional<std::int64_t> handle = int_at(out.body, "handle");
    if (string_at(out.body, "event") == nullptr || !handle) {
      out.fault = "an event without a text \"event\" and an integer \"handle\"";
      return out;
    }
    out.kind = PeerLine::Kind::event;
    out.handle = *handle;
    return out;
  }
  const std::optional<std::int64_t> id = int_at(out.body, "id");
  if (!id) {
    out.fault = "a reply without an integer \"id\"";
    return out;
  }
  out.kind = PeerLine::Kind::reply;
  out.id = *id;
  return out;
}

// For op "open" and what "handle" the message reads: devsim open: malformed reply (handle).
Error malformed_reply(std::string_view op, std::string_view what) {
  return usb_error(UsbErrorKind::kIo,
                   "devsim " + std::string(op) + ": malformed reply (" + std::string(what) + ")");
}

namespace {

// The cast loses no bits, as get_uint has already bounded the value. A missing, mistyped or too
// large field reads as 0, the same as a real 0.
std::uint8_t u8(const Json& j, std::string_view key) {
  return static_cast<std::uint8_t>(get_uint(j, key, 0xFF));
}
std::uint16_t u16(const Json& j, std::string_view key) {
  return static_cast<std::uint16_t>(get_uint(j, key, 0xFFFF));
}
// The shared empty array lives until the program ends, so callers can loop over the returned
// reference even when the key is missing or holds no array.
const Json& array_at(const Json& j, const char* key) {
  static const Json kEmpty = Json::array();
  if (!j.is_object()) return kEmpty;
  const auto it = j.find(key);
  return it != j.end() && it->is_array() ? *it : kEmpty;
}

}  // namespace

// The keys must stay the same as those in device_descriptor_from_json, where an unknown key is
// ignored and a missing one reads as 0. Values are plain JSON numbers: 0x0200 is written as 512.
Json device_descriptor_to_json(const UsbDeviceDescriptor& d) {
  return Json{{"bcdUSB", d.bcd_usb},
              {"bDeviceClass", d.device_class},
              {"bDeviceSubClass", d.device_subclass},
              {"bDeviceProtocol", d.device_protocol},
              {"bMaxPacketSize0", d.max_packet_size0},
              {"idVendor", d.vendor_id},
              {"idProduct", d.product_id},
              {"bcdDevice", d.bcd_device},
              {"iManufacturer", d.manufacturer_index},
              {"iProduct", d.product_index},
              {"iSerialNumber", d.serial_index},
              {"bNumConfigurations", d.num_configurations}};
}

UsbDeviceDescriptor device_descriptor_from_json(const Json& j) {
  UsbDeviceDescriptor d;
  d.bcd_usb = u16(j, "bcdUSB");
  d.device_class = u8(j, "bDeviceClass");
  d.device_subclass = u8(j, "bDeviceSubClass");
  d.device_protocol = u8(j, "bDeviceProtocol");
  d.max_packet_size0 = u8(j, "bMaxPacketSize0");
  d.vendor_id = u16(j, "idVendor");
  d.product_id = u16(j, "idProduct");
  d.bcd_device = u16(j, "bcdDevice");
  d.manufacturer_index = u8(j, "iManufacturer");
  d.product_index = u8(j, "iProduct");
  d.serial_index = u8(j, "iSerialNumber");
  d.num_configurations = u8(j, "bNumConfigurations");
  return d;
}

// Builds from the inside out, moving each finished array into its parent. No interface or endpoint
// counts are written, since the array lengths carry them.
Json configuration_to_json(const UsbConfiguration& c) {
  Json interfaces = Json::array();
  for (const UsbInterface& itf : c.interfaces) {
    Json alts = Json::array();
    for (const UsbAltSetting& a : itf.alt_settings) {
      Json eps = Json::array();
      for (const UsbEndpoint& e : a.endpoints) {
        eps.push_back(Json{{"bEndpointAddress", e.address},
                           {"bmAttributes", e.attributes},
                           {"wMaxPacketSize", e.max_packet_size},
                           {"bInterval", e.interval}});
      }
      alts.push_back(Json{{"bInterfaceNumber", a.interface_number},
                          {"bAlternateSetting", a.alternate_setting},
                          {"bInterfaceClass", a.interface_class},
                          {"bInterfaceSubClass", a.interface_subclass},
                          {"bInterfaceProtocol", a.interface_protocol},
                          {"iInterface", a.interface_index},
                          {"endpoints", std::move(eps)}});
    }
    interfaces.push_back(Json{{"alt_settings", std::move(alts)}});
  }
  return Json{{"bConfigurationValue", c.configuration_value},
              {"bmAttributes", c.attributes},
              {"bMaxPower", c.max_power},
              {"interfaces", std::move(interfaces)}};
}

// Never reports a malformed element: an entry of the wrong type still adds an item, so the later
// ones keep their positions. "interfaces": [5] gives one interface without alternate settings.
UsbConfiguration configuration_from_json(const Json& j) {
  UsbConfiguration c;
  c.configuration_value = u8(j, "bConfigurationValue");
  c.attributes = u8(j, "bmAttributes");
  c.max_power = u8(j, "bMaxPower");
  for (const Json& ji : array_at(j, "interfaces")) {
    UsbInterface itf;
    for (const Json& ja : array_at(ji, "alt_settings")) {
      UsbAltSetting a;
      a.interface_number = u8(ja, "bInterfaceNumber");
      a.alternate_setting = u8(ja, "bAlternateSetting");
      a.interface_class = u8(ja, "bInterfaceClass");
      a.interface_subclass = u8(ja, "bInterfaceSubClass");
      a.interface_protocol = u8(ja, "bInterfaceProtocol");
      a.interface_index = u8(ja, "iInterface");
      for (const Json& je : array_at(ja, "endpoints")) {
        a.endpoints.push_back(UsbEndpoint{u8(je, "bEndpointAddress"), u8(je, "bmAttributes"),
                                          u16(je, "wMaxPacketSize"), u8(je, "bInterval")});
      }
      itf.alt_settings.push_back(std::move(a));
    }
    c.interfaces.push_back(std::move(itf));
  }
  return c;
}

}  // namespace oskelo::platform::devsim_wire
