// The simulated KT730 boot loader as the host sees it over SCSI: first the ROM loader's disk,
// which takes the flashing loader into RAM and jumps to it; then the flashing loader's disk,
// which answers GET_ID and QUERY and erases, writes (with a CRC check), reads and runs a flash
// image that a test can read back. Transport-free: it answers one command at a time for the
// disk it is addressed as.
//
// Commands: INQUIRY (12); ROM: FB 06 write RAM, FB 08 jump; loader: FB 00 / FB 01 erase 64 KiB /
// 4 KiB, FB 04 write flash, FC 0A id, FC 0C run, FC 14 query, FD 05 read. Anything else, a bad
// address or a CRC mismatch is answered CHECK CONDITION (ILLEGAL REQUEST) with no data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/scsi.h"

namespace oskelo::devsim {

// What the simulated loader shows and answers.
struct Kt730LoaderOptions {
  std::string vendor = "QJ";
  std::string rom_product = "UBOOT";
  std::string loader_product = "UDISK";  // the product text after the jump
  bool reenumerate_on_jump = true;        // the loader comes up as a new disk (else the same)
  std::uint8_t device_type = 7;
  std::uint32_t flash_id = 0x00854013;  // low byte 0x13: 512 KiB
  std::size_t flash_bytes = 0x80000;
  std::vector<std::uint32_t> query_values = {0x800, 0x1000};  // QUERY answers, in turn
};

class Kt730Loader {
 public:
  using Bytes = std::vector<std::uint8_t>;

  static constexpr std::size_t kLoaderBytes = 23040;
  static constexpr std::uint32_t kLoaderAddress = 0x2000;
  static constexpr std::uint32_t kRamBytes = 0x10000;

  using Options = Kt730LoaderOptions;

  enum class Stage { kRom, kLoader };

  // Faults:
  //   erase_status   a non-zero status in every block erase answer
  //   corrupt_reads  reads return this address's byte inverted
  //   dead_loader    the jump starts nothing: GET_ID is never answered
  //   no_disk        the disk never shows (the device that holds the loader hides it)
  struct Faults {
    std::uint8_t erase_status = 0;
    std::optional<std::uint32_t> corrupt_reads;
    bool dead_loader = false;
    bool no_disk = false;
  };

  Kt730Loader() : Kt730Loader(Options{}) {}
  explicit Kt730Loader(Options options);

  // Starts over in the ROM loader with an empty RAM; the flash keeps its content.
  void enter_rom();
  Stage stage() const { return stage_; }
  // The disk's path, vendor and product as the host lists it now.
  std::string path() const;
  std::string product() const;
  const Options& options() const { return options_; }
  Options& options() { return options_; }  // for tests, between flashes

  // One command to the disk at `path`; a path that is no longer this disk answers NO_DEVICE.
  // `ran` is set when the command started the application (the loader's disk is gone).
  Result<platform::ScsiResult> execute(const std::string& path, const platform::ScsiCommand& command, bool& ran);

  Faults& faults() { return faults_; }
  const Faults& faults() const { return faults_; }
  const Bytes& flash() const { return flash_; }
  void write_flash(std::uint32_t address, const Bytes& bytes);  // for tests: content before a flash
  const Bytes& ram() const { return ram_; }
  std::size_t ram_written() const { return ram_written_; }
  unsigned block_erases() const { return block_erases_; }
  unsigned sector_erases() const { return sector_erases_; }
  // The 16-byte commands received, as "FB00@000000" (the first two bytes and the address).
  std::vector<std::string> commands() const { return commands_; }
  void clear_commands() { commands_.clear(); }

 private:
  Result<platform::ScsiResult> rom_command(const platform::ScsiCommand& c);
  Result<platform::ScsiResult> loader_command(const platform::ScsiCommand& c, bool& ran);

  Options options_;
  Faults faults_;
  Stage stage_ = Stage::kRom;
  unsigned generation_ = 0;  // a new disk path after each re-enumeration
  Bytes ram_;
  std::size_t ram_written_ = 0;  // contiguous bytes from kLoaderAddress with good CRCs
  Bytes flash_;
  std::size_t query_index_ = 0;
  unsigned block_erases_ = 0, sector_erases_ = 0;
  std::vector<std::string> commands_;
};

}  // namespace oskelo::devsim
