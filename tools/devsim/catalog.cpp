// The built-in simulated devices: the USB identities and MIDI ports of every device family in
// each of its modes.
#include "devsim/catalog.h"

#include "devsim/simulator.h"
#include "oskelo_device_table.h"

#include <charconv>
#include <mutex>
#include <utility>

namespace oskelo::devsim {

using platform::UsbAltSetting;
using platform::UsbConfiguration;
using platform::UsbEndpoint;
using platform::UsbErrorKind;
using platform::UsbInterface;

namespace {

// on_control_in answers when type and request match and the value is zero; the index then picks
// between the model and the information answer.
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kLoaderRequest = 0xA0;
constexpr std::uint16_t kModelQueryIndex = 0x0060;
constexpr std::uint16_t kInfoQueryIndex = 0x0062;

// ---- USB building blocks ----

UsbAltSetting alt(std::uint8_t number, std::uint8_t cls, std::uint8_t sub, std::uint8_t proto,
                  std::vector<UsbEndpoint> eps = {}) {
  UsbAltSetting a;
  a.interface_number = number;
  a.interface_class = cls;
  a.interface_subclass = sub;
  a.interface_protocol = proto;
  a.endpoints = std::move(eps);
  return a;
}

// Each alternate setting becomes an interface of its own, so the numbers given to alt() must
// differ within a configuration. The vector is taken by value because the loop moves its elements
// out.
UsbConfiguration config_of(std::vector<UsbAltSetting> alts) {
  UsbConfiguration c;
  c.configuration_value = 1;
  c.attributes = 0x80;
  c.max_power = 250;
  for (auto& a : alts) c.interfaces.push_back(UsbInterface{{std::move(a)}});
  return c;
}

// A USB MIDI device in normal operation: audio control, MIDI streaming with bulk endpoints, and
// (when `dfu_runtime`) a DFU runtime interface.
UsbConfiguration runtime_config(bool dfu_runtime) {
  std::vector<UsbAltSetting> alts{
      alt(0, 0x01, 0x01, 0x00),
      alt(1, 0x01, 0x03, 0x00, {UsbEndpoint{0x81, 0x02, 64, 0}, UsbEndpoint{0x01, 0x02, 64, 0}})};
  if (dfu_runtime) alts.push_back(alt(2, 0xFE, 0x01, 0x01));
  return config_of(std::move(alts));
}

// A boot loader in DFU mode: one DFU-mode interface with a bulk pair for fast downloads.
UsbConfiguration dfu_config() {
  return config_of({alt(0, 0xFE, 0x01, 0x02,
                        {UsbEndpoint{0x81, 0x02, 64, 0}, UsbEndpoint{0x01, 0x02, 64, 0}})});
}

// The three index fields of the descriptor point at the keys of `strings` below, so the two have
// to change together. Key 2 is also the one apply_common rewrites for the "product" option.
SimUsbIdentity identity(std::uint16_t vid, std::uint16_t pid, std::string product,
                        UsbConfiguration config) {
  SimUsbIdentity id;
  id.descriptor.bcd_usb = 0x0200;
  id.descriptor.max_packet_size0 = 64;
  id.descriptor.vendor_id = vid;
  id.descriptor.product_id = pid;
  id.descriptor.bcd_device = 0x0100;
  id.descriptor.manufacturer_index = 1;
  id.descriptor.product_index = 2;
  id.descriptor.serial_index = 3;
  id.descriptor.num_configurations = 1;
  id.configuration = std::move(config);
  id.strings = {{1, "QJ"}, {2, std::move(product)}, {3, "DEVSIM0001"}};
  return id;
}

// ---- The families ----

// The kinds are the library's own (device table: the kind keys a --device names). The USB ids,
// product strings and port names below are the simulator's own copy, written from the device
// side on purpose: a wrong id in the library's table must fail a test, not be served back to it.
struct DfuFamilyModel {
  DeviceKindCode kind;
  std::string_view display;
  std::uint16_t model;  // the model query's answer
  std::uint16_t dfu_vid, dfu_pid;
  std::uint16_t runtime_vid, runtime_pid;
  std::string_view port;  // MIDI port name in runtime mode (both directions)
};

constexpr DfuFamilyModel kDfuFamily[] = {
    {kKindDarnok, "Darnok", 1, 0x2E3C, 0x5751, 0x2E3C, 0x5750, "Darnok MIDI"},
    {kKindBelsim, "Belsim", 2, 0x2E3C, 0x5752, 0x2E3C, 0x3521, "Belsim Pedal MIDI"},
    {kKindFantur, "Fantur", 3, 0x2E3C, 0x3522, 0x2E3C, 0x3525, "Fantur MIDI"},
    {kKindGormel, "Gormel", 4, 0x2E3C, 0x3526, 0x2E3C, 0x5755, "Gormel MIDI"},
    {kKindHestromid, "Hestromid", 5, 0x3E3C, 0x3731, 0x20D1, 0x0022, "Hestromid MIDI"},
};

struct HubFamilyModel {
  DeviceKindCode kind;
  std::string_view display;
  std::uint16_t runtime_pid;
  std::uint16_t dfu_pid;
  std::string_view port;
};

constexpr std::uint16_t kHubVendor = 0x33C3;
constexpr HubFamilyModel kHubFamily[] = {
    {kKindPirodaxe, "Pirodaxe", 0x1301, 0x6601, "Pirodaxe MIDI"},
    {kKindRuveta, "Ruveta", 0x1302, 0x6602, "Ruveta MIDI"},
    {kKindTolbarVenna, "Tolbar Venna", 0x1303, 0x6603, "QJ Hub (Tolbar Venna)"},
};

// The 80-byte answer of the loader's information query: flags, product id, boot and app
// firmware versions and their texts at fixed places.
std::vector<std::uint8_t> dfu_info(std::uint16_t pid) {
  std::vector<std::uint8_t> b(80, 0);
  // Stores v low byte first: put32(4, 0x00010203) leaves 03 02 01 00 in bytes 4 to 7.
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[1] = 0x01;
  b[2] = static_cast<std::uint8_t>(pid & 0xFF);
  b[3] = static_cast<std::uint8_t>(pid >> 8);
  put32(4, 0x00010203);
  put32(8, 0x00020001);
  const std::string boot = "boot 1.2.3", app = "app 2.0.1";
  // The lengths stand apart from the texts: 10 for the boot text at byte 16 and 9 for the app text
  // at byte 48. The boot text has room for 32 bytes before it would run into the app text.
  b[12] = static_cast<std::uint8_t>(boot.size());
  b[13] = static_cast<std::uint8_t>(app.size());
  std::copy(boot.begin(), boot.end(), b.begin() + 16);
  std::copy(app.begin(), app.end(), b.begin() + 48);
  return b;
}


// An option given with an empty value still counts as given: "product=" yields an empty string,
// not the fallback.
std::string text(const DeviceDescription& description, const std::string& key, std::string_view fallback) {
  const auto it = description.options.find(key);
  return it != description.options.end() ? it->second : std::string(fallback);
}

// Applies the options every kind takes to a built configuration.
Status apply_common(const DeviceDescription& description, IdentityDevice::Config& c) {
  // Renames the ports a builder made and adds none, so a loader stays without ports, which
  // make_ported_device relies on. A kind with several ports, such as the KT730, gets the same name
  // on all of them.
  if (description.options.count("port") != 0) {
    const std::string name = description.options.at("port");
    for (auto& p : c.inputs) p = name;
    for (auto& p : c.outputs) p = name;
  }
  if (c.usb) {
    // All four numbers are read before any is stored, so a bad one leaves the identity as it was.
    // The limit passed for each is the largest value its field holds, so the casts below lose
    // nothing; a missing option gives back the current value.
    OSK_TRY(const auto vid, description_number(description, "vid", 0xFFFF, c.usb->descriptor.vendor_id));
    OSK_TRY(const auto pid, description_number(description, "pid", 0xFFFF, c.usb->descriptor.product_id));
    OSK_TRY(const auto bus, description_number(description, "bus", 0xFF, c.usb->bus));
    OSK_TRY(const auto address, description_number(description, "address", 0xFF, c.usb->address));
    c.usb->descriptor.vendor_id = static_cast<std::uint16_t>(vid);
    c.usb->descriptor.product_id = static_cast<std::uint16_t>(pid);
    c.usb->bus = static_cast<std::uint8_t>(bus);
    c.usb->address = static_cast<std::uint8_t>(address);
    c.usb->strings[2] = text(description, "product", c.usb->strings[2]);
  }
  if (c.dfu_model) {
    OSK_TRY(const auto model, description_number(description, "model", 0xFFFF, *c.dfu_model));
    c.dfu_model = static_cast<std::uint16_t>(model);
  }
  return {};
}

Result<IdentityDevice::Config> finish(const DeviceDescription& description, IdentityDevice::Config c) {
  OSK_TRY_STATUS(apply_common(description, c));
  return c;
}

Error unknown_mode(const DeviceDescription& description) {
  return Error("unknown mode \"" + description.mode + "\" for device kind \"" + description.kind + "\"");
}

// Runtime mode gives ports and a USB identity but no loader answers; dfu mode gives the answers
// and no ports. An empty mode means runtime.
Result<IdentityDevice::Config> make_dfu_family(const DfuFamilyModel& m, const DeviceDescription& description) {
  IdentityDevice::Config c;
  const std::string mode = description.mode.empty() ? "runtime" : description.mode;
  if (mode == "runtime") {
    c.inputs = {std::string(m.port)};
    c.outputs = {std::string(m.port)};
    c.usb = identity(m.runtime_vid, m.runtime_pid, std::string(m.display), runtime_config(true));
  } else if (mode == "dfu") {
    c.usb = identity(m.dfu_vid, m.dfu_pid, std::string(m.display) + " DFU", dfu_config());
    c.dfu_model = m.model;
    c.dfu_info = dfu_info(m.dfu_pid);
  } else {
    return unknown_mode(description);
  }
  return finish(description, std::move(c));
}

Result<IdentityDevice::Config> make_hub_family(const HubFamilyModel& m, const DeviceDescription& description) {
  IdentityDevice::Config c;
  const std::string mode = description.mode.empty() ? "runtime" : description.mode;
  // The three modes differ in names and product id alone; the interfaces are the same. For
  // Pirodaxe, "bluetooth" keeps product id 0x1301 but calls the port "Pirodaxe BT", while "other"
  // reports 0x1310, the product "Pirodaxe X" and a port name shared by the whole family.
  if (mode == "runtime" || mode == "other" || mode == "bluetooth") {
    const bool other = mode == "other";
    const std::string port = mode == "bluetooth" ? std::string(m.display) + " BT"
                             : other             ? std::string("QJ Hub MIDI")
                                                 : std::string(m.port);
    c.inputs = {port};
    c.outputs = {port};
    // "other": a product id that does not tell the model; the product string does.
    c.usb = identity(kHubVendor, other ? 0x1310 : m.runtime_pid,
                     other ? std::string(m.display) + " X" : std::string(m.display),
                     runtime_config(true));
  } else if (mode == "dfu") {
    // dfu_model and dfu_info stay unset, so on_control_in passes the loader queries on to
    // SimDevice.
    c.usb = identity(kHubVendor, m.dfu_pid, std::string(m.display) + " DFU", dfu_config());
  } else {
    return unknown_mode(description);
  }
  return finish(description, std::move(c));
}

Result<IdentityDevice::Config> make_kt730(const DeviceDescription& description) {
  if (!description.mode.empty() && description.mode != "runtime") return unknown_mode(description);
  IdentityDevice::Config c;
  c.inputs = {std::string("KT730 MIDI 1"), std::string("KT730 MIDI 2")};
  c.outputs = c.inputs;
  return finish(description, std::move(c));
}

// Ports of devices paired over Bluetooth: none of them is listed as a device.
Result<IdentityDevice::Config> make_bluetooth(const DeviceDescription& description) {
  if (!description.mode.empty() && description.mode != "ports") return unknown_mode(description);
  IdentityDevice::Config c;
  c.inputs = {std::string("Pirodaxe-BT"), std::string("Darnok BLE MIDI"),
              std::string("KT730 Bluetooth")};
  c.outputs = c.inputs;
  return finish(description, std::move(c));
}

using ConfigBuilder = std::function<Result<IdentityDevice::Config>(const DeviceDescription&)>;

// The built-in kinds: how each builds its identity, and the modes it knows.
struct BuiltinKind {
  std::string modes;
  ConfigBuilder build;
};
const std::map<std::string, BuiltinKind>& builtin_kinds() {
  // Built once, at first use, and never freed, so the reference handed out stays valid until the
  // process ends, also during static destruction.
  static const auto* kinds = [] {
    auto* k = new std::map<std::string, BuiltinKind>();
    // The lambdas capture m by reference, which holds because m names an element of a constexpr
    // array with static storage; capturing a local copy this way would dangle.
    for (const DfuFamilyModel& m : kDfuFamily) {
      (*k)[std::string(device_kind_key(m.kind))] = {"runtime (default), dfu",
                                                    [&m](const DeviceDescription& s) { return make_dfu_family(m, s); }};
    }
    for (const HubFamilyModel& m : kHubFamily) {
      (*k)[std::string(device_kind_key(m.kind))] = {"runtime (default), other, bluetooth, dfu",
                                                    [&m](const DeviceDescription& s) { return make_hub_family(m, s); }};
    }
    (*k)[std::string(device_kind_key(kKindKt730))] = {"runtime (default)", make_kt730};
    (*k)["bluetooth"] = {"ports (default)", make_bluetooth};
    return k;
  }();
  return *kinds;
}

struct Registry {
  std::mutex mu;
  struct Row {
    std::string modes;
    DeviceFactory factory;
  };
  std::map<std::string, Row> rows;

