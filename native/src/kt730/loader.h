// The KT730 boot loader's disk over the SCSI pass-through seam: finding disks by their INQUIRY
// names, one UBOOT command at a time, and starting the flashing loader in the device's RAM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kt730/uboot_commands.h"
#include "platform/scsi.h"

namespace oskelo::kt730 {

inline constexpr std::size_t kLoaderImageBytes = 23040;
inline constexpr std::uint32_t kLoaderRamAddress = 0x2000;
inline constexpr std::size_t kLoaderRamChunk = 512;

// A disk that answered INQUIRY.
struct ScsiDeviceRecord {
  std::string path;
  std::string vendor;
  std::string product;
};

// Every candidate disk that opens and answers INQUIRY, in the order listed; each handle is
// closed again. A path met twice (ignoring case) is tried once.
std::vector<ScsiDeviceRecord> scsi_enumerate_devices();

// One command with `in_length` bytes in (or `out` bytes out); the data received. The device's
// status byte is not judged; a failed transport is "e".
Result<Bytes> scsi_pass_through(platform::ScsiDevice& device, const Cdb& cdb, std::span<const std::uint8_t> out,
                                    std::size_t in_length);
// A command answered by 16 bytes.
Result<Bytes> uboot_command(platform::ScsiDevice& device, const Cdb& cdb);

Result<Bytes> uboot_read(platform::ScsiDevice& device, std::uint32_t address, std::uint16_t length);
// Fails with "e" unless the answer echoes FC 0C.
Status uboot_run(platform::ScsiDevice& device);
// The answer is not examined: the ROM loader may already be gone.
void uboot_jump(platform::ScsiDevice& device);

// What starting the loader gives: the handle to flash through and what the loader said.
struct LoadedLoader {
  std::unique_ptr<platform::ScsiDevice> handle;
  std::string inquiry;  // vendor + " " + product of the disk the loader was written to
  std::uint8_t device_type = 0;
  std::uint32_t flash_id = 0;
  std::vector<std::string> post_jump_disks;  // distinct products seen while waiting for the loader
};

// Writes the loader image into RAM at 0x2000 in 512-byte chunks, jumps to it and finds the disk
// it answers on (the same one, or a disk that comes up under a new name). The disk's open
// failure is the system's text; no answer after the rescans is "loader did not answer after
// jump (post-jump disks: [...])".
Result<LoadedLoader> kt730_load_loader(const ScsiDeviceRecord& disk, std::span<const std::uint8_t> loader_image);

// `["a", "b"]`: a list of texts as the failure messages print it.
std::string quoted_list(const std::vector<std::string>& texts);

}  // namespace oskelo::kt730
