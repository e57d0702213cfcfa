// Disk discovery, UBOOT commands over the SCSI seam and the loader start.
#include "kt730/loader.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "base/text.h"
#include "platform/clock.h"

namespace oskelo::kt730 {
namespace {

using namespace std::chrono_literals;

constexpr auto kAfterJump = 400ms;
constexpr auto kRescanPause = 700ms;
constexpr int kRescans = 18;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The product texts under which the started loader may come back.
bool is_loader_product(std::string_view product) {
  return starts_with(product, "UBOOT") || starts_with(product, "UDISK") || starts_with(product, "DEVICE");
}

void note_product(std::vector<std::string>& seen, const std::string& product) {
  if (std::find(seen.begin(), seen.end(), product) == seen.end()) seen.push_back(product);
}

// The loader's id, when this handle's disk answers GET_ID.
std::optional<UbootId> ask_id(platform::ScsiDevice& device) {
  auto answer = uboot_command(device, uboot_get_id());
  return answer ? parse_uboot_id(*answer) : std::nullopt;
}

}  // namespace

std::vector<ScsiDeviceRecord> scsi_enumerate_devices() {
  std::vector<ScsiDeviceRecord> out;
  auto disks = platform::scsi().list_disks();
  if (!disks) return out;
  std::set<std::string> tried;
  for (const platform::ScsiDisk& disk : *disks) {
    if (!tried.insert(ascii_lower(disk.path)).second) continue;
    auto device = platform::scsi().open(disk.path);
    if (!device) continue;
    Cdb inquiry{};
    std::copy(kInquiryCdb.begin(), kInquiryCdb.end(), inquiry.begin());
    platform::ScsiCommand c;
    c.cdb = inquiry;
    c.cdb_length = static_cast<std::uint8_t>(kInquiryCdb.size());
    c.direction = platform::ScsiDirection::kIn;
    c.data_in_length = kInquiryLength;
    auto r = (*device)->execute(c);
    if (!r) continue;
    const auto names = parse_inquiry(r->data_in);
    if (!names) continue;
    out.push_back({disk.path, names->vendor, names->product});
  }
  return out;
}

Result<Bytes> scsi_pass_through(platform::ScsiDevice& device, const Cdb& cdb, std::span<const std::uint8_t> out,
                                    std::size_t in_length) {
  platform::ScsiCommand c;
  c.cdb = cdb;
  c.cdb_length = 16;
  if (!out.empty()) {
    c.direction = platform::ScsiDirection::kOut;
    c.data_out = out;
  } else if (in_length > 0) {
    c.direction = platform::ScsiDirection::kIn;
    c.data_in_length = in_length;
  }
  auto r = device.execute(c);
  if (!r) return err_e(ErrorKind::transport_lost);
  if (r->data_in.size() > in_length) r->data_in.resize(in_length);
  return std::move(r->data_in);
}

Result<Bytes> uboot_command(platform::ScsiDevice& device, const Cdb& cdb) {
  return scsi_pass_through(device, cdb, {}, kUbootAnswerLength);
}

Result<Bytes> uboot_read(platform::ScsiDevice& device, std::uint32_t address, std::uint16_t length) {
  return scsi_pass_through(device, uboot_read_flash(address, length), {}, length);
}

Status uboot_run(platform::ScsiDevice& device) {
  OSK_TRY(const Bytes answer, uboot_command(device, uboot_run_app()));
  if (!uboot_echoes(answer, 0xFC, 0x0C)) return err_e(ErrorKind::bad_reply);
  return {};
}

void uboot_jump(platform::ScsiDevice& device) { (void)uboot_command(device, uboot_jump()); }

Result<LoadedLoader> kt730_load_loader(const ScsiDeviceRecord& disk, std::span<const std::uint8_t> loader_image) {
  auto opened = platform::scsi().open(disk.path);
  if (!opened) return Error(ErrorKind::not_connected, opened.error().message);
  LoadedLoader out;
  out.handle = std::move(*opened);
  out.inquiry = disk.vendor + " " + disk.product;
  for (std::size_t at = 0; at < loader_image.size(); at += kLoaderRamChunk) {
    const auto chunk = loader_image.subspan(at, std::min(kLoaderRamChunk, loader_image.size() - at));
    OSK_TRY_STATUS(scsi_pass_through(
        *out.handle, uboot_write_ram(kLoaderRamAddress + static_cast<std::uint32_t>(at), chunk), chunk, 0));
  }
  uboot_jump(*out.handle);
  platform::clock().sleep_for(kAfterJump);
  if (const auto id = ask_id(*out.handle)) {
    out.device_type = id->device_type;
    out.flash_id = id->flash_id;
    return out;
  }
  // The loader may come up as a disk of its own: look for it among the disks that appear.
  for (int scan = 0; scan < kRescans; ++scan) {
    platform::clock().sleep_for(kRescanPause);
    for (const ScsiDeviceRecord& d : scsi_enumerate_devices()) {
      note_product(out.post_jump_disks, d.product);
      if (!is_loader_product(d.product)) continue;
      auto candidate = platform::scsi().open(d.path);
      if (!candidate) continue;
      if (const auto id = ask_id(**candidate)) {
        out.handle = std::move(*candidate);
        out.device_type = id->device_type;
        out.flash_id = id->flash_id;
        return out;
      }
    }
  }
  return Error(ErrorKind::timeout, "loader did not answer after jump (post-jump disks: " + quoted_list(out.post_jump_disks) + ")");
}

std::string quoted_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : texts[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace oskelo::kt730
