// Finding and checking DFU-family devices on USB.
#include "dfu_family/dfu_family_usb.h"

#include <chrono>
#include <utility>

#include "dfu_family/presence.h"
#include "discovery/matchers.h"
#include "platform/clock.h"
#include "usb_dfu/dfu_requests.h"

namespace oskelo::dfu_family {

using platform::UsbErrorKind;
using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kDfuClass = 0xFE;
constexpr std::uint8_t kDfuSubclass = 0x01;
constexpr std::uint8_t kBulkTransfer = 0x02;

enum class Form { kRuntime, kDfu };

bool is_wanted(Form form, const platform::UsbDeviceDescriptor& d) {
  return form == Form::kRuntime ? is_dfu_family_runtime_ids(d.vendor_id, d.product_id)
                                : is_dfu_family_dfu_ids(d.vendor_id, d.product_id);
}

// The DFU interface of the wanted form in the device's active configuration, if it has one.
std::optional<platform::UsbAltSetting> dfu_interface_of(platform::UsbDevice& device, Form form) {
  const auto config = device.active_configuration();
  if (!config) return std::nullopt;
  const platform::UsbAltSetting* alt = platform::find_alt_setting(
      *config, kDfuClass, kDfuSubclass, form == Form::kRuntime ? kDfuRuntimeProtocol : kDfuModeProtocol);
  if (alt == nullptr) return std::nullopt;
  return *alt;
}

// Makes `device` the context's device; a DFU-mode device must also open.
Status take(DfuFamilyUsbContext& c, std::shared_ptr<platform::UsbDevice> device,
            const platform::UsbAltSetting& alt, Form form) {
  if (form == Form::kDfu) {
    c.dfu_interface = alt.interface_number;
    for (const platform::UsbEndpoint& ep : alt.endpoints) {
      if ((ep.attributes & 0x03) != kBulkTransfer) continue;
      if ((ep.address & 0x80) != 0) {
        c.has_bulk_in = true;
        c.bulk_in_endpoint = ep.address;
      } else {
        c.has_bulk_out = true;
        c.bulk_out_endpoint = ep.address;
      }
    }
    OSK_TRY_STATUS(check_dfu_device_opens(*device));
  }
  c.device = std::move(device);
  return {};
}

Status find_device(DfuFamilyUsbContext& c, Form form) {
  auto listed = platform::usb().list_devices();
  if (!listed) return usb_dfu::usb_display_error(std::move(listed).error());
  if (form == Form::kDfu) c.has_bulk_in = c.has_bulk_out = false;

  std::shared_ptr<platform::UsbDevice> fallback;
  for (const auto& device : *listed) {
    auto descriptor = device->device_descriptor();
    if (!descriptor) {
      if (form == Form::kRuntime) return usb_dfu::usb_display_error(std::move(descriptor).error());
      continue;
    }
    if (!is_wanted(form, *descriptor)) continue;
    if ((c.bus_filter && device->bus_number() != *c.bus_filter) ||
        (c.address_filter && device->device_address() != *c.address_filter)) {
      if (!fallback) fallback = device;
      continue;
    }
    if (const auto alt = dfu_interface_of(*device, form)) return take(c, device, *alt, form);
  }
  if (fallback) {
    if (const auto alt = dfu_interface_of(*fallback, form)) return take(c, fallback, *alt, form);
  }
  return err_e(ErrorKind::not_connected);
}

}  // namespace

Status find_dfu_family_runtime_device(DfuFamilyUsbContext& context) {
  return find_device(context, Form::kRuntime);
}

Status find_dfu_family_dfu_device(DfuFamilyUsbContext& context) {
  platform::clock().sleep_for(100ms);
  return find_device(context, Form::kDfu);
}

Status check_dfu_device_opens(platform::UsbDevice& device) {
  constexpr int kAttempts = 40;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto handle = device.open();
    if (handle) return {};  // the handle closes as it goes out of scope
    if (platform::usb_error_kind(handle.error()) != UsbErrorKind::kNotFound) return err_e();
    // A device that has just appeared may not be ready to open yet.
    platform::clock().sleep_for(250ms);
  }
  return err_e(ErrorKind::not_connected);
}

Result<std::optional<DfuVersionInfo>> query_dfu_family_dfu_info() {
  // bmRequestType 0xC0 (vendor, device to host), bRequest 0xA0, wValue 0, wIndex 0x0062,
  // wLength 80: the loader's version record.
  constexpr std::uint8_t kVendorIn = 0xC0;
  constexpr std::uint8_t kLoaderRequest = 0xA0;
  constexpr std::uint16_t kVersionIndex = 0x0062;

  auto listed = platform::usb().list_devices();
  if (!listed) return usb_dfu::usb_display_error(std::move(listed).error());
  for (const auto& device : *listed) {
    if (!is_dfu_family_dfu_device(*device)) continue;
    auto handle = device->open();
    if (!handle) {
      const UsbErrorKind kind = platform::usb_error_kind(handle.error());
      if (kind == UsbErrorKind::kNotFound || kind == UsbErrorKind::kAccess) continue;
      return err_e();
    }
    auto answer = (*handle)->control_in(kVendorIn, kLoaderRequest, 0, kVersionIndex,
                                        static_cast<std::uint16_t>(kDfuVersionAnswerSize), 1000ms);
    if (!answer) {
      const UsbErrorKind kind = platform::usb_error_kind(answer.error());
      if (kind == UsbErrorKind::kAccess) continue;
      if (kind == UsbErrorKind::kPipe || kind == UsbErrorKind::kNotFound) return std::optional<DfuVersionInfo>{};
      return err_e();
    }
    OSK_TRY(DfuVersionInfo info, parse_dfu_version_info(*answer));
    return std::optional<DfuVersionInfo>(std::move(info));
  }
  return std::optional<DfuVersionInfo>{};
}

}  // namespace oskelo::dfu_family
