// USB DFU 1.1 class requests over the USB seam.
#include "usb_dfu/dfu_requests.h"

#include <array>
#include <string>
#include <utility>

namespace oskelo::usb_dfu {

using platform::UsbErrorKind;
using platform::UsbTimeout;

namespace {

// Indexed by the state and status numbers.
constexpr std::array<std::string_view, 11> kStateNames{
    "appIDLE",        "appDETACH",        "dfuIDLE",     "dfuDNLOAD-SYNC",
    "dfuDNBUSY",      "dfuDNLOAD-IDLE",   "dfuMANIFEST-SYNC", "dfuMANIFEST",
    "dfuMANIFEST-WAIT-RESET", "dfuUPLOAD-IDLE", "dfuERROR",
};
constexpr std::array<std::string_view, 16> kStatusNames{
    "OK",       "errTARGET", "errFILE",    "errWRITE",    "errERASE",    "errCHECK_ERASED",
    "errPROG",  "errVERIFY", "errADDRESS", "errNOTDONE",  "errFIRMWARE", "errVENDOR",
    "errUSBR",  "errPOR",    "errUNKNOWN", "errSTALLEDPKT",
};

constexpr std::uint8_t request_code(DfuRequest r) { return static_cast<std::uint8_t>(r); }

// A class request without a data stage, host to device.
Status class_out_no_data(DfuTarget t, DfuRequest request, std::uint16_t value, UsbTimeout timeout) {
  auto taken = t.handle.control_out(kClassInterfaceOut, request_code(request),
                                    value, t.interface_number, {}, timeout);
  if (!taken) return usb_display_error(std::move(taken).error());
  return {};
}

}  // namespace

DfuState dfu_state_from_byte(std::uint8_t raw) {
  return raw >= static_cast<std::uint8_t>(DfuState::kError) ? DfuState::kError
                                                            : static_cast<DfuState>(raw);
}

DfuStatusCode dfu_status_from_byte(std::uint8_t raw) {
  return raw >= kStatusNames.size() ? DfuStatusCode::kErrUnknown : static_cast<DfuStatusCode>(raw);
}

std::string_view dfu_state_name(DfuState state) {
  return kStateNames[static_cast<std::size_t>(dfu_state_from_byte(static_cast<std::uint8_t>(state)))];
}

std::string_view dfu_status_name(DfuStatusCode status) {
  return kStatusNames[static_cast<std::size_t>(dfu_status_from_byte(static_cast<std::uint8_t>(status)))];
}

Result<DfuStatusRecord> decode_dfu_status(std::span<const std::uint8_t> answer) {
  DfuStatusRecord record;  // pessimistic until the whole answer is there
  if (answer.size() != kDfuStatusLength) return err_e(ErrorKind::bad_reply);
  record.status = dfu_status_from_byte(answer[0]);
  record.poll_timeout_ms = static_cast<std::uint32_t>(answer[1]) |
                           (static_cast<std::uint32_t>(answer[2]) << 8) |
                           (static_cast<std::uint32_t>(answer[3]) << 16);
  record.state = dfu_state_from_byte(answer[4]);
  record.string_index = answer[5];
  return record;
}

namespace {

// What a USB failure amounts to for the rules that decide by kind.
ErrorKind error_kind_of(UsbErrorKind kind) {
  switch (kind) {
    case UsbErrorKind::kIo:
    case UsbErrorKind::kNoDevice:
    case UsbErrorKind::kPipe:
      return ErrorKind::transport_lost;
    case UsbErrorKind::kNotFound:
      return ErrorKind::not_connected;
    case UsbErrorKind::kTimeout:
      return ErrorKind::timeout;
    case UsbErrorKind::kBusy:
      return ErrorKind::busy;
    default:
      return ErrorKind::other;
  }
}

}  // namespace

Error usb_display_error(Error seam_error) {
  const UsbErrorKind kind = platform::usb_error_kind(seam_error);
  Error out = Error::wrap(std::string(platform::usb_error_display_text(kind)), std::move(seam_error));
  out.code = static_cast<int>(kind);
  out.kind = error_kind_of(kind);
  return out;
}

Status dfu_dnload(DfuTarget t, std::uint16_t block, std::span<const std::uint8_t> data,
                  UsbTimeout timeout) {
  // bmRequestType 0x21, bRequest DFU_DNLOAD (1), wValue block number, wIndex interface,
  // wLength the block's length; a zero wLength tells the device the download is complete.
  auto taken = t.handle.control_out(kClassInterfaceOut, request_code(DfuRequest::kDnload), block,
                                    t.interface_number, data, timeout);
  if (!taken) return usb_display_error(std::move(taken).error());
  if (*taken < data.size()) return err_e(ErrorKind::bad_reply);
  return {};
}

Result<DfuStatusRecord> dfu_get_status(DfuTarget t, UsbTimeout timeout) {
  // bmRequestType 0xA1, bRequest DFU_GETSTATUS (3), wValue 0, wIndex interface, wLength 6.
  auto answer = t.handle.control_in(kClassInterfaceIn, request_code(DfuRequest::kGetStatus), 0,
                                    t.interface_number, static_cast<std::uint16_t>(kDfuStatusLength), timeout);
  if (!answer) return usb_display_error(std::move(answer).error());
  return decode_dfu_status(*answer);
}

Status dfu_clear_status(DfuTarget t, UsbTimeout timeout) {
  // bmRequestType 0x21, bRequest DFU_CLRSTATUS (4), wValue 0, wIndex interface, wLength 0.
  return class_out_no_data(t, DfuRequest::kClrStatus, 0, timeout);
}

Result<DfuState> dfu_get_state(DfuTarget t, UsbTimeout timeout) {
  // bmRequestType 0xA1, bRequest DFU_GETSTATE (5), wValue 0, wIndex interface, wLength 1.
  auto answer = t.handle.control_in(kClassInterfaceIn, request_code(DfuRequest::kGetState), 0,
                                    t.interface_number, 1, timeout);
  if (!answer) return usb_display_error(std::move(answer).error());
  if (answer->size() != 1) return err_e(ErrorKind::bad_reply);
  return dfu_state_from_byte((*answer)[0]);
}

Status dfu_abort(DfuTarget t, UsbTimeout timeout) {
  // bmRequestType 0x21, bRequest DFU_ABORT (6), wValue 0, wIndex interface, wLength 0.
  return class_out_no_data(t, DfuRequest::kAbort, 0, timeout);
}

Status dfu_detach(DfuTarget t, std::uint16_t detach_timeout_ms, UsbTimeout timeout) {
  // bmRequestType 0x21, bRequest DFU_DETACH (0), wValue wTimeout in ms, wIndex interface,
  // wLength 0.
  return class_out_no_data(t, DfuRequest::kDetach, detach_timeout_ms, timeout);
}

}  // namespace oskelo::usb_dfu
