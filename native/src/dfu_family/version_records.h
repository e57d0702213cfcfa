// Reply records of the version query, the firmware-file header check and the firmware update,
// the DFU loader's version answer, and the steps that fill the version query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "boundary/replies.h"
#include "base/result.h"

namespace oskelo {

// The firmware running on a DFU-family device, read over its SysEx link.
struct RuntimeVersionInfo {
  std::string version{};  // 1 to 32 bytes of UTF-8, as the device sent it
};

// The versions a DFU-family device's boot loader reports in DFU mode.
struct DfuVersionInfo {
  std::uint16_t product_id = 0;
  std::uint8_t flags = 0;
  std::uint32_t boot_fw_version = 0;
  std::optional<std::string> boot_version{};  // at most 32 bytes; none when the loader gives none
  std::uint32_t app_fw_version = 0;
  std::optional<std::string> app_version{};  // at most 32 bytes; none when the loader gives none
};

// Operation 42. Either part is none when the device is not reachable that way.
struct DeviceVersionInfo {
  std::optional<RuntimeVersionInfo> runtime{};
  std::optional<DfuVersionInfo> dfu{};
};

// Operation 14: what a signed firmware file's header says.
struct FirmwareFileInfo {
  std::optional<std::string> version{};  // image name; none when the header's name is empty
  std::uint32_t fw_version = 0;
  std::uint16_t product_id = 0;
};

inline constexpr std::string_view kFirmwareUpdateCompleted = "Firmware update completed";

// Operation 13.
struct FirmwareUpdateOutcome {
  std::string message{};
  std::optional<std::string> firmware_version{};
};

Json to_json(const RuntimeVersionInfo& info);
Json to_json(const DfuVersionInfo& info);
Json to_json(const DeviceVersionInfo& info);
Json to_json(const FirmwareFileInfo& info);
Json to_json(const FirmwareUpdateOutcome& outcome);

// Operation 42 always succeeds once its record is filled; its two failures come from
// `query_version_info` and go out as the failure envelope through the Result overload.
ReplyText write_version_info_reply(const DeviceVersionInfo& info);
ReplyText write_version_info_reply(const Result<DeviceVersionInfo>& result);
ReplyText write_firmware_file_info_reply(const Result<FirmwareFileInfo>& result);
ReplyText write_update_outcome_reply(const Result<FirmwareUpdateOutcome>& result);

// The boot loader's answer to the version request (vendor request 0xA0) is exactly this long.
inline constexpr std::size_t kDfuVersionAnswerSize = 80;

// Reads the loader's version answer. Fewer than 80 bytes, or a version text that is not valid
// UTF-8, gives "e". A text length byte above 32 counts as 32; a length of 0 gives no text.
Result<DfuVersionInfo> parse_dfu_version_info(std::span<const std::uint8_t> answer);

// The four device queries operation 42 is built from. Each runs on the calling thread and
// blocks it for at most its own time-out.
struct VersionQueries {
  // DFU-family model kind of the best MIDI port: 0 to 3 are models, 4 means none.
  std::function<Result<std::uint8_t>()> list_dfu_family_midi_devices;
  // The runtime firmware's version text over the SysEx link.
  std::function<Result<std::string>()> query_dfu_family_runtime_version;
  // Whether some DFU-family device is in USB DFU mode.
  std::function<Result<bool>()> open_dfu_family_dfu_device;
  // The loader's version record; none when the loader does not answer the request.
  std::function<Result<std::optional<DfuVersionInfo>>()> query_dfu_family_dfu_info;
};

// Fills operation 42's record. The MIDI side is asked first, so a failing runtime query ends the
// operation before any USB query. A presence check that fails counts as absent; a version query
// that fails ends the operation with "Failed to query runtime version: " or "Failed to query DFU
// version: " followed by its error's text.
Result<DeviceVersionInfo> query_version_info(const VersionQueries& queries);

}  // namespace oskelo
