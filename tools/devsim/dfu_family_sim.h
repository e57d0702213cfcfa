// The simulated DFU-family devices as devsim devices: the catalog's ports and USB identity of
// each model with the SysEx side of DfuFamilyDevice behind the ports. One class serves the four
// models; `--device darnok`, `belsim`, `fantur` and `gormel` pick the identity.
#pragma once

#include <atomic>
#include <memory>

#include "devsim/catalog.h"
#include "devsim/dfu_family_device.h"

namespace oskelo::devsim {

// Command-line faults of the simulated DFU-family devices (after `--device darnok` etc.):
//   "link-mute"              answers nothing (ports and USB identity stay)
//   "link-split-deliveries"  every message reaches the host in pieces of 5 bytes
//   "link-repeat-replies"    every reply comes twice in one delivery
// and "midi-input-busy" of sim_device.h: the device's input port is open elsewhere.
inline constexpr std::string_view kFaultLinkMute = "link-mute";
inline constexpr std::string_view kFaultLinkSplitDeliveries = "link-split-deliveries";
inline constexpr std::string_view kFaultLinkRepeatReplies = "link-repeat-replies";

class DfuFamilySim : public IdentityDevice {
 public:
  DfuFamilySim(Config config, DfuFamilyDevice::Model model);

  // The device side: model, versions, slot stores, faults, what it received. Its enter-DFU
  // handler is where a test or the DFU-mode face learns that the device leaves for its loader.
  DfuFamilyDevice& device() { return device_; }

  // On the bus or not: while detached the device shows no MIDI ports and no USB identity (the
  // runtime face is gone while the boot loader runs).
  void attach() { attached_.store(true); }
  void detach() { attached_.store(false); }
  bool attached() const { return attached_.load(); }

  std::vector<std::optional<std::string>> midi_inputs() const override;
  std::vector<std::optional<std::string>> midi_outputs() const override;
  std::optional<SimUsbIdentity> usb_identity() const override;
  void on_midi(std::size_t port, std::span<const std::uint8_t> message) override;

 private:
  DfuFamilyDevice device_;
  std::atomic<bool> attached_{true};
};

// A DFU-family device with the catalog's identity for `wanted`: in runtime mode it speaks the
// SysEx link on its ports; "dfu" is the boot loader's USB identity alone.
Result<std::shared_ptr<SimDevice>> make_dfu_family_sim(const DeviceDescription& wanted);

// Replaces the identity-only DFU-family kinds of the catalog with this simulator (families.cpp).
void register_dfu_family_sim();

}  // namespace oskelo::devsim
