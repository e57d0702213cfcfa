// Firmware files and updates, and the theme upload.
#include <optional>
#include <string>

#include "discovery/matchers.h"
#include "boundary/rows.h"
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

}  // namespace

ReplyText update_dfu_family_firmware(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  const UsbTarget target = read_usb_target(args);
  (void)path, (void)target;
  return not_served();  // run_dfu_family_update_op13 on a runtime made for the call
}

ReplyText read_firmware_file_info(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  (void)path;
  return not_served();  // read_firmware_file_info
}

ReplyText update_firmware_over_dfu(const OpArgs& args) {
  OSK_ARG(const std::string path, arg_string(args, "p"));
  const UsbTarget target = read_usb_target(args);
  (void)path, (void)target;
  // "k" is looked at only once the update's runtime exists.
  if (names_hub_kind(args)) return not_served();  // pirodaxe_dfu_update
  return not_served();                            // run_dfu_family_update_op17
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
