// The Pirodaxe's firmware update faces: the boot loader in USB DFU mode, and a runtime face that
// takes the MIDI detach message and re-enumerates as the loader.
//
// The loader speaks DFU 1.1 with the commands of a loader that takes addresses: a DNLOAD of
// block 0 carries a command (0x41 and a 32-bit address: erase the 64 KiB sector there; 0x21 and
// an address: set the address pointer), a DNLOAD of block n >= 2 writes 4096-byte blocks from the
// pointer on. A write over bytes that were not erased fails with errPROG. Two vendor requests
// tell the loader the file's size (0xF0, host to device, 4 bytes) and report its own progress
// (0xF1, 18 bytes: phase, four counters, status).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "devsim/dfu_machine.h"
#include "devsim/reenumerating_device.h"

namespace oskelo::devsim {

// Faults of the Pirodaxe's faces (besides the DFU faults of dfu_machine.h):
//   "no-vendor-progress"       the size and progress requests stall
//   "reset-on-final-download"  the loader resets during the final, empty DNLOAD (it fails with
//                              NO_DEVICE and the loader leaves the bus)
// and "never-reenumerates" of reenumerating_device.h for the runtime face.
inline constexpr std::string_view kFaultNoVendorProgress = "no-vendor-progress";
inline constexpr std::string_view kFaultResetOnFinalDownload = "reset-on-final-download";

class PirodaxeLoaderSim final : public ReenumeratingDevice {
 public:
  static constexpr std::size_t kSectorSize = 64 * 1024;
  static constexpr std::size_t kTransferSize = 4096;

  // A flash of `flash_size` bytes holding an old image (no byte of it erased).
  explicit PirodaxeLoaderSim(Config config, bool attached = true, std::size_t flash_size = 1024 * 1024);

  std::vector<std::uint8_t> flash() const;
  // Sectors erased, bytes written and the size the host announced (none before it does).
  std::size_t erased_sectors() const;
  std::size_t written_bytes() const;
  std::optional<std::uint32_t> announced_size() const;
  DfuMachine& dfu() { return dfu_; }

  Result<std::vector<std::uint8_t>> on_control_in(const UsbSetup& setup) override;
  Result<std::size_t> on_control_out(const UsbSetup& setup, std::span<const std::uint8_t> data) override;
  void on_usb_close() override;

 private:
  DfuMachine::Status take_block(std::uint16_t block, std::span<const std::uint8_t> data);
  void restart_now();

  DfuMachine dfu_;
  std::vector<std::uint8_t> flash_;
  std::uint32_t pointer_ = 0;
  std::uint8_t phase_ = 0;  // what the progress request reports
  std::size_t erased_sectors_ = 0;
  std::size_t written_ = 0;
  std::optional<std::uint32_t> announced_;
  bool restart_pending_ = false;
};

// The Pirodaxe while its firmware runs, as far as an update sees it: its MIDI ports and its
// runtime USB identity. The detach message takes it off the bus and attaches `loader`.
class PirodaxeRuntimeFace final : public ReenumeratingDevice {
 public:
  PirodaxeRuntimeFace(Config config, std::shared_ptr<PirodaxeLoaderSim> loader);

  // Detach messages received.
  std::size_t detaches() const;

  void on_midi(std::size_t port, std::span<const std::uint8_t> message) override;

 private:
  std::shared_ptr<PirodaxeLoaderSim> loader_;
  std::size_t detaches_ = 0;
};

// A Pirodaxe loader with the catalog's DFU-mode identity of the described kind.
Result<std::shared_ptr<PirodaxeLoaderSim>> make_pirodaxe_loader_sim(const DeviceDescription& described, bool attached);

}  // namespace oskelo::devsim
