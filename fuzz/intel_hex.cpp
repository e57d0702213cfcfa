// Intel HEX text flattened into one image: what the reader accepts lies within the 32-bit
// address space and is no larger than the image limit, however far apart the records lie.
#include <cstdint>
#include <string_view>

#include "dfu_family/intel_hex.h"

using namespace oskelo;
using namespace oskelo::dfu_family;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto image = parse_intel_hex_text(text)) {
    if (std::uint64_t{image->base_address} + image->bytes.size() > (std::uint64_t{1} << 32)) __builtin_trap();
    if (image->bytes.size() > kMaxHexImageBytes) __builtin_trap();
  }
  return 0;
}
