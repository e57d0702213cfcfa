// The raw-image flash update: checks, detach, the wait for the loader's disk, the loader start,
// footer, erase, write, verify, run, progress and the report.
#include "kt730/flash_update.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "base/hex.h"
#include "boundary/ports.h"
#include "kt730/loader.h"
#include "kt730/loader_image.h"
#include "kt730/operations.h"
#include "platform/clock.h"

namespace oskelo::kt730 {
namespace {

using namespace std::chrono_literals;
using Clock = platform::Clock;

constexpr auto kWaitAfterDetach = 20s;
constexpr auto kWaitWithoutDetach = 3s;
constexpr auto kScanPause = 250ms;
constexpr auto kSettleAfterDetach = 1500ms;
constexpr std::uint32_t kDefaultUsbBuffer = 512;
constexpr std::uint32_t kMinChunk = 512;
constexpr std::uint32_t kMaxChunk = 0x8000;

bool is_rom_loader(const ScsiDeviceRecord& d) { return d.product.rfind("UBOOT", 0) == 0; }

class Progress {
 public:
  explicit Progress(std::uint64_t image_length) : length_(image_length) {}
  void post(std::string_view phase, double progress, std::uint64_t done, std::uint64_t total) const {
    post_event(kt730_flash_progress_port, flash_progress_event(phase, progress, done, total));
  }
  // A phase before any byte moved.
  void post(std::string_view phase, double progress) const { post(phase, progress, 0, length_); }
  void post_done(std::string_view phase, double progress) const { post(phase, progress, length_, length_); }

