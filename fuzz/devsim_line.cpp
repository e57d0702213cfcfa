// The library's reader of simulator lines: each line of the input is classified as the
// connection classifies it, and the fields of every reply and event are read as the backends
// read them (descriptors, configurations, numbers, texts). Nothing may throw.
#include <cstdint>
#include <string_view>

#include "platform/devsim_wire.h"

namespace wire = oskelo::platform::devsim_wire;
using oskelo::Json;

namespace {

void read_fields(const Json& body) {
  for (const char* key : {"ok", "error", "message", "handle", "data", "length", "status", "version", "event"}) {
    (void)wire::string_at(body, key);
    (void)wire::int_at(body, key);
    (void)wire::bool_at(body, key);
    (void)wire::get_uint(body, key, 0xFFFF, 7);
  }
  const auto each = [&](const char* key, auto&& fn) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_array()) return;
    for (const Json& e : *it) fn(e);
  };
  each("devices", [](const Json& d) {
    (void)wire::int_at(d, "id");
    (void)wire::string_or(d, "descriptor_error", "IO");
    if (const auto it = d.find("descriptor"); it != d.end() && it->is_object()) {
      (void)wire::device_descriptor_from_json(*it);
    }
  });
  each("ports", [](const Json& p) { (void)wire::string_at(p, "name"); });
  each("disks", [](const Json& d) {
    (void)wire::string_or(d, "path", "");
    (void)wire::bool_or(d, "removable", false);
  });
  each("drives", [](const Json& d) { (void)wire::string_at(d, "root"); });
  if (const auto it = body.find("configuration"); it != body.end() && it->is_object()) {
    const auto c = wire::configuration_from_json(*it);
    // The configuration goes back out as the simulator writes it.
    (void)oskelo::print_json(wire::configuration_to_json(c));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const wire::PeerLine peer = wire::read_peer_line(line);
    if (peer.kind == wire::PeerLine::Kind::broken) {
      if (peer.fault.empty()) __builtin_trap();
      continue;
    }
    if (!peer.body.is_object()) __builtin_trap();
    read_fields(peer.body);
  }
  return 0;
}
