// Short binary answers read from devices during updates: FDU1 replies on the bulk endpoint,
// DFU GETSTATUS answers and their names, and the KT730 loader's U-Boot and INQUIRY answers.
#include <cstdint>
#include <span>

#include "dfu_family/fdu1.h"
#include "kt730/uboot_commands.h"
#include "usb_dfu/dfu_requests.h"

using namespace oskelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> answer(data, size);
  if (auto reply = dfu_family::decode_fdu1_reply(answer)) {
    if (size < dfu_family::kFdu1ReplyLength || reply->command != data[4] || reply->status != data[5]) __builtin_trap();
  }
  if (auto status = usb_dfu::decode_dfu_status(answer)) {
    if (size != usb_dfu::kDfuStatusLength || status->poll_timeout_ms > 0xFFFFFF) __builtin_trap();
    if (usb_dfu::dfu_state_name(status->state).empty() || usb_dfu::dfu_status_name(status->status).empty()) {
      __builtin_trap();
    }
  }
  if (size > 0) {
    if (usb_dfu::dfu_state_name(usb_dfu::dfu_state_from_byte(data[0])).empty()) __builtin_trap();
    if (usb_dfu::dfu_status_name(usb_dfu::dfu_status_from_byte(data[0])).empty()) __builtin_trap();
  }
  (void)kt730::uboot_echoes(answer, 0xFC, 0x0A);
  (void)kt730::parse_uboot_id(answer);
  (void)kt730::parse_uboot_query(answer);
  if (auto names = kt730::parse_inquiry(answer)) {
    if (names->vendor.size() > 8 * 3 || names->product.size() > 16 * 3) __builtin_trap();
  }
  return 0;
}