  Registry() {
    // Each built-in kind starts with a factory for a plain IdentityDevice. `build` is copied into
    // the lambda, and the description's faults are put on the device once it exists.
    for (const auto& [kind, builtin] : builtin_kinds()) {
      rows[kind] = {builtin.modes, [build = builtin.build](const DeviceDescription& s)
                                       -> Result<std::shared_ptr<SimDevice>> {
                      OSK_TRY(auto config, build(s));
                      auto d = std::make_shared<IdentityDevice>(std::move(config));
                      for (const std::string& f : s.faults) d->add_fault(f);
                      return std::shared_ptr<SimDevice>(std::move(d));
                    }};
    }
  }
};

// The registry before the family simulators are added. register_device_kind uses this one: going
// through registry() from inside register_family_kinds would enter the same call_once again and
// deadlock.
Registry& registry_base() {
  static Registry r;
  return r;
}

// The catalog with the family simulators registered (once, at first use).
Registry& registry() {
  Registry& r = registry_base();
  static std::once_flag families;
  std::call_once(families, register_family_kinds);
  return r;
}

}  // namespace

Result<std::vector<std::uint8_t>> IdentityDevice::on_control_in(const UsbSetup& setup) {
  // A request that fails these tests, or asks for an answer this identity lacks, falls through to
  // SimDevice. The built-in runtime identities lack both answers.
  if (setup.request_type == kVendorIn && setup.request == kLoaderRequest && setup.value == 0) {
    if (setup.index == kModelQueryIndex && config_.dfu_model) {
      if (has_fault(kFaultModelQueryPipe)) return platform::usb_error(UsbErrorKind::kPipe, "model query");
      std::vector<std::uint8_t> answer(8, 0);
      // The model goes out low byte first, so 5 is sent as 05 00 and six zero bytes. The short
      // answer keeps four bytes, with the model still whole in them.
      answer[0] = static_cast<std::uint8_t>(*config_.dfu_model & 0xFF);
      answer[1] = static_cast<std::uint8_t>(*config_.dfu_model >> 8);
      if (has_fault(kFaultShortAnswer)) answer.resize(4);
      return answer;
    }
    if (setup.index == kInfoQueryIndex && !config_.dfu_info.empty()) {
      std::vector<std::uint8_t> answer = config_.dfu_info;
      if (has_fault(kFaultShortAnswer)) answer.resize(answer.size() / 2);
      return answer;
    }
  }
  return SimDevice::on_control_in(setup);
}

Result<std::uint64_t> description_number(const DeviceDescription& description, const std::string& key,
                                          std::uint64_t max, std::uint64_t fallback) {
  const auto it = description.options.find(key);
  if (it == description.options.end()) return fallback;
  std::string_view v = it->second;
  int base = 10;
  // from_chars takes no 0x prefix, so it is removed here and the base changed: "0x1F" gives 31,
  // while "010" stays decimal and gives 10.
  if (v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0) v.remove_prefix(2), base = 16;
  std::uint64_t out = 0;
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
  // Refuses a bare "0x", a minus sign, anything after the digits, and values above max or beyond
  // 64 bits. The fallback is returned above without this check.
  if (ec != std::errc() || p != v.data() + v.size() || v.empty() || out > max) {
    return Error("invalid " + key + "=" + it->second);
  }
  return out;
}

Result<std::shared_ptr<SimDevice>> make_ported_device(const DeviceDescription& description,
                                                      const PortedDeviceFactory& make_ported,
                                                      const PortedDeviceFactory& make_loader) {
  // Takes the identity from the built-in table and not from the registry, so a factory registered
  // under the same kind can call this function without being led back to itself.
  OSK_TRY(IdentityDevice::Config config, builtin_identity(description));
  std::shared_ptr<SimDevice> out;
  if (config.inputs.empty() && config.outputs.empty()) {
    // The boot loader: a USB identity with no MIDI ports, nothing of the device's protocol.
    if (make_loader) {
      OSK_TRY(out, make_loader(std::move(config)));
    } else {
      out = std::make_shared<IdentityDevice>(std::move(config));
    }
  } else {
    OSK_TRY(out, make_ported(std::move(config)));
  }
  for (const std::string& f : description.faults) out->add_fault(f);
  return out;
}

Result<IdentityDevice::Config> builtin_identity(const DeviceDescription& description) {
  const auto& kinds = builtin_kinds();
  const auto it = kinds.find(description.kind);
  if (it == kinds.end()) return Error("unknown device kind \"" + description.kind + "\"");
  return it->second.build(description);
}

Result<DeviceDescription> parse_device_description(std::string_view t) {
  DeviceDescription description;
  std::size_t comma = t.find(',');
  // Without a comma the head is the whole text, as substr takes npos for the rest. The colon is
  // sought in the head alone, so an option value may hold one.
  const std::string_view head = t.substr(0, comma);
  const std::size_t colon = head.find(':');
  description.kind = std::string(head.substr(0, colon));
  if (colon != std::string_view::npos) description.mode = std::string(head.substr(colon + 1));
  if (description.kind.empty()) return Error("a device description starts with its kind: KIND[:MODE][,KEY=VALUE]...");
  while (comma != std::string_view::npos) {
    const std::size_t next = t.find(',', comma + 1);
    // For "k:dfu,pid=0x10,bus=2" comma is 5 and next is 14, so 14 - 5 - 1 = 8 characters give
    // "pid=0x10"; the next round finds no further comma and takes the rest. A comma at the very
    // end leaves an empty piece, which is refused.
    const std::string_view kv = t.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1);
    const std::size_t eq = kv.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      return Error("expected KEY=VALUE in device description, got \"" + std::string(kv) + "\"");
    }
    // Splits at the first equals sign, so a value may contain more of them but no comma. For a
    // repeated key the last value stays.
    description.options[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    comma = next;
  }
  return description;
}

