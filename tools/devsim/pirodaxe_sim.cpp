// The simulated Pirodaxe's ports and USB identity around its hub protocol.
#include "devsim/pirodaxe_sim.h"

#include <charconv>

namespace oskelo::devsim {
namespace {

using platform::UsbAltSetting;
using platform::UsbConfiguration;
using platform::UsbEndpoint;
using platform::UsbInterface;

constexpr std::uint16_t kVendor = 0x33C3;
constexpr std::uint16_t kRuntimePid = 0x1301;
constexpr std::uint16_t kOtherPid = 0x1310;  // a hub-family id that does not tell the model
constexpr std::uint16_t kDfuPid = 0x6601;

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

UsbConfiguration config_of(std::vector<UsbAltSetting> alts) {
  UsbConfiguration c;
  c.configuration_value = 1;
  c.attributes = 0x80;
  c.max_power = 250;
  for (auto& a : alts) c.interfaces.push_back(UsbInterface{{std::move(a)}});
  return c;
}

SimUsbIdentity identity(std::uint16_t pid, std::string product, UsbConfiguration config) {
  SimUsbIdentity id;
  id.descriptor.bcd_usb = 0x0200;
  id.descriptor.max_packet_size0 = 64;
  id.descriptor.vendor_id = kVendor;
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

// Audio control, MIDI streaming with a bulk pair, and the DFU runtime interface.
UsbConfiguration runtime_config() {
  return config_of({alt(0, 0x01, 0x01, 0x00),
                    alt(1, 0x01, 0x03, 0x00, {UsbEndpoint{0x81, 0x02, 64, 0}, UsbEndpoint{0x01, 0x02, 64, 0}}),
                    alt(2, 0xFE, 0x01, 0x01)});
}

UsbConfiguration dfu_config() {
  return config_of({alt(0, 0xFE, 0x01, 0x02, {UsbEndpoint{0x81, 0x02, 64, 0}, UsbEndpoint{0x01, 0x02, 64, 0}})});
}

}  // namespace

PirodaxeSim::PirodaxeSim(Config config)
    : IdentityDevice(std::move(config)), device_([this](PirodaxeDevice::Bytes bytes) { emit_midi(0, std::move(bytes)); }) {}

std::vector<std::optional<std::string>> PirodaxeSim::midi_inputs() const {
  return device_.present() ? IdentityDevice::midi_inputs() : std::vector<std::optional<std::string>>{};
}

std::vector<std::optional<std::string>> PirodaxeSim::midi_outputs() const {
  return device_.present() ? IdentityDevice::midi_outputs() : std::vector<std::optional<std::string>>{};
}

std::optional<SimUsbIdentity> PirodaxeSim::usb_identity() const {
  return device_.present() ? IdentityDevice::usb_identity() : std::nullopt;
}

void PirodaxeSim::on_midi(std::size_t port, std::span<const std::uint8_t> message) {
  if (port == 0) device_.on_host_message(message);
}

Result<std::shared_ptr<SimDevice>> make_pirodaxe_sim(const DeviceSpec& spec) {
  const std::string mode = spec.mode.empty() ? "runtime" : spec.mode;
  IdentityDevice::Config c;
  if (mode == "dfu") {
    c.usb = identity(kDfuPid, "Pirodaxe DFU", dfu_config());
    auto d = std::make_shared<IdentityDevice>(std::move(c));
    for (const std::string& f : spec.faults) d->add_fault(f);
    return std::shared_ptr<SimDevice>(std::move(d));
  }
  if (mode != "runtime" && mode != "other" && mode != "bluetooth") {
    return Error("unknown mode \"" + spec.mode + "\" for device kind \"" + spec.kind + "\"");
  }
  const std::string port = mode == "bluetooth" ? "Pirodaxe BT" : mode == "other" ? "QJ Hub MIDI" : "Pirodaxe MIDI";
  const auto option = [&](const char* key) -> std::optional<std::string> {
    const auto it = spec.options.find(key);
    if (it == spec.options.end()) return std::nullopt;
    return it->second;
  };
  c.inputs = {option("port").value_or(port)};
  c.outputs = c.inputs;
  c.usb = identity(mode == "other" ? kOtherPid : kRuntimePid, option("product").value_or(mode == "other" ? "Pirodaxe X" : "Pirodaxe"),
                   runtime_config());
  if (auto pid = option("pid")) {
    std::string_view t = *pid;
    const int base = (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) ? 16 : 10;
    if (base == 16) t.remove_prefix(2);
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v > 0xFFFF) return Error("invalid pid=" + *pid);
    c.usb->descriptor.product_id = static_cast<std::uint16_t>(v);
  }
  auto sim = std::make_shared<PirodaxeSim>(std::move(c));
  for (const std::string& f : spec.faults) {
    sim->add_fault(f);
    if (f == kFaultHubMute) sim->device().set_mute(true);
    if (f == kFaultHubRealtimeBytes) sim->device().interleave_realtime(true);
    if (f == kFaultHubSplitDeliveries) sim->device().split_deliveries(5);
  }
  return std::shared_ptr<SimDevice>(std::move(sim));
}

void register_pirodaxe_sim() {
  register_device_kind("pirodaxe",
                       "runtime (default), other, bluetooth, dfu; faults hub-mute, hub-realtime-bytes, "
                       "hub-split-deliveries",
                       make_pirodaxe_sim);
}

}  // namespace oskelo::devsim
