// Raw flash images for the KT730: the checks a file must pass before anything is sent, the
// footer the device keeps at the end of its flash, the erase plan, the flash size that the
// loader's id tells, and the progress events of a flash. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace oskelo::kt730 {

inline constexpr std::size_t kMaxImageBytes = 0x80000;
inline constexpr std::size_t kFooterBytes = 16;
inline constexpr std::size_t kEraseSector = 0x1000;
inline constexpr std::size_t kEraseBlock = 0x10000;
inline constexpr std::uint32_t kAssumedFlashBytes = 0x80000;

// The request's flags after their defaults.
struct FlashOptions {
  bool raw_image = false;
  bool detach = true;
  bool verify = true;
  bool run_app = true;
};

// The checks on the request and the path that need no file: "rawImage" first, then the
// extension.
Status check_flash_request(std::string_view path, const FlashOptions& options);
// The checks on the file: empty, too large, the chip's model text at bytes 16..21. `length` is
// the file's length; `image` its bytes (of a file above the limit, only its start).
Status check_image_bytes(std::span<const std::uint8_t> image, std::uint64_t length);

// The image's last 16 bytes are the footer place, left blank (all 0xFF) for the device's own.
bool has_blank_footer(std::span<const std::uint8_t> image);
// A footer read from the device that is to replace the blank one: 16 bytes starting "ISDU".
bool is_device_footer(std::span<const std::uint8_t> footer);

// The image length rounded up to whole 4 KiB sectors.
std::size_t erase_length(std::size_t image_length);
struct EraseStep {
  std::uint32_t address;
  bool block;  // 64 KiB block erase, else a 4 KiB sector erase
};
// 64 KiB blocks where the address is block-aligned and a whole block remains, else sectors.
std::vector<EraseStep> erase_plan(std::size_t erase_length);

// The flash size that the id's low byte tells (0x1N: 2^N bytes), none otherwise.
std::optional<std::uint64_t> flash_size_from_id(std::uint32_t flash_id);
// "KT730 image does not fit flash: end=0x... , flash=0x..." when the image is longer.
Status check_image_fits(std::size_t image_length, std::optional<std::uint64_t> flash_size);

// The first differing address of a chunk read back, as the verify failure's text.
std::string verify_mismatch_text(std::uint32_t address);
// The block erase's failure text for a non-zero status.
std::string block_erase_failed_text(std::uint32_t address, std::uint8_t status);

// "000000"-style upper-case hexadecimal, at least `digits` wide.
std::string upper_hex(std::uint64_t v, int digits);

// One progress event: {"bytesTransferred", "phase", "progress", "totalBytes"}; progress is held
// to 0..1 and carried as a 32-bit float.
Json flash_progress_event(std::string_view phase, double progress, std::uint64_t done, std::uint64_t total);

}  // namespace oskelo::kt730
