// The USB DFU 1.1 class requests a host sends to a device in DFU mode, one small function per
// request over the USB seam, with the device states and status codes named for messages.
//
// Every request goes to the DFU interface (wIndex). Failures of the seam come back with the USB
// library's kind in Error::code and its display text (usb_error_display_text) as the message, so
// a caller can both show them and tell a device that left (NO_DEVICE, PIPE) from a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "platform/usb.h"

namespace oskelo::usb_dfu {

// bRequest codes of the DFU class.
enum class DfuRequest : std::uint8_t {
  kDetach = 0,
  kDnload = 1,
  kUpload = 2,
  kGetStatus = 3,
  kClrStatus = 4,
  kGetState = 5,
  kAbort = 6,
};

// bmRequestType of class requests to an interface, host to device and device to host.
inline constexpr std::uint8_t kClassInterfaceOut = 0x21;
inline constexpr std::uint8_t kClassInterfaceIn = 0xA1;

// bState of the status answer and the GETSTATE answer. A device may report numbers above
// dfuERROR; they read as dfuERROR, the state a host must clear before anything else.
enum class DfuState : std::uint8_t {
  kAppIdle = 0,
  kAppDetach = 1,
  kDfuIdle = 2,
  kDnloadSync = 3,
  kDnBusy = 4,
  kDnloadIdle = 5,
  kManifestSync = 6,
  kManifest = 7,
  kManifestWaitReset = 8,
  kUploadIdle = 9,
  kError = 10,
};

// bStatus of the status answer. Numbers above errSTALLEDPKT read as errUNKNOWN.
enum class DfuStatusCode : std::uint8_t {
  kOk = 0,
  kErrTarget = 1,
  kErrFile = 2,
  kErrWrite = 3,
  kErrErase = 4,
  kErrCheckErased = 5,
  kErrProg = 6,
  kErrVerify = 7,
  kErrAddress = 8,
  kErrNotDone = 9,
  kErrFirmware = 10,
  kErrVendor = 11,
  kErrUsbReset = 12,
  kErrPowerOnReset = 13,
  kErrUnknown = 14,
  kErrStalledPacket = 15,
};

DfuState dfu_state_from_byte(std::uint8_t raw);
DfuStatusCode dfu_status_from_byte(std::uint8_t raw);

// "appIDLE", "dfuDNBUSY", ... as the DFU 1.1 document spells them.
std::string_view dfu_state_name(DfuState state);
// "OK", "errTARGET", ...
std::string_view dfu_status_name(DfuStatusCode status);

// The six bytes of a GETSTATUS answer. A default record is pessimistic (an unknown error in
// dfuERROR, no poll time-out), so a record that was never filled from an answer never looks
// like a device that is ready.
struct DfuStatusRecord {
  DfuStatusCode status = DfuStatusCode::kErrUnknown;
  std::uint32_t poll_timeout_ms = 0;  // bwPollTimeout: 24 bits, little-endian
  DfuState state = DfuState::kError;
  std::uint8_t string_index = 0;      // iString
};

inline constexpr std::size_t kDfuStatusLength = 6;

// Decodes a GETSTATUS answer; anything but exactly six bytes is "e".
Result<DfuStatusRecord> decode_dfu_status(std::span<const std::uint8_t> answer);

// A seam error as the DFU layer reports it: the kind's display text, the USB kind kept in
// Error::code (with the ErrorKind it amounts to) and the seam's own error as the cause.
Error usb_display_error(Error seam_error);

// Where the requests go: an open device and the number of its DFU interface.
struct DfuTarget {
  platform::UsbDeviceHandle& handle;
  std::uint8_t interface_number = 0;
};

// DFU_DNLOAD: one block of firmware (or a loader command) numbered `block`; an empty block
// ends the download. A device that takes fewer bytes than the block is "e".
Status dfu_dnload(DfuTarget target, std::uint16_t block, std::span<const std::uint8_t> data,
                  platform::UsbTimeout timeout);
// DFU_GETSTATUS: the device's status, state and the time it asks the host to wait.
Result<DfuStatusRecord> dfu_get_status(DfuTarget target, platform::UsbTimeout timeout);
// DFU_CLRSTATUS: leaves dfuERROR for dfuIDLE.
Status dfu_clear_status(DfuTarget target, platform::UsbTimeout timeout);
// DFU_GETSTATE: the state alone, without the status side effects of GETSTATUS.
Result<DfuState> dfu_get_state(DfuTarget target, platform::UsbTimeout timeout);
// DFU_ABORT: back to dfuIDLE from a download or upload in progress.
Status dfu_abort(DfuTarget target, platform::UsbTimeout timeout);
// DFU_DETACH: asks a device in runtime mode to enter DFU mode within `detach_timeout_ms`.
Status dfu_detach(DfuTarget target, std::uint16_t detach_timeout_ms, platform::UsbTimeout timeout);

}  // namespace oskelo::usb_dfu
