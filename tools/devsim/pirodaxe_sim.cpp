// The simulated Pirodaxe's ports and USB identity around its hub protocol.
#include "devsim/pirodaxe_sim.h"

#include "devsim/pirodaxe_loader_sim.h"

#include "oskelo_device_table.h"

namespace oskelo::devsim {

// Puts the hub protocol of device_ behind MIDI ports and a USB identity. Host messages on port 0
// go into device_, and its replies come back through the callback, which emits them on port 0.
// While device_ is not present, the ports and the USB identity disappear together. The factory
// builds either this device or the boot loader.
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
  // The hub protocol lives on port 0 alone; messages to other ports are dropped.
  if (port == 0) device_.on_host_message(message);
}

Result<std::shared_ptr<SimDevice>> make_pirodaxe_sim(const DeviceDescription& description) {
  // This lambda holds `description` by reference, so it must run before make_pirodaxe_sim returns.
  return make_ported_device(description, [&](IdentityDevice::Config config) -> Result<std::shared_ptr<SimDevice>> {
    auto sim = std::make_shared<PirodaxeSim>(std::move(config));
    // The faults are independent and can be combined. A name that matches none of them is passed
    // over here.
    for (const std::string& f : description.faults) {
      if (f == kFaultHubMute) sim->device().set_mute(true);
      if (f == kFaultHubRealtimeBytes) sim->device().interleave_realtime(true);
      if (f == kFaultHubSplitDeliveries) sim->device().split_deliveries(5);
    }
    return std::shared_ptr<SimDevice>(std::move(sim));
  }, [](IdentityDevice::Config config) -> Result<std::shared_ptr<SimDevice>> {
    // The boot loader takes a firmware update.
    return std::shared_ptr<SimDevice>(std::make_shared<PirodaxeLoaderSim>(std::move(config), true));
  });
}

void register_pirodaxe_sim() {
  register_device_kind(std::string(device_kind_key(kKindPirodaxe)),
                       "runtime (default), other, bluetooth, dfu; faults hub-mute, hub-realtime-bytes, "
                       "hub-split-deliveries",
                       make_pirodaxe_sim);
}

}  // namespace oskelo::devsim
