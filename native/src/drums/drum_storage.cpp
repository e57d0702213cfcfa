// The USB-storage passes and the files they write on the drum machine's drive.
#include "drums/drum_storage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "boundary/ports.h"
#include "drums/drum_ops.h"
#include "drums/index_file.h"
#include "drums/kit_file.h"
#include "drums/song_file.h"
#include "platform/clock.h"
#include "platform/drives.h"

namespace oskelo::drums {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kFirstDriveWait = 600ms;
constexpr auto kDriveAppearWindow = 8s;
constexpr auto kDriveGoneWindow = 6s;
constexpr auto kDrivePoll = 250ms;

platform::Clock& clk() { return platform::clock(); }

fs::path drums_folder(const fs::path& root) { return root / kDrumStorageFolder / "drums"; }

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

void post_progress(const Json& event) { post_event(drum_storage_progress_port, event); }

Status create_folder(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return Error(ErrorKind::io, "cannot create folder " + p.string() + ": " + ec.message());
  return {};
}

// Replaces the file at `p` with `bytes`.
Status write_file(const fs::path& p, std::span<const std::uint8_t> bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) return Error(ErrorKind::io, "cannot write " + p.string() + ": " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    return Error(ErrorKind::io, "cannot write " + p.string() + ": " + std::strerror(written ? errno : write_errno));
  }
  return {};
}

Status write_name_file(const fs::path& folder, const std::string& name) {
  const std::string text = "name=" + name + "\n";
  return write_file(folder / "name.txt", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A song's source file read whole; "e" when it cannot be read, a missing file included, or
// when it is larger than any file the converter takes (refused without being read).
Result<std::vector<std::uint8_t>> read_source(const fs::path& p) {
  auto bytes = read_file(p.string(), kMidiFileMaxBytes, err_e(ErrorKind::invalid_argument));
  if (!bytes) return Error::wrap("e", std::move(bytes).error());
  return bytes;
}

// A song converted in memory: its seven pattern files in table order.
struct PreparedSong {
  const SongJob* job;
  std::array<std::vector<std::uint8_t>, drum_section_table.size()> patterns;
};
struct PreparedKit {
  const KitJob* job;
  KitContent content;
};

Result<PreparedSong> prepare_song(const SongJob& job) {
  PreparedSong song{&job, {}};
  for (std::size_t i = 0; i < drum_section_table.size(); ++i) {
    const fs::path source = fs::path(job.srcDir) / (std::string(drum_section_table[i].name) + ".mid");
    OSK_TRY(const auto midi, read_source(source));
    OSK_TRY(song.patterns[i], midi_to_pattern(midi));
  }
  return song;
}

Status write_song(const fs::path& root, const PreparedSong& song) {
  const fs::path folder = drum_storage_path(root, "songs", song.job->slot);
  OSK_TRY_STATUS(create_folder(folder));
  for (std::size_t i = 0; i < drum_section_table.size(); ++i) {
    OSK_TRY_STATUS(write_file(folder / (std::string(drum_section_table[i].name) + ".opat"), song.patterns[i]));
  }
  OSK_TRY_STATUS(write_file(folder / "song.osong", build_song_file()));
  return write_name_file(folder, song.job->name);
}

Status write_kit(const fs::path& root, const PreparedKit& kit) {
  const fs::path folder = drum_storage_path(root, "kits", kit.job->slot);
  OSK_TRY_STATUS(create_folder(folder / "samples"));
  OSK_TRY_STATUS(write_file(folder / "kit.okit", kit.content.kit_file));
  for (const KitSample& s : kit.content.samples) {
    std::error_code ec;
    fs::copy_file(s.source, folder / "samples" / s.file_name, fs::copy_options::overwrite_existing, ec);
    if (ec) return err_e(ErrorKind::io);
  }
  return write_name_file(folder, kit.job->name);
}

template <class Job>
std::vector<std::uint16_t> slots_of(const std::vector<Job>& jobs) {
  std::vector<std::uint16_t> out;
  out.reserve(jobs.size());
  for (const Job& j : jobs) out.push_back(j.slot);
  return out;
}

template <class Job>
std::vector<IndexEntry> index_entries(const std::vector<Job>& jobs) {
  std::vector<IndexEntry> out;
  out.reserve(jobs.size());
  for (const Job& j : jobs) out.push_back(IndexEntry{j.name, j.slot, 1});
  return out;
}

Status write_index(const fs::path& root, const std::vector<SongJob>& songs, const std::vector<KitJob>& kits) {
  return write_file(drums_folder(root) / "index.bin", build_index_file(index_entries(songs), index_entries(kits)));
}

struct Written {
  std::vector<std::uint16_t> songs;
  std::vector<std::uint16_t> kits;
};

Result<Written> write_drum_storage(const fs::path& root, const std::vector<SongJob>& songs,
                                   const std::vector<KitJob>& kits) {
  std::vector<PreparedSong> prepared_songs;
  std::vector<PreparedKit> prepared_kits;
  for (const SongJob& job : songs) {
    OSK_TRY(PreparedSong song, prepare_song(job));
    prepared_songs.push_back(std::move(song));
  }
  for (const KitJob& job : kits) {
    OSK_TRY(KitContent content, collect_kit(job.srcDir));
    prepared_kits.push_back(PreparedKit{&job, std::move(content)});
  }

  OSK_TRY_STATUS(create_folder(drums_folder(root)));
  Written written;
  for (std::size_t i = 0; i < prepared_songs.size(); ++i) {
    const SongJob& job = *prepared_songs[i].job;
    post_progress({{"index", i + 1}, {"phase", "Writing songs"}, {"slot", job.slot}, {"total", songs.size()}});
    OSK_TRY_STATUS(write_song(root, prepared_songs[i]));
    written.songs.push_back(job.slot);
  }
  for (std::size_t i = 0; i < prepared_kits.size(); ++i) {
    const KitJob& job = *prepared_kits[i].job;
    post_progress({{"index", i + 1}, {"phase", "Writing kits"}, {"slot", job.slot}, {"total", kits.size()}});
    OSK_TRY_STATUS(write_kit(root, prepared_kits[i]));
    written.kits.push_back(job.slot);
  }
  post_progress({{"phase", "Index"}});
  OSK_TRY_STATUS(write_index(root, songs, kits));
  return written;
}

}  // namespace

std::optional<fs::path> find_drum_drive() {
  auto drives = platform::drives().list_removable();
  if (!drives) return std::nullopt;
  std::vector<fs::path> roots;
  for (const platform::Drive& d : *drives) roots.push_back(d.root);
  std::sort(roots.begin(), roots.end());
  for (const fs::path& root : roots) {
    if (is_folder(root / kDrumStorageFolder)) return root;
  }
  return std::nullopt;
}

fs::path drum_storage_path(const fs::path& root, std::string_view folder, std::uint16_t slot) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(slot));
  return drums_folder(root) / folder / digits;
}

