// Device images read before anything is sent: a KT730 raw flash image (its checks, footer and
// erase plan) and the DFU-family loader's version answer.
#include <cstdint>

#include "dfu_family/version_records.h"
#include "kt730/flash_image.h"

using namespace oskelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  if (kt730::check_image_bytes(image, size).ok()) {
    (void)kt730::has_blank_footer(image);
    const std::size_t erase = kt730::erase_length(size);
    std::size_t covered = 0;
    for (const auto& step : kt730::erase_plan(erase)) {
      if (step.address != covered) __builtin_trap();  // the plan runs without gaps
      covered += step.block ? kt730::kEraseBlock : kt730::kEraseSector;
    }
    if (covered < size) __builtin_trap();  // every byte written lies in an erased range
  }
  if (size >= kt730::kFooterBytes) (void)kt730::is_device_footer(image.last(kt730::kFooterBytes));
  if (auto info = parse_dfu_version_info(image)) (void)to_json(*info);
  return 0;
}
