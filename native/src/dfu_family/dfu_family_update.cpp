// The DFU-family firmware update.
#include "dfu_family/dfu_family_update.h"

#include <chrono>
#include <vector>

#include "dfu_family/dfu_family_transfer.h"
#include "dfu_family/dfu_family_usb.h"
#include "dfu_family/firmware_files.h"
#include "dfu_family/firmware_image.h"
#include "dfu_family/intel_hex.h"
#include "dfu_family/presence.h"
#include "platform/clock.h"

namespace oskelo::dfu_family {

using namespace std::chrono_literals;

namespace {

void sleep(platform::Clock::duration d) { platform::clock().sleep_for(d); }

// Ends with a DFU-mode device selected in the context.
Status connect(DfuFamilyUsbContext& c, const FirmwareProgressSink& progress) {
  progress(update_event(UpdateStep::kCheckingDfu, c));
  if (find_dfu_family_dfu_device(c)) return {};
  // A loader that is there but not ready to open yet gets a few seconds.
  if (const auto present = open_dfu_family_dfu_device(); present && *present) {
    if (await_dfu_family_dfu_device(c, 500ms, 20)) return {};
  }

  progress(update_event(UpdateStep::kConnectingRuntime, c));
  if (Status runtime = find_dfu_family_runtime_device(c); !runtime) {
    // A device may answer over MIDI without a runtime identity this library knows.
    if (!probe_dfu_family_midi()) return runtime;
  }
  progress(update_event(UpdateStep::kSwitching, c));
  OSK_TRY_STATUS(switch_dfu_family_to_dfu_mode());
  c.device.reset();

  progress(update_event(UpdateStep::kWaitingDfu, c));
  sleep(6s);  // the device restarts into its loader
  return await_dfu_family_dfu_device(c, 1s, 20);
}

// The bytes to write: a signed file whole, as stored (the loader checks its signature too), or
// the flat image of an Intel HEX file.
Result<std::vector<std::uint8_t>> read_image(const std::string& path, DfuFamilyUsbContext& c) {
  c.firmware_version.reset();
  const auto extension = firmware_file_extension(path);
  if (is_signed_image_extension(extension)) {
    OSK_TRY(SignedFirmwareImage image, read_signed_firmware(path));
    c.firmware_version = image.version;
    return std::move(image.bytes);
  }
  if (is_intel_hex_extension(extension)) {
    OSK_TRY(HexImage image, parse_intel_hex(path));
    return std::move(image.bytes);
  }
  return err_e();
}

Status transfer(DfuFamilyUsbContext& c, const std::vector<std::uint8_t>& image, const FirmwareProgressSink& progress) {
  if (c.has_bulk_in && c.has_bulk_out) {
    if (fdu1_transfer(c, image, progress)) return {};
    // The class requests start over on the same loader.
    OSK_TRY_STATUS(find_dfu_family_dfu_device(c));
  }
  return dfu_class_transfer(c, image, progress);
}

}  // namespace

Result<FirmwareUpdateOutcome> dfu_family_update(const std::string& path, std::optional<std::uint8_t> bus,
                                                std::optional<std::uint8_t> address,
                                                const FirmwareProgressSink& progress) {
  // A missing or unusable signing key is a setting to fix, not a reason to restart a device.
  if (is_signed_image_extension(firmware_file_extension(path))) OSK_TRY_STATUS(firmware_verifying_key());

  DfuFamilyUsbContext c;
  c.bus_filter = bus;
  c.address_filter = address;
  OSK_TRY_STATUS(connect(c, progress));
  OSK_TRY(const std::vector<std::uint8_t> image, read_image(path, c));
  OSK_TRY_STATUS(transfer(c, image, progress));

  progress(update_event(UpdateStep::kRebooting, c));
  sleep(3s);
  progress(update_event(UpdateStep::kDone, c));
  return FirmwareUpdateOutcome{std::string(kFirmwareUpdateCompleted), c.firmware_version};
}

}  // namespace oskelo::dfu_family
