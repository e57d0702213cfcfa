// The drum machine's USB-storage passes (operations 58 and 59): ask the device to show its
// drive, find the drive, write songs, kits and the storage index, ask the device to take the
// drive back and wait until it is gone. Progress of operation 58 goes to the drum-storage port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "drums/drum_jobs.h"
#include "drums/drum_records.h"
#include "base/result.h"

namespace oskelo::drums {

inline constexpr std::string_view kDrumStorageFolder = "tolbar_venna";

// The first drive, by root path, whose root holds a folder `tolbar_venna`.
std::optional<std::filesystem::path> find_drum_drive();

// root/tolbar_venna/drums/<folder>/<slot, at least four digits>.
std::filesystem::path drum_storage_path(const std::filesystem::path& root, std::string_view folder,
                                        std::uint16_t slot);

struct StorageDrive {
  std::filesystem::path root;
  bool msc_supported = false;  // the device's answer to the enter request
};

// Asks the device to enter its storage mode and waits for its drive: at once, after 600 ms and
// then every 250 ms for 8 s more. "e" when the request fails or no drive appears.
Result<StorageDrive> enter_usb_storage();

// Asks the device to leave its storage mode and waits up to 6 s for the drive to go. Never fails.
void leave_usb_storage(const std::filesystem::path& root);

// Operation 58: every song and kit of the request, then the index listing exactly them. The
// sources are read and checked before anything is written, so a refused MIDI or WAV file
// leaves the drive as it was; the device is asked to leave its storage mode whatever happened
// after it entered.
Result<DrumStorageResult> drum_write_songs_kits(const std::vector<SongJob>& songs, const std::vector<KitJob>& kits);

// Operation 59: the index alone, listing the given jobs; their source folders are not read.
Result<DrumStorageResult> drum_write_index(const std::vector<SongJob>& songs, const std::vector<KitJob>& kits);

}  // namespace oskelo::drums
