// The Pirodaxe's firmware update over USB DFU: a MIDI detach sends the running device to its
// boot loader, which is then erased, given the start address and written in 4096-byte blocks
// with DFU 1.1 downloads, and reports its own progress through two vendor requests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "dfu_family/firmware_progress.h"
#include "dfu_family/version_records.h"
#include "platform/usb.h"
#include "usb_dfu/dfu_requests.h"
#include "usb_dfu/dfu_steps.h"

namespace oskelo::pirodaxe {

// A Pirodaxe in DFU mode and the number of its DFU interface.
struct PirodaxeDfuDevice {
  std::shared_ptr<platform::UsbDevice> device;
  std::uint8_t interface_number = 0;
};

// The DFU-mode device on the preferred bus and address (each only when given), else the first
// one; "e" when there is none, the USB error when a device descriptor cannot be read.
Result<PirodaxeDfuDevice> find_pirodaxe_dfu_device(std::optional<std::uint8_t> bus,
                                                   std::optional<std::uint8_t> address);

// Sends the detach message to the hub's MIDI output ports (or, when none is named so, to the
// ports of another hub-family model, or else to every port). "e" without a running device on
// USB or when no port took the message.
Status send_pirodaxe_dfu_detach();

// A failure that means the device has left the bus (it restarts into its new firmware).
bool is_device_gone_error(const Error& error);

// The loader's own account of its progress (vendor request 0xF1).
struct VendorProgress {
  std::uint8_t phase = 0;  // 1 erasing, 2 downloading, 3 manifesting, 4 completing, 5 error
  std::uint32_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;  // done and total of two stages
  std::uint8_t status = 0;
};
inline constexpr std::size_t kVendorProgressLength = 18;
// Exactly 18 bytes, else "e".
Result<VendorProgress> decode_vendor_progress(std::span<const std::uint8_t> answer);
dfu_family::FirmwareProgressEvent vendor_progress_event(const VendorProgress& progress);

// The update's rules. Making the loader idle: dfuIDLE is ready, a transfer in progress is
// aborted, an error cleared, every other state waited for.
usb_dfu::DfuStep pirodaxe_idle_step(usb_dfu::DfuState state);
// Waiting for a block or command to be taken: dfuDNLOAD-IDLE is done; a status code or dfuERROR
// fails.
usb_dfu::DfuStep pirodaxe_busy_step(const usb_dfu::DfuStatusRecord& status);
// Waiting for the end of manifestation: dfuIDLE or dfuMANIFEST-WAIT-RESET is done.
usb_dfu::DfuStep pirodaxe_final_step(const usb_dfu::DfuStatusRecord& status);

// Operation 17 for a hub kind: writes the file at `path` (".fmu" or ".oum"; the device checks
// its signature) into the Pirodaxe, detaching it first when it is not in DFU mode yet.
Result<FirmwareUpdateOutcome> pirodaxe_dfu_update(const std::string& path, std::optional<std::uint8_t> bus,
                                                  std::optional<std::uint8_t> address,
                                                  const dfu_family::FirmwareProgressSink& progress);

}  // namespace oskelo::pirodaxe
