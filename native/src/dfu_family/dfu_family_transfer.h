// Writing an image into a DFU-family device in DFU mode: the FDU1 transfer over the bulk
// endpoints and the DFU 1.1 class transfer over the control endpoint, and the steps both use
// to find and open the device.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "dfu_family/dfu_family_usb.h"
#include "dfu_family/firmware_progress.h"
#include "platform/clock.h"
#include "platform/usb.h"
#include "usb_dfu/dfu_requests.h"
#include "usb_dfu/dfu_steps.h"

namespace oskelo::dfu_family {

// The steps of an update that post an event, in the order they can occur.
enum class UpdateStep {
  kCheckingDfu,        // "Checking for existing DFU device"
  kConnectingRuntime,  // "Connecting to device in runtime mode"
  kSwitching,          // "Switching to DFU mode"
  kWaitingDfu,         // "Waiting for DFU mode"
  kPreparing,          // "Preparing firmware upgrade"
  kTransferring,       // "Transferring firmware to device"
  kFinalizing,         // "Finalizing firmware update"
  kRebooting,          // "Waiting for device to reboot"
  kDone,               // "Firmware update completed"
};

// The event of `step` with the context's firmware version; `done` counts only while
// transferring, `total` is the image length from preparing to finalizing.
FirmwareProgressEvent update_event(UpdateStep step, const DfuFamilyUsbContext& context,
                                   std::uint64_t done = 0, std::uint64_t total = 0);

// The class transfer's rules. Making the loader idle: a download or manifestation in progress
// is aborted, an error cleared, an upload waited for; runtime states and dfuIDLE are ready.
usb_dfu::DfuStep idle_step(usb_dfu::DfuState state);
// Polling the status until `done_state`: `busy_state` waits the device's poll time-out,
// dfuERROR fails, anything else (a failed read too) waits 100 ms. The status code is not looked
// at: the loader reports its failures through dfuERROR.
usb_dfu::DfuStep status_poll_step(const Result<usb_dfu::DfuStatusRecord>& status, usb_dfu::DfuState busy_state,
                                  usb_dfu::DfuState done_state);

// Searches for a DFU-mode device up to `tries` times, waiting `interval` after each miss.
Status await_dfu_family_dfu_device(DfuFamilyUsbContext& context, platform::Clock::duration interval,
                                   int tries);

// Opens the context's device. While it is not found it searches again every 500 ms (30 tries):
// a device that has just re-enumerated may have moved.
Result<std::unique_ptr<platform::UsbDeviceHandle>> open_dfu_family_dfu_handle(DfuFamilyUsbContext& context);

// The image in FDU1 packets of the context's block size. Every failure is "e".
Status fdu1_transfer(DfuFamilyUsbContext& context, std::span<const std::uint8_t> image,
                     const FirmwareProgressSink& progress);

// The image in 64-byte DFU_DNLOAD blocks with status polling, then manifestation. Failures are
// "e", or the USB error of a request whose failure the device reports.
Status dfu_class_transfer(DfuFamilyUsbContext& context, std::span<const std::uint8_t> image,
                          const FirmwareProgressSink& progress);

}  // namespace oskelo::dfu_family
