// Firmware files and updates, and the theme upload.
#include <optional>
#include <string>

#include "boundary/ports.h"
#include "boundary/rows.h"
#include "dfu_family/dfu_family_update.h"
#include "dfu_family/firmware_image.h"
#include "dfu_family/firmware_progress.h"
#include "dfu_family/version_records.h"
#include "discovery/matchers.h"
#include "pirodaxe/pirodaxe_dfu.h"
#include "pirodaxe/slot_ops.h"

namespace oskelo::rows {
namespace {

// The USB bus ("b") and device address ("a") that narrow an update to one device.
struct UsbTarget {
  std::optional<std::uint8_t> bus;
  std::optional<std::uint8_t> address;
};

UsbTarget read_usb_target(const OpArgs& args) {
  return UsbTarget{loose_bus_number(args, "b"), loose_bus_number(args, "a")};
}

// "k" is a text naming a kind that the hub serves.
bool names_hub_kind(const OpArgs& args) {
  const Json* k = arg_find(args, "k");
  return k != nullptr && k->is_string() && is_hub_device_kind(k->get_ref<const std::string&>());
}

// Firmware updates post their steps to the firmware progress port.
void post_firmware_progress(const dfu_family::FirmwareProgressEvent& event) {
  post_event(firmware_progress_port, dfu_family::to_json(event));
}

}  // namespace

ReplyText update_dfu_family_firmware(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  const UsbTarget target = read_usb_target(args);
  return write_update_outcome_reply(
      dfu_family::dfu_family_update(path, target.bus, target.address, post_firmware_progress));
}

ReplyText read_firmware_file_info(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  return write_firmware_file_info_reply(dfu_family::read_firmware_file_info(path));
}

ReplyText update_firmware_over_dfu(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  const UsbTarget target = read_usb_target(args);
  // "k" is looked at only once the update's runtime exists.
  if (names_hub_kind(args)) {
    return write_update_outcome_reply(
        pirodaxe::pirodaxe_dfu_update(path, target.bus, target.address, post_firmware_progress));
  }
  return write_update_outcome_reply(
      dfu_family::dfu_family_update(path, target.bus, target.address, post_firmware_progress));
}

ReplyText upload_theme(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  const Json* k = arg_find(args, "k");
  if (k != nullptr && k->is_string() && !is_hub_device_kind(k->get_ref<const std::string&>())) {
    return op_reply_error("E_4009");
  }
  return write_message_reply(pirodaxe::hub_upload_theme(path), "Theme update complete");
}

}  // namespace oskelo::rows
