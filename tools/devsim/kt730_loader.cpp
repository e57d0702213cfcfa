// The simulated KT730 loader disk's command set.
#include "devsim/kt730_loader.h"

#include <algorithm>
#include <cstdio>

#include "platform/usb.h"

namespace oskelo::devsim {
namespace {

using platform::ScsiCommand;
using platform::ScsiDirection;
using platform::ScsiResult;

// Status 2 is SCSI's CHECK CONDITION. The fixed-format sense data has key 5 in byte 2 and 0x20,
// invalid command code, in byte 12; bad addresses, lengths and checksums get this same answer.
ScsiResult check_condition() {
  ScsiResult r;
  r.status = 2;
  r.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};  // ILLEGAL REQUEST
  return r;
}

ScsiResult answer16(std::initializer_list<std::uint8_t> head) {
  ScsiResult r;
  r.data_in.assign(16, 0);
  std::copy(head.begin(), head.end(), r.data_in.begin());
  return r;
}

std::uint32_t be32(const ScsiCommand& c, std::size_t at) {
  return static_cast<std::uint32_t>(c.cdb[at]) << 24 | static_cast<std::uint32_t>(c.cdb[at + 1]) << 16 |
         static_cast<std::uint32_t>(c.cdb[at + 2]) << 8 | c.cdb[at + 3];
}

std::uint16_t be16(const ScsiCommand& c, std::size_t at) {
  return static_cast<std::uint16_t>(c.cdb[at] << 8 | c.cdb[at + 1]);
}

// CRC-16 with polynomial 0x1021, start value 0, high bit first and no final inversion: the text
// 123456789 gives 0x31C3, empty data gives 0.
std::uint16_t crc16(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : data) {
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A write command's data: out, of the length in its header, with the header's CRC.
bool write_data_ok(const ScsiCommand& c) {
  // The CRC sits low byte first in bytes 9 and 10, while length and address are high byte first:
  // 0x31C3 arrives as C3 31.
  const std::uint16_t crc = static_cast<std::uint16_t>(c.cdb[9] | c.cdb[10] << 8);
  return c.direction == ScsiDirection::kOut && c.data_out.size() == be16(c, 6) && crc16(c.data_out) == crc;
}

ScsiResult inquiry(const std::string& vendor, const std::string& product) {
  ScsiResult r;
  r.data_in.assign(36, ' ');
  r.data_in[0] = 0x00;  // direct-access block device
  r.data_in[1] = 0x80;  // removable
  r.data_in[2] = 0x02;
  r.data_in[4] = 31;
  std::copy_n(vendor.begin(), std::min<std::size_t>(vendor.size(), 8), r.data_in.begin() + 8);
  std::copy_n(product.begin(), std::min<std::size_t>(product.size(), 16), r.data_in.begin() + 16);
  std::copy_n("1.00", 4, r.data_in.begin() + 32);
  return r;
}

// Makes a log entry such as FB06@001000 from the first two command bytes and the address.
std::string command_name(const ScsiCommand& c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X%02X@%06X", c.cdb[0], c.cdb[1], static_cast<unsigned>(be32(c, 2)));
  return buf;
}

}  // namespace

Kt730Loader::Kt730Loader(Options options) : options_(std::move(options)), flash_(options_.flash_bytes, 0xFF) {
  enter_rom();
}

// The new generation number changes path(), so a host still using the old path gets kNoDevice from
// execute(). RAM and the upload's progress are lost; flash stays.
void Kt730Loader::enter_rom() {
  stage_ = Stage::kRom;
  ++generation_;
  ram_.assign(kRamBytes, 0);
  ram_written_ = 0;
  query_index_ = 0;
}

std::string Kt730Loader::path() const { return "devsim:kt730-loader-" + std::to_string(generation_); }

std::string Kt730Loader::product() const {
  return stage_ == Stage::kRom ? options_.rom_product : options_.loader_product;
}

// Sets the bytes outright, unlike the 0xFB 0x04 command, which can only clear bits. The caller
// keeps address plus size within the flash.
void Kt730Loader::write_flash(std::uint32_t address, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), flash_.begin() + address);
}

// INQUIRY answers in both stages and is not logged. Other commands need a 16-byte CDB and are
// logged before they run, so one that its stage refuses shows up too.
Result<ScsiResult> Kt730Loader::execute(const std::string& path, const ScsiCommand& c, bool& ran) {
  ran = false;
  if (path != this->path()) return platform::usb_error(platform::UsbErrorKind::kNoDevice, "the disk is gone");
  if (c.cdb_length == 6 && c.cdb[0] == 0x12) return inquiry(options_.vendor, product());
  if (c.cdb_length != 16) return check_condition();
  commands_.push_back(command_name(c));
  return stage_ == Stage::kRom ? rom_command(c) : loader_command(c, ran);
}

