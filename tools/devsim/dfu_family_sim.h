// The simulated DFU-family devices as devsim devices: the catalog's ports and USB identity of
// each model with the SysEx side of DfuFamilyDevice behind the ports. One class serves the four
// models; `--device darnok`, `belsim`, `fantur` and `gormel` pick the identity.
#pragma once

#include <atomic>
#include <memory>

#include "devsim/catalog.h"
#include "devsim/dfu_family_device.h"
#include "devsim/dfu_family_loader_sim.h"
#include "devsim/reenumerating_device.h"

namespace oskelo::devsim {

// Command-line faults of the simulated DFU-family devices (after `--device darnok` etc.):
//   "link-mute"              answers nothing (ports and USB identity stay)
//   "link-split-deliveries"  every message reaches the host in pieces of 5 bytes
//   "link-repeat-replies"    every reply comes twice in one delivery
// and "midi-input-busy" of sim_device.h: the device's input port is open elsewhere.
inline constexpr std::string_view kFaultLinkMute = "link-mute";
inline constexpr std::string_view kFaultLinkSplitDeliveries = "link-split-deliveries";
inline constexpr std::string_view kFaultLinkRepeatReplies = "link-repeat-replies";

// The device while its firmware runs. On the bus or not (attach, detach): while detached it shows
// no MIDI ports and no USB identity. With a boot loader (`loader`, its companion), the switch
// command of the link takes it off the bus and attaches the loader, and the loader's restart
// after a complete image brings it back, running the new image's version.
class DfuFamilySim : public ReenumeratingDevice {
 public:
  DfuFamilySim(Config config, DfuFamilyDevice::Model model, std::shared_ptr<DfuFamilyLoaderSim> loader = nullptr);
  ~DfuFamilySim() override;

  // The device side: model, versions, slot stores, faults, what it received. Its enter-DFU
  // handler is where a test learns that the device leaves for its loader (a handler set there
  // replaces the loader's wiring).
  DfuFamilyDevice& device() { return device_; }
  // The boot loader it restarts into (none for a device made without one).
  const std::shared_ptr<DfuFamilyLoaderSim>& loader() const { return loader_; }

  std::vector<std::shared_ptr<SimDevice>> companions() const override;
  void on_midi(std::size_t port, std::span<const std::uint8_t> message) override;

 private:
  DfuFamilyDevice device_;
  std::shared_ptr<DfuFamilyLoaderSim> loader_;
};

// A DFU-family device with the catalog's identity for `wanted`: in runtime mode it speaks the
// SysEx link on its ports and has its boot loader as a companion; "dfu" is the boot loader
// alone, attached.
Result<std::shared_ptr<SimDevice>> make_dfu_family_sim(const DeviceDescription& wanted);

// Replaces the identity-only DFU-family kinds of the catalog with this simulator (families.cpp).
void register_dfu_family_sim();

}  // namespace oskelo::devsim
