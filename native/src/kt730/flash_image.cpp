#include "kt730/flash_image.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "base/text.h"

namespace oskelo::kt730 {
namespace {

constexpr std::string_view kChipModel = "AC632N";
constexpr std::size_t kChipModelAt = 16;

// The file name's extension without its dot, lower-cased; empty when there is none (a name
// that only starts with a dot has none).
std::string extension_of(std::string_view path) {
  std::string ext = std::filesystem::path(std::string(path)).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return unicode_lower(ext);
}

}  // namespace

Status check_flash_request(std::string_view path, const FlashOptions& options) {
  if (!options.raw_image) {
    return Error(ErrorKind::invalid_argument,
        "KT730 package flashing is not implemented yet; pass rawImage=true only for a known-good raw "
        "flash image");
  }
  const std::string ext = extension_of(path);
  if (ext == "fw" || ext == "ufw") return Error(ErrorKind::invalid_argument, "KT730 .fw/.ufw packages are JL package files, not raw flash images");
  if (ext != "bin") return Error(ErrorKind::invalid_argument, "KT730 raw flash image must be a .bin file");
  return {};
}

Status check_image_bytes(std::span<const std::uint8_t> image, std::uint64_t length) {
  if (length == 0) return Error(ErrorKind::invalid_argument, "KT730 raw flash image is empty");
  if (length > kMaxImageBytes) {
    return Error(ErrorKind::invalid_argument, "KT730 raw flash image is too large: " + std::to_string(length) + " bytes > " +
                 std::to_string(kMaxImageBytes) + " bytes");
  }
  const bool model_ok =
      image.size() >= kChipModelAt + kChipModel.size() &&
      std::equal(kChipModel.begin(), kChipModel.end(), image.begin() + kChipModelAt,
                 [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  if (!model_ok) {
    return Error(ErrorKind::invalid_argument,
        "KT730 raw flash image header is not recognized. Use cpu/bd19/tools/download/data_trans/jl_isd.bin "
        "from the JL packer, not app.bin, .fw, or .ufw");
  }
  return {};
}

bool has_blank_footer(std::span<const std::uint8_t> image) {
  return image.size() >= kFooterBytes &&
         std::all_of(image.end() - kFooterBytes, image.end(), [](std::uint8_t b) { return b == 0xFF; });
}

bool is_device_footer(std::span<const std::uint8_t> footer) {
  return footer.size() == kFooterBytes && footer[0] == 'I' && footer[1] == 'S' && footer[2] == 'D' &&
         footer[3] == 'U';
}

std::size_t erase_length(std::size_t image_length) {
  return (image_length + kEraseSector - 1) / kEraseSector * kEraseSector;
}

std::vector<EraseStep> erase_plan(std::size_t length) {
  std::vector<EraseStep> out;
  std::size_t address = 0;
  while (address < length) {
    const bool block = address % kEraseBlock == 0 && length - address >= kEraseBlock;
    out.push_back({static_cast<std::uint32_t>(address), block});
    address += block ? kEraseBlock : kEraseSector;
  }
  return out;
}

std::optional<std::uint64_t> flash_size_from_id(std::uint32_t flash_id) {
  const std::uint32_t c = flash_id & 0xFF;
  if ((c & 0xF0) != 0x10) return std::nullopt;
  return std::uint64_t{1} << c;
}

Status check_image_fits(std::size_t image_length, std::optional<std::uint64_t> flash_size) {
  const std::uint64_t size = flash_size.value_or(kAssumedFlashBytes);
  if (image_length <= size) return {};
  return Error(ErrorKind::invalid_argument, "KT730 image does not fit flash: end=0x" + upper_hex(image_length, 1) + ", flash=0x" +
               upper_hex(size, 1));
}

std::string verify_mismatch_text(std::uint32_t address) {
  return "KT730 flash verify mismatch at 0x" + upper_hex(address, 6);
}

std::string block_erase_failed_text(std::uint32_t address, std::uint8_t status) {
  return "KT730 flash block erase failed at 0x" + upper_hex(address, 6) + " (result=0x" + upper_hex(status, 2) +
         ")";
}

std::string upper_hex(std::uint64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

Json flash_progress_event(std::string_view phase, double progress, std::uint64_t done, std::uint64_t total) {
  // The value is a 32-bit float; it is written with the shortest digits that give that float
  // back (0.04, not the 0.03999999910593033 of its exact double).
  const float f = std::clamp(static_cast<float>(progress), 0.0f, 1.0f);
  char buf[32];
  const auto printed = std::to_chars(buf, buf + sizeof buf, f);
  double shortest = f;
  std::from_chars(buf, printed.ptr, shortest);
  Json event = Json::object();
  event["phase"] = phase;
  event["progress"] = shortest;
  event["bytesTransferred"] = done;
  event["totalBytes"] = total;
  return event;
}

}  // namespace oskelo::kt730
