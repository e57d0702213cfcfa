// The simulated Pirodaxe as a devsim device: its MIDI ports and USB identity, with the hub
// protocol of PirodaxeDevice behind the ports. Registered as `--device pirodaxe`.
#pragma once

#include <memory>

#include "devsim/catalog.h"
#include "devsim/pirodaxe_device.h"

namespace oskelo::devsim {

// Command-line faults of the simulated Pirodaxe (after `--device pirodaxe`):
//   "hub-mute"              answers nothing (ports and USB identity stay)
//   "hub-realtime-bytes"    MIDI clock and active sensing between and inside its messages
//   "hub-split-deliveries"  every message reaches the host in pieces of 5 bytes
inline constexpr std::string_view kFaultHubMute = "hub-mute";
inline constexpr std::string_view kFaultHubRealtimeBytes = "hub-realtime-bytes";
inline constexpr std::string_view kFaultHubSplitDeliveries = "hub-split-deliveries";

class PirodaxeSim final : public IdentityDevice {
 public:
  explicit PirodaxeSim(Config config);

  // The device side for tests: state, faults and changes made on the device.
  PirodaxeDevice& device() { return device_; }

  std::vector<std::optional<std::string>> midi_inputs() const override;
  std::vector<std::optional<std::string>> midi_outputs() const override;
  std::optional<SimUsbIdentity> usb_identity() const override;
  void on_midi(std::size_t port, std::span<const std::uint8_t> message) override;

 private:
  PirodaxeDevice device_;
};

// A Pirodaxe with the catalog's identity for its mode: "runtime", "other" and "bluetooth" speak
// the hub protocol on their ports; "dfu" is the boot loader's USB identity alone.
Result<std::shared_ptr<SimDevice>> make_pirodaxe_sim(const DeviceDescription& description);

// Replaces the identity-only "pirodaxe" of the catalog with this simulator (families.cpp).
void register_pirodaxe_sim();

}  // namespace oskelo::devsim
