// The DFU-family models on USB: their runtime-mode and DFU-mode identities, the selection of one
// device for an update (with the caller's bus and address as a preference), the DFU interface
// and its bulk endpoints, and the DFU-mode loader's version record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "dfu_family/version_records.h"
#include "platform/usb.h"

namespace oskelo::dfu_family {

// Interface protocols of the DFU class (0xFE, subclass 0x01).
inline constexpr std::uint8_t kDfuRuntimeProtocol = 0x01;
inline constexpr std::uint8_t kDfuModeProtocol = 0x02;

// The state of one firmware update on USB, handed to every step.
struct DfuFamilyUsbContext {
  std::optional<std::string> firmware_version;  // of the image being written, once it is read
  std::shared_ptr<platform::UsbDevice> device;  // the device the last successful search chose
  bool has_bulk_in = false;
  std::uint8_t bulk_in_endpoint = 0;
  bool has_bulk_out = false;
  std::uint8_t bulk_out_endpoint = 0;
  std::optional<std::uint8_t> bus_filter;      // the caller's preferred bus ...
  std::optional<std::uint8_t> address_filter;  // ... and device address
  std::uint16_t fdu1_block_size = 2048;
  std::uint8_t dfu_interface = 0;
};

// Selects a runtime-mode device. Devices whose identity is wanted but whose bus or address
// differs from the filters are kept back: the first of them is taken when no device matches
// the filters. A descriptor that cannot be read ends the search with its USB error; no device
// at all is "e".
Status find_dfu_family_runtime_device(DfuFamilyUsbContext& context);

// Selects a DFU-mode device as above (skipping devices whose descriptor cannot be read),
// records its DFU interface and bulk endpoints, and checks that it opens. Waits 100 ms first,
// for a device that has just re-enumerated to settle.
Status find_dfu_family_dfu_device(DfuFamilyUsbContext& context);

// Opens and closes `device`, trying again every 250 ms while it is not found yet (40 tries).
Status check_dfu_device_opens(platform::UsbDevice& device);

// The version record of the first DFU-mode device that answers the loader's version request;
// none when none answers (a stall or a vanished device ends the search with none).
Result<std::optional<DfuVersionInfo>> query_dfu_family_dfu_info();

}  // namespace oskelo::dfu_family