Result<ScsiResult> Kt730Loader::rom_command(const ScsiCommand& c) {
  if (c.cdb[0] == 0xFB && c.cdb[1] == 0x06) {
    const std::uint32_t address = be32(c, 2);
    if (!write_data_ok(c) || address < kLoaderAddress || address + c.data_out.size() > kLoaderAddress + kRamBytes) {
      return check_condition();
    }
    std::copy(c.data_out.begin(), c.data_out.end(), ram_.begin() + (address - kLoaderAddress));
    // Counts only bytes that join on from the start. After 0x200 bytes at the load address, a
    // chunk at offset 0x400 is stored but not counted; filling the gap with 0x200 bytes then
    // brings the count to 0x400, not further.
    if (address == kLoaderAddress + ram_written_) ram_written_ += c.data_out.size();
    return ScsiResult{};
  }
  if (c.cdb[0] == 0xFB && c.cdb[1] == 0x08) {
    // The loader starts only when all of it arrived; the answer to the jump itself means nothing.
    if (ram_written_ >= kLoaderBytes && !faults_.dead_loader) {
      stage_ = Stage::kLoader;
      if (options_.reenumerate_on_jump) ++generation_;
    }
    // The answer is the same whether or not the loader started; the new stage shows in the product
    // name INQUIRY gives.
    return answer16({0xFB, 0x08});
  }
  return check_condition();
}

Result<ScsiResult> Kt730Loader::loader_command(const ScsiCommand& c, bool& ran) {
  const std::uint8_t b0 = c.cdb[0], b1 = c.cdb[1];
  const std::uint32_t address = be32(c, 2);
  if (b0 == 0xFB && (b1 == 0x00 || b1 == 0x01)) {
    const std::size_t size = b1 == 0x00 ? 0x10000 : 0x1000;
    if (address % size != 0 || address + size > flash_.size()) return check_condition();
    std::uint8_t status = 0;
    if (b1 == 0x00) {
      // Counted even when the fault status makes the erase fail and leaves the flash as it was;
      // sector erases report 0.
      ++block_erases_;
      status = faults_.erase_status;
    } else {
      ++sector_erases_;
    }
    if (status == 0) std::fill_n(flash_.begin() + address, size, 0xFF);
    return answer16({b0, b1, status});
  }
  if (b0 == 0xFB && b1 == 0x04) {
    if (!write_data_ok(c) || address + c.data_out.size() > flash_.size()) return check_condition();
    // NOR flash: a write only clears bits.
    for (std::size_t i = 0; i < c.data_out.size(); ++i) flash_[address + i] &= c.data_out[i];
    return ScsiResult{};
  }
  if (b0 == 0xFD && b1 == 0x05) {
    const std::size_t length = be16(c, 6);
    if (address + length > flash_.size()) return check_condition();
    ScsiResult r;
    r.data_in.assign(flash_.begin() + address, flash_.begin() + address + length);
    // Only the reply is changed: the stored byte stays right, and the same read goes wrong again
    // while the fault is set.
    if (faults_.corrupt_reads && *faults_.corrupt_reads >= address && *faults_.corrupt_reads < address + length) {
      r.data_in[*faults_.corrupt_reads - address] ^= 0xFF;
    }
    return r;
  }
  if (b0 == 0xFC && b1 == 0x0A) {
    const std::uint32_t id = options_.flash_id;
    return answer16({0xFC, 0x0A, options_.device_type, 0, static_cast<std::uint8_t>(id),
                     static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id >> 16),
                     static_cast<std::uint8_t>(id >> 24)});
  }
  if (b0 == 0xFC && b1 == 0x14) {
    const auto& values = options_.query_values;
    // Values are handed out in order and the last one repeats: a list of 3, 7 gives 3, 7, 7.
    // enter_rom() starts the list over.
    const std::uint32_t v = values.empty() ? 0 : values[std::min(query_index_++, values.size() - 1)];
    return answer16({0xFC, 0x14, static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  if (b0 == 0xFC && b1 == 0x0C) {
    // Tells the caller through ran that the host asked for this; stage and path stay as they are
    // here.
    ran = true;
    return answer16({0xFC, 0x0C});
  }
  return check_condition();
}

}  // namespace oskelo::devsim
