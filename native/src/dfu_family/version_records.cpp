// Version and firmware records, the loader's version answer and operation 42's steps.
#include "dfu_family/version_records.h"

#include <algorithm>
#include <utility>

#include "base/bytes.h"
#include "base/text.h"

namespace oskelo {
namespace {

// Places in the loader's 80-byte version answer. Bytes 0, 14 and 15 carry nothing we read; each
// text has a 32-byte field of its own, so a capped length never reaches past it.
struct DfuAnswerLayout {
  static constexpr std::size_t flags = 1;
  static constexpr std::size_t product_id = 2;       // little-endian 16-bit
  static constexpr std::size_t boot_fw_version = 4;  // little-endian 32-bit
  static constexpr std::size_t app_fw_version = 8;   // little-endian 32-bit
  static constexpr std::size_t boot_version_length = 12;
  static constexpr std::size_t app_version_length = 13;
  static constexpr std::size_t boot_version_text = 16;
  static constexpr std::size_t app_version_text = 48;
  static constexpr std::size_t text_max = 32;
};
static_assert(DfuAnswerLayout::app_version_text + DfuAnswerLayout::text_max ==
              kDfuVersionAnswerSize);

Result<std::optional<std::string>> read_version_text(std::span<const std::uint8_t> answer,
                                                     std::size_t length_at, std::size_t text_at) {
  const std::size_t length = std::min<std::size_t>(answer[length_at], DfuAnswerLayout::text_max);
  if (length == 0) return std::optional<std::string>{};
  std::string text(reinterpret_cast<const char*>(answer.data() + text_at), length);
  if (!is_valid_utf8(text)) return err_e();
  return std::optional<std::string>(std::move(text));
}


// write_record_reply needs one callable; the overload set of to_json is not one.
constexpr auto kToJson = [](const auto& record) { return to_json(record); };

}  // namespace

Json to_json(const RuntimeVersionInfo& info) {
  Json obj = Json::object();
  json_put_str(obj, "version", info.version);
  return obj;
}

Json to_json(const DfuVersionInfo& info) {
  Json obj = Json::object();
  json_put_u16(obj, "product_id", info.product_id);
  json_put_u8(obj, "flags", info.flags);
  json_put_u32(obj, "boot_fw_version", info.boot_fw_version);
  json_put_opt_str(obj, "boot_version", info.boot_version);
  json_put_u32(obj, "app_fw_version", info.app_fw_version);
  json_put_opt_str(obj, "app_version", info.app_version);
  return obj;
}

Json to_json(const DeviceVersionInfo& info) {
  Json obj = Json::object();
  obj["runtime"] = info.runtime ? to_json(*info.runtime) : Json(nullptr);
  obj["dfu"] = info.dfu ? to_json(*info.dfu) : Json(nullptr);
  return obj;
}

Json to_json(const FirmwareFileInfo& info) {
  Json obj = Json::object();
  json_put_opt_str(obj, "version", info.version);
  json_put_u32(obj, "fw_version", info.fw_version);
  json_put_u16(obj, "product_id", info.product_id);
  return obj;
}

Json to_json(const FirmwareUpdateOutcome& outcome) {
  Json obj = Json::object();
  json_put_str(obj, "message", outcome.message);
  json_put_opt_str(obj, "firmware_version", outcome.firmware_version);
  return obj;
}

ReplyText write_version_info_reply(const DeviceVersionInfo& info) {
  return op_reply_ok(to_json(info));
}

ReplyText write_version_info_reply(const Result<DeviceVersionInfo>& result) {
  return write_record_reply(result, kToJson);
}

ReplyText write_firmware_file_info_reply(const Result<FirmwareFileInfo>& result) {
  return write_record_reply(result, kToJson);
}

ReplyText write_update_outcome_reply(const Result<FirmwareUpdateOutcome>& result) {
  return write_record_reply(result, kToJson);
}

Result<DfuVersionInfo> parse_dfu_version_info(std::span<const std::uint8_t> answer) {
  using L = DfuAnswerLayout;
  if (answer.size() < kDfuVersionAnswerSize) return err_e();
  DfuVersionInfo info;
  info.flags = answer[L::flags];
  info.product_id = get_u16le(answer, L::product_id);
  info.boot_fw_version = get_u32le(answer, L::boot_fw_version);
  info.app_fw_version = get_u32le(answer, L::app_fw_version);
  OSK_TRY(info.boot_version,
          read_version_text(answer, L::boot_version_length, L::boot_version_text));
  OSK_TRY(info.app_version, read_version_text(answer, L::app_version_length, L::app_version_text));
  return info;
}

Result<DeviceVersionInfo> query_version_info(const VersionQueries& queries) {
  // Model kinds 0 to 3 are the DFU-family models reachable over MIDI; 4 is none.
  constexpr std::uint8_t kNoDfuFamilyKind = 4;
  DeviceVersionInfo info;

  const Result<std::uint8_t> kind = queries.list_dfu_family_midi_devices();
  if (kind && *kind < kNoDfuFamilyKind) {
    Result<std::string> version = queries.query_dfu_family_runtime_version();
    if (!version) {
      const std::string text = version.error().message;
      return Error::wrap("Failed to query runtime version: " + text, std::move(version).error());
    }
    info.runtime = RuntimeVersionInfo{std::move(version).value()};
  }

  const Result<bool> in_dfu_mode = queries.open_dfu_family_dfu_device();
  if (in_dfu_mode && *in_dfu_mode) {
    Result<std::optional<DfuVersionInfo>> dfu = queries.query_dfu_family_dfu_info();
    if (!dfu) {
      const std::string text = dfu.error().message;
      return Error::wrap("Failed to query DFU version: " + text, std::move(dfu).error());
    }
    info.dfu = std::move(dfu).value();
  }
  return info;
}

}  // namespace oskelo