void register_device_kind(std::string kind, std::string modes_help, DeviceFactory factory) {
  Registry& r = registry_base();
  std::lock_guard lock(r.mu);
  // A kind already present is replaced, so a registration can take the place of the built-in plain
  // device of that name.
  r.rows[std::move(kind)] = {std::move(modes_help), std::move(factory)};
}

Result<std::shared_ptr<SimDevice>> make_device(const DeviceDescription& description) {
  Registry& r = registry();
  DeviceFactory factory;
  {
    // The factory is copied out and called after the lock is released, so it may itself use the
    // catalog; one thread cannot lock a std::mutex twice.
    std::lock_guard lock(r.mu);
    const auto it = r.rows.find(description.kind);
    if (it == r.rows.end()) return Error("unknown device kind \"" + description.kind + "\"");
    factory = it->second.factory;
  }
  return factory(description);
}

Status add_from_arguments(Simulator& sim, const std::vector<std::string>& args) {
  std::vector<DeviceDescription> descriptions;
  std::vector<std::string> sim_faults;
  // Arguments come in pairs, hence the step of two. A --fault belongs to the last --device before
  // it, or to the simulator when none has come yet.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Error("missing value for " + args[i]);
    if (args[i] == "--device") {
      OSK_TRY(DeviceDescription description, parse_device_description(args[i + 1]));
      descriptions.push_back(std::move(description));
    } else if (args[i] == "--fault") {
      (descriptions.empty() ? sim_faults : descriptions.back().faults).push_back(args[i + 1]);
    } else {
      return Error("unknown option " + args[i]);
    }
  }
  // Devices are built only after all arguments are read, since a --fault may still follow its
  // --device, and the simulator is touched only once each of them was built. An error on the way
  // therefore leaves `sim` unchanged.
  std::vector<std::shared_ptr<SimDevice>> devices;
  for (const DeviceDescription& description : descriptions) {
    OSK_TRY(auto device, make_device(description));
    devices.push_back(std::move(device));
  }
  for (const std::string& f : sim_faults) sim.add_fault(f);
  for (auto& d : devices) sim.add(std::move(d));
  return {};
}

std::string catalog_help() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  std::string out;
  // Pads the kind to 12 columns, with one space at least: "bluetooth" has 9 letters and gets 3.
  // The rows come in the map's key order.
  for (const auto& [kind, row] : r.rows) out += "  " + kind + std::string(kind.size() < 12 ? 12 - kind.size() : 1, ' ') + row.modes + "\n";
  return out;
}

}  // namespace oskelo::devsim