 private:
  std::uint64_t length_;
};

// Waits for a disk of the ROM loader; the error names every product seen meanwhile.
Result<ScsiDeviceRecord> wait_for_loader_disk(Clock::duration limit) {
  Clock& clock = platform::clock();
  const Clock::time_point start = clock.now();
  std::vector<std::string> seen;
  for (;;) {
    if (clock.now() - start >= limit) {
      return Error(ErrorKind::not_connected, "No KT730 UBOOT device found (seen SCSI products: " + quoted_list(seen) + ")");
    }
    for (const ScsiDeviceRecord& d : scsi_enumerate_devices()) {
      if (std::find(seen.begin(), seen.end(), d.product) == seen.end()) seen.push_back(d.product);
      if (is_rom_loader(d)) return d;
    }
    clock.sleep_for(kScanPause);
  }
}

// The QUERY value, 512 when the command does not go through; an answer that does not echo the
// command is "e".
Result<std::uint32_t> query(platform::ScsiDevice& handle) {
  auto answer = uboot_command(handle, uboot_query());
  if (!answer) return kDefaultUsbBuffer;
  const auto value = parse_uboot_query(*answer);
  if (!value) return err_e(ErrorKind::bad_reply);
  return *value;
}

Status erase(platform::ScsiDevice& handle, std::size_t length, const Progress& progress) {
  std::size_t erased = 0;
  for (const EraseStep& step : erase_plan(length)) {
    OSK_TRY(const Bytes answer,
            uboot_command(handle, step.block ? uboot_erase_block(step.address) : uboot_erase_sector(step.address)));
    if (step.block) {
      if (!uboot_echoes(answer, 0xFB, 0x00) || answer.size() < 3) return err_e(ErrorKind::bad_reply);
      if (answer[2] != 0) return Error(ErrorKind::refused, block_erase_failed_text(step.address, answer[2]));
    } else if (!uboot_echoes(answer, 0xFB, 0x01)) {
      return err_e(ErrorKind::bad_reply);
    }
    erased = std::min(length, erased + (step.block ? kEraseBlock : kEraseSector));
    progress.post("Erasing", 0.24 + 0.16 * static_cast<double>(erased) / static_cast<double>(length), erased, length);
  }
  return {};
}

Status write(platform::ScsiDevice& handle, std::span<const std::uint8_t> image, std::size_t chunk,
             const Progress& progress) {
  for (std::size_t at = 0; at < image.size(); at += chunk) {
    const auto part = image.subspan(at, std::min(chunk, image.size() - at));
    OSK_TRY_STATUS(scsi_pass_through(handle, uboot_write_flash(static_cast<std::uint32_t>(at), part), part, 0));
    const std::size_t written = at + part.size();
    progress.post("Writing", 0.40 + 0.30 * static_cast<double>(written) / static_cast<double>(image.size()), written,
                  image.size());
  }
  return {};
}

Status verify(platform::ScsiDevice& handle, std::span<const std::uint8_t> image, std::size_t chunk,
              const Progress& progress) {
  for (std::size_t at = 0; at < image.size(); at += chunk) {
    const auto part = image.subspan(at, std::min(chunk, image.size() - at));
    OSK_TRY(const Bytes back,
            uboot_read(handle, static_cast<std::uint32_t>(at), static_cast<std::uint16_t>(part.size())));
    const std::size_t common = std::min(part.size(), back.size());
    const auto diff = std::mismatch(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(common), back.begin());
    if (diff.first != part.begin() + static_cast<std::ptrdiff_t>(common)) {
      return Error(ErrorKind::bad_reply, verify_mismatch_text(static_cast<std::uint32_t>(at) +
                                        static_cast<std::uint32_t>(diff.first - part.begin())));
    }
    if (back.size() != part.size()) return Error(ErrorKind::bad_reply, verify_mismatch_text(static_cast<std::uint32_t>(at)));
    const std::size_t checked = at + part.size();
    progress.post("Verifying", 0.70 + 0.25 * static_cast<double>(checked) / static_cast<double>(image.size()), checked,
                  image.size());
  }
  return {};
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return encode_hex(digest);
}

Result<Json> kt730_flash_update(const Requester& request, std::string_view image_path, const FlashOptions& options,
                                const std::optional<std::string>& loader_path) {
  OSK_TRY_STATUS(check_flash_request(image_path, options));
  auto file = read_file_bytes(std::string(image_path), kMaxImageBytes);
  if (!file) return Error(ErrorKind::io, file.error().message);
  OSK_TRY_STATUS(check_image_bytes(file->bytes, file->length));
  // The loader comes from the setting; without it nothing may be sent, the detach included.
  OSK_TRY(const std::vector<std::uint8_t> loader_image, read_loader_image(loader_path));

  std::vector<std::uint8_t> image = std::move(file->bytes);
  const std::size_t length = image.size();
  const Progress progress(length);
  const std::string source_sha = sha256_hex(image);
  progress.post("Preparing", 0.0);

  if (options.detach) {
    progress.post("Detaching", 0.04);
    (void)kt730_detach(request);
  }
  progress.post("Waiting for UBOOT", 0.10);
  OSK_TRY(ScsiDeviceRecord disk, wait_for_loader_disk(options.detach ? Clock::duration(kWaitAfterDetach)
                                                                     : Clock::duration(kWaitWithoutDetach)));
  if (options.detach) {
    // The disk may come and go once more while the device settles into its loader.
    platform::clock().sleep_for(kSettleAfterDetach);
    for (const ScsiDeviceRecord& d : scsi_enumerate_devices()) {
      if (is_rom_loader(d)) {
        disk = d;
        break;
      }
    }
  }

  OSK_TRY(LoadedLoader loader, kt730_load_loader(disk, loader_image));
  progress.post("Loader ready", 0.22);
  platform::ScsiDevice& handle = *loader.handle;

  bool footer_preserved = false;
  Json footer = nullptr;
  if (has_blank_footer(image)) {
    auto read = uboot_read(handle, static_cast<std::uint32_t>(length - kFooterBytes), kFooterBytes);
    if (!read) {
      footer = "read skipped: " + read.error().message;
    } else if (is_device_footer(*read)) {
      std::copy(read->begin(), read->end(), image.end() - kFooterBytes);
      footer_preserved = true;
      footer = encode_hex(*read);
    }
  }
  const std::string image_sha = sha256_hex(image);

  const std::optional<std::uint64_t> flash_size = flash_size_from_id(loader.flash_id);
  OSK_TRY_STATUS(check_image_fits(length, flash_size));

  OSK_TRY(const std::uint32_t usb_buffer, query(handle));
  OSK_TRY(const std::uint32_t second, query(handle));
  const std::uint32_t chunk = std::max(std::min(second, kMaxChunk), kMinChunk);

  const std::size_t erased = erase_length(length);
  OSK_TRY_STATUS(erase(handle, erased, progress));
  OSK_TRY_STATUS(write(handle, image, chunk, progress));
  if (options.verify) OSK_TRY_STATUS(verify(handle, image, chunk, progress));
  if (options.run_app) {
    progress.post_done("Rebooting", 0.98);
    (void)uboot_run(handle);
  }
  progress.post_done("Done", 1.0);

  Json out = Json::object();
  out["updated"] = true;
  out["imagePath"] = image_path;
  out["imageBytes"] = length;
  out["sourceImageSha256"] = source_sha;
  out["imageSha256"] = image_sha;
  out["isduFooterPreserved"] = footer_preserved;
  out["isduFooter"] = footer;
  out["address"] = 0;
  out["erasedBytes"] = erased;
  out["verified"] = options.verify;
  out["ranApp"] = options.run_app;
  out["inquiry"] = loader.inquiry;
  out["deviceType"] = loader.device_type;
  out["flashId"] = upper_hex(loader.flash_id, 6);
  out["flashSize"] = flash_size ? Json(*flash_size) : Json(nullptr);
  out["loaderBytes"] = kLoaderImageBytes;
  out["usbBuffer"] = usb_buffer;
  out["ioSize"] = chunk;
  out["postJumpDisks"] = loader.post_jump_disks;
  return out;
}

}  // namespace oskelo::kt730