Result<StorageDrive> enter_usb_storage() {
  auto status = drum_usb_storage_request(kUsbStorageEnter);
  if (!status) return Error::wrap("e", std::move(status).error());  // the request's own text is not shown
  // A device that says it has no storage mode is still given the wait: its drive may show.
  const bool supported = status->supported;
  if (auto root = find_drum_drive()) return StorageDrive{*root, supported};
  clk().sleep_for(kFirstDriveWait);
  const auto deadline = clk().now() + kDriveAppearWindow;
  for (;;) {
    if (auto root = find_drum_drive()) return StorageDrive{*root, supported};
    if (clk().now() >= deadline) return err_e(ErrorKind::timeout);
    clk().sleep_for(kDrivePoll);
  }
}

void leave_usb_storage(const fs::path& root) {
  (void)drum_usb_storage_request(kUsbStorageLeave);
  const auto deadline = clk().now() + kDriveGoneWindow;
  while (clk().now() < deadline) {
    if (!is_folder(root / kDrumStorageFolder) && !find_drum_drive()) return;
    clk().sleep_for(kDrivePoll);
  }
}

Result<DrumStorageResult> drum_write_songs_kits(const std::vector<SongJob>& songs, const std::vector<KitJob>& kits) {
  post_progress({{"phase", "Entering USB storage"}});
  OSK_TRY(const StorageDrive drive, enter_usb_storage());
  auto written = write_drum_storage(drive.root, songs, kits);
  post_progress({{"phase", "Ejecting"}});
  leave_usb_storage(drive.root);
  if (!written) return std::move(written).error();
  post_progress({{"kits", written->kits}, {"phase", "Done"}, {"songs", written->songs}});
  return DrumStorageResult{drive.root.string(), std::move(written->songs), std::move(written->kits),
                           drive.msc_supported};
}

Result<DrumStorageResult> drum_write_index(const std::vector<SongJob>& songs, const std::vector<KitJob>& kits) {
  OSK_TRY(const StorageDrive drive, enter_usb_storage());
  Status done = create_folder(drums_folder(drive.root));
  if (done) done = write_index(drive.root, songs, kits);
  leave_usb_storage(drive.root);
  if (!done) return std::move(done).error();
  return DrumStorageResult{drive.root.string(), slots_of(songs), slots_of(kits), drive.msc_supported};
}

}  // namespace oskelo::drums
