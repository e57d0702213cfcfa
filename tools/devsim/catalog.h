// The built-in simulated devices, by kind and mode, as `oskelo-devsim --device KIND[:MODE]`
// names them, and the registry that lets a device family add or replace its own kind.
//
// A device description is KIND[:MODE][,KEY=VALUE]... for example "darnok:dfu", "pirodaxe:runtime" or
// "pirodaxe:other,pid=0x1310,product=Ruveta Max,address=7". Keys every built-in kind takes:
// vid, pid (USB ids), bus, address, product (the USB product string), port (the MIDI port name,
// for both directions), model (the DFU-family model number the model query answers).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/sim_device.h"
#include "base/result.h"

namespace oskelo::devsim {

struct DeviceDescription {
  std::string kind;
  std::string mode;  // empty: the kind's default mode
  std::map<std::string, std::string> options;
  std::vector<std::string> faults;
};

Result<DeviceDescription> parse_device_description(std::string_view text);

// Builds a device from its description, or fails with a text for the command line.
using DeviceFactory = std::function<Result<std::shared_ptr<SimDevice>>(const DeviceDescription&)>;

// Adds `kind` to the catalog, replacing a built-in kind of that name (a family's full protocol
// simulator replaces the identity-only device of this catalog). Call before make_device().
void register_device_kind(std::string kind, std::string modes_help, DeviceFactory factory);

Result<std::shared_ptr<SimDevice>> make_device(const DeviceDescription& description);

// Registers the family simulators that replace built-in kinds (tools/devsim/families.cpp: one
// line per family). Runs once, before the catalog's first use.
void register_family_kinds();

class Simulator;
// Adds the devices and faults of command-line arguments to `sim`: "--device DESCRIPTION" adds a
// device; "--fault NAME" after a --device gives that device the fault, before any --device it
// gives the simulator the fault. Fails on anything else, naming the argument.
Status add_from_arguments(Simulator& sim, const std::vector<std::string>& args);

// One line per kind: "KIND  MODES", for --help.
std::string catalog_help();

// Faults that the built-in DFU-family devices understand besides those of sim_device.h:
//   "model-query-pipe"  the model query (vendor request 0xA0, wIndex 0x0060) stalls
//   "short-answer"      the model and information queries answer fewer bytes than asked
inline constexpr std::string_view kFaultModelQueryPipe = "model-query-pipe";
inline constexpr std::string_view kFaultShortAnswer = "short-answer";

// A device with fixed ports and a fixed USB identity, answering the DFU-family loader's model
// and information queries when `dfu_model` is set. The built-in kinds are made of it; family
// simulators may derive from it to keep its identity and faults and add their protocol.
class IdentityDevice : public SimDevice {
 public:
  struct Config {
    std::vector<std::optional<std::string>> inputs;
    std::vector<std::optional<std::string>> outputs;
    std::optional<SimUsbIdentity> usb;
    std::optional<std::uint16_t> dfu_model;  // answers the model query with this number
    std::vector<std::uint8_t> dfu_info;      // the 80-byte information answer (empty: stall)
  };
  explicit IdentityDevice(Config config) : config_(std::move(config)) {}

  std::vector<std::optional<std::string>> midi_inputs() const override { return config_.inputs; }
  std::vector<std::optional<std::string>> midi_outputs() const override { return config_.outputs; }
  std::optional<SimUsbIdentity> usb_identity() const override { return config_.usb; }
  Result<std::vector<std::uint8_t>> on_control_in(const UsbSetup& setup) override;

  // Lets a test change what the device shows (for example its product string) while it runs.
  Config& config() { return config_; }

 private:
  Config config_;
};

// The identity (ports, USB descriptors, loader answers) a built-in kind has for `description`, for a
// family simulator that keeps it and adds the protocol:
//
//   class SimPirodaxe : public IdentityDevice {
//    public:
//     explicit SimPirodaxe(IdentityDevice::Config c) : IdentityDevice(std::move(c)) {}
//     void on_midi(std::size_t port, std::span<const std::uint8_t> m) override { ... emit_midi(...); }
//   };
//   register_device_kind("pirodaxe", "runtime (default), other, bluetooth, dfu",
//       [](const DeviceDescription& s) -> Result<std::shared_ptr<SimDevice>> {
//         OSK_TRY(auto config, builtin_identity(s));
//         auto d = std::make_shared<SimPirodaxe>(std::move(config));
//         for (const auto& f : s.faults) d->add_fault(f);
//         return std::shared_ptr<SimDevice>(d);
//       });
Result<IdentityDevice::Config> builtin_identity(const DeviceDescription& description);

// A number option of `description`, decimal or hexadecimal after "0x": `fallback` when the key
// is absent, an error naming KEY=VALUE when the value is no number or above `max`.
Result<std::uint64_t> description_number(const DeviceDescription& description, const std::string& key,
                                         std::uint64_t max, std::uint64_t fallback);

// A device of a kind whose boot loader shows no MIDI ports: in such a mode what `make_loader`
// builds on the identity (without it, the built-in identity alone), in every other mode what
// `make_ported` builds on it (the protocol behind the ports). Either way the device gets the
// description's faults.
using PortedDeviceFactory = std::function<Result<std::shared_ptr<SimDevice>>(IdentityDevice::Config)>;
Result<std::shared_ptr<SimDevice>> make_ported_device(const DeviceDescription& description,
                                                      const PortedDeviceFactory& make_ported,
                                                      const PortedDeviceFactory& make_loader = {});

}  // namespace oskelo::devsim
