// The theme upload: a file from disk to the Pirodaxe in 64-byte chunks between a begin and a
// commit, with progress on the theme port. The device's use of the file is its own.
#include "base/crc.h"
#include "base/files.h"
#include "pirodaxe/hub.h"
#include "pirodaxe/slot_ops.h"
#include "boundary/ports.h"
#include "boundary/progress_events.h"

namespace oskelo::pirodaxe {
namespace {

constexpr Duration kStatusTimeout = 400ms;
constexpr Duration kBeginTimeout = 2s;
constexpr Duration kDataTimeout = 1s;
constexpr Duration kCommitTimeout = 2s;
constexpr Duration kAbortTimeout = 300ms;
constexpr Duration kChunkPause = 3ms;
constexpr std::size_t kThemeChunk = 64;
// Lengths and offsets travel as 32-bit fields.
constexpr std::uint64_t kThemeMaxBytes = 0xFFFFFFFFu;

}  // namespace

Status hub_upload_theme(const std::string& path) {
  const Error too_large(ErrorKind::invalid_argument, "Theme files of 4 GiB or more do not fit the upload format");
  OSK_TRY(const Bytes file, read_file(path, kThemeMaxBytes, too_large));
  if (file.empty()) return err_e(ErrorKind::invalid_argument);
  hub_init_once();
  const auto length = static_cast<std::uint32_t>(file.size());
  UploadProgress progress(theme_progress_port, static_cast<double>(length));
  progress.report(0);
  const std::uint32_t crc = crc32_of(file);

  // Asks the device to get ready; whatever it answers, the begin command decides.
  (void)hub_request(HUB_CMD_THEME_STATUS, {}, kStatusTimeout, kHubQueueMargin);
  Bytes begin;
  put_u32le(begin, length);
  OSK_TRY_STATUS(hub_request_ok(HUB_CMD_THEME_BEGIN, begin, kBeginTimeout));
  for (std::size_t offset = 0; offset < file.size(); offset += kThemeChunk) {
    const std::size_t n = std::min(kThemeChunk, file.size() - offset);
    Bytes data;
    put_u32le(data, static_cast<std::uint32_t>(offset));
    data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(offset),
                file.begin() + static_cast<std::ptrdiff_t>(offset + n));
    OSK_TRY(const HubAnswer answer, hub_request_checked(HUB_CMD_THEME_DATA, data, kDataTimeout));
    if (answer.status != kHubStatusOk) {
      // Only a refused chunk is aborted: after a lost reply the device's state is unknown, and
      // the next upload starts over with its own begin.
      (void)hub_request_checked(HUB_CMD_THEME_ABORT, {}, kAbortTimeout);
      return err_e(ErrorKind::refused);
    }
    progress.report(offset + n);
    platform::clock().sleep_for(kChunkPause);
  }
  Bytes commit;
  put_u32le(commit, length);
  put_u32le(commit, crc);
  OSK_TRY_STATUS(hub_request_ok(HUB_CMD_THEME_COMMIT, commit, kCommitTimeout));
  progress.report(length);
  return {};
}

}  // namespace oskelo::pirodaxe
