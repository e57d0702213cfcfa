// The Intel HEX reader.
#include "dfu_family/intel_hex.h"

#include <algorithm>
#include <new>
#include <optional>

#include "base/text.h"
#include "dfu_family/firmware_files.h"

namespace oskelo::dfu_family {
namespace {

Error bad_file() { return err_e(ErrorKind::invalid_argument); }

enum RecordType : std::uint8_t {
  kData = 0,
  kEndOfFile = 1,
  kExtendedSegmentAddress = 2,
  kExtendedLinearAddress = 4,
};

// Field offsets in a record line.
constexpr std::size_t kCountAt = 1;
constexpr std::size_t kAddressAt = 3;
constexpr std::size_t kTypeAt = 7;
constexpr std::size_t kDataAt = 9;
constexpr std::size_t kShortestRecord = 11;  // ":" and five bytes of fields with no data

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

Result<std::uint8_t> hex_byte(std::string_view line, std::size_t at) {
  const auto hi = hex_digit(line[at]);
  const auto lo = hex_digit(line[at + 1]);
  if (!hi || !lo) return bad_file();
  return static_cast<std::uint8_t>((*hi << 4) | *lo);
}

struct Record {
  std::uint32_t address;  // the record's place: base plus its own 16-bit address
  std::vector<std::uint8_t> data;
};

}  // namespace

Result<HexImage> parse_intel_hex_text(std::string_view text) {
  std::vector<Record> records;
  std::uint32_t base = 0;

  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_white_space(line);
    if (line.empty()) continue;

    if (line.front() != ':' || line.size() < kShortestRecord) return bad_file();
    OSK_TRY(const std::uint8_t count, hex_byte(line, kCountAt));
    const std::size_t checksum_at = kDataAt + 2 * std::size_t{count};
    if (line.size() < checksum_at + 2) return bad_file();
    OSK_TRY(const std::uint8_t address_hi, hex_byte(line, kAddressAt));
    OSK_TRY(const std::uint8_t address_lo, hex_byte(line, kAddressAt + 2));
    OSK_TRY(const std::uint8_t type, hex_byte(line, kTypeAt));
    std::vector<std::uint8_t> data(count);
    for (std::size_t i = 0; i < count; ++i) {
      OSK_TRY(data[i], hex_byte(line, kDataAt + 2 * i));
    }
    OSK_TRY(const std::uint8_t checksum, hex_byte(line, checksum_at));

    std::uint8_t sum = static_cast<std::uint8_t>(count + address_hi + address_lo + type + checksum);
    for (const std::uint8_t d : data) sum = static_cast<std::uint8_t>(sum + d);
    if (sum != 0) return bad_file();

    const std::uint32_t value16 = (std::uint32_t{address_hi} << 8) | address_lo;
    if (type == kData) {
      records.push_back({base + value16, std::move(data)});  // wraps at 32 bits, as addresses do
    } else if (type == kEndOfFile) {
      break;
    } else if (type == kExtendedSegmentAddress || type == kExtendedLinearAddress) {
      if (data.size() < 2) return bad_file();
      const std::uint32_t value = (std::uint32_t{data[0]} << 8) | data[1];
      base = type == kExtendedSegmentAddress ? value << 4 : value << 16;
    }
  }
  if (records.empty()) return bad_file();

  // The image reaches from the lowest record to the furthest end of any record, so a long record
  // that a later, shorter one overlaps still fits whole.
  std::uint64_t lowest = records.front().address;
  std::uint64_t end = 0;
  for (const Record& r : records) {
    lowest = std::min<std::uint64_t>(lowest, r.address);
    end = std::max<std::uint64_t>(end, std::uint64_t{r.address} + r.data.size());
  }
  if (end > (std::uint64_t{1} << 32) || end - lowest > kMaxHexImageBytes) return bad_file();

  HexImage image;
  image.base_address = static_cast<std::uint32_t>(lowest);
  try {
    image.bytes.assign(static_cast<std::size_t>(end - lowest), 0xFF);
  } catch (const std::bad_alloc&) {
    return bad_file();
  }
  for (const Record& r : records) {
    std::copy(r.data.begin(), r.data.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(r.address - lowest));
  }
  return image;
}

Result<HexImage> parse_intel_hex(const std::string& path) {
  OSK_TRY(const std::vector<std::uint8_t> bytes, read_firmware_file(path));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) return bad_file();
  return parse_intel_hex_text(text);
}

}  // namespace oskelo::dfu_family
