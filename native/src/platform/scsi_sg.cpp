// The system SCSI pass-through backend on Linux SG_IO: candidate disks from sysfs, commands
// through the SCSI generic driver.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system_backends.h"

namespace oskelo::platform {
namespace {

namespace fs = std::filesystem;

// Only the first line is read, and a file that cannot be opened gives an empty string. list_disks
// therefore sees a missing attribute as blank, and skips an entry whose type cannot be read.
std::string read_trimmed(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Owns the descriptor it is given and closes it exactly once, when the device is destroyed.
class SgDevice final : public ScsiDevice {
 public:
  explicit SgDevice(int fd) : fd_(fd) {}
  ~SgDevice() override { ::close(fd_); }

  Result<ScsiResult> execute(const ScsiCommand& c) override {
    // Keeps cmd_len within the 16-byte array that cmdp points to.
    if (c.cdb_length < 6 || c.cdb_length > 16) return Error("invalid CDB length");
    ScsiResult out;
    std::array<std::uint8_t, 32> sense{};
    // The sg header takes a non-const data pointer while data_out is read-only, so the bytes go
    // through a copy that lives until the ioctl returns.
    std::vector<std::uint8_t> out_copy(c.data_out.begin(), c.data_out.end());
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = c.cdb_length;
    std::array<std::uint8_t, 16> cdb = c.cdb;
    io.cmdp = cdb.data();
    io.mx_sb_len = static_cast<unsigned char>(sense.size());
    io.sbp = sense.data();
    // Zero and negative time-outs become 1 ms; a negative count cast to unsigned would turn into a
    // very long wait.
    io.timeout = static_cast<unsigned>(c.timeout.count() > 0 ? c.timeout.count() : 1);
    switch (c.direction) {
      case ScsiDirection::kNone: io.dxfer_direction = SG_DXFER_NONE; break;
      case ScsiDirection::kIn:
        out.data_in.resize(c.data_in_length);
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxferp = out.data_in.data();
        io.dxfer_len = static_cast<unsigned>(c.data_in_length);
        break;
      case ScsiDirection::kOut:
        io.dxfer_direction = SG_DXFER_TO_DEV;
        io.dxferp = out_copy.data();
        io.dxfer_len = static_cast<unsigned>(out_copy.size());
        break;
    }
    // A non-zero return means the request itself was refused or interrupted; how the command fared
    // is reported in the fields of io.
    if (::ioctl(fd_, SG_IO, &io) != 0) return Error(std::string("SG_IO: ") + std::strerror(errno));
    if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK && io.status == 0 && io.host_status != 0) {
      // The transport failed (time-out, device gone), not the command.
      return Error("SCSI transport error (host status " + std::to_string(io.host_status) + ")");
    }
    out.status = io.status;
    // sb_len_wr counts the sense bytes actually written, at most mx_sb_len, so sense stays empty
    // when the device sent none.
    out.sense.assign(sense.begin(), sense.begin() + io.sb_len_wr);
    // resid is the part of the request that was not transferred: asking for 512 bytes with resid
    // 476 leaves 36. The upper bound keeps the subtraction from wrapping.
    if (c.direction == ScsiDirection::kIn && io.resid > 0 &&
        static_cast<std::size_t>(io.resid) <= out.data_in.size()) {
      out.data_in.resize(out.data_in.size() - static_cast<std::size_t>(io.resid));
    }
    return out;
  }

 private:
  int fd_;
};

class SgBackend final : public Scsi {
 public:
  Result<std::vector<ScsiDisk>> list_disks() override {
    std::vector<ScsiDisk> out;
    const fs::path root = "/sys/class/scsi_generic";
    std::error_code ec;
    // Without the sg class folder the result is an empty list, not an error.
    if (!fs::is_directory(root, ec)) return out;
    for (const auto& e : fs::directory_iterator(root, ec)) {
      const fs::path dev = e.path() / "device";
      if (read_trimmed(dev / "type") != "0") continue;  // direct-access devices only
      ScsiDisk d;
      d.path = "/dev/" + e.path().filename().string();
      d.vendor = read_trimmed(dev / "vendor");
      d.product = read_trimmed(dev / "model");
      d.revision = read_trimmed(dev / "rev");
      std::error_code ec2;
      // An entry without a block folder gives an empty iteration here, so removable keeps its
      // default of false.
      for (const auto& b : fs::directory_iterator(dev / "block", ec2)) {
        d.removable = read_trimmed(b.path() / "removable") == "1";
      }
      out.push_back(std::move(d));
    }
    return out;
  }

  // The search for a slash starts at 5, just past "/dev/": "/dev/sg0" passes, while
  // "/dev/sg/../sda" is refused.
  Result<std::unique_ptr<ScsiDevice>> open(const std::string& path) override {
    // Only SCSI generic nodes: a path from elsewhere must not turn into an arbitrary open.
    if (path.rfind("/dev/sg", 0) != 0 || path.find('/', 5) != std::string::npos) {
      return Error("not a SCSI generic device: " + path);
    }
    // Pass-through needs read and write access, because sg restricts which commands a read-only
    // descriptor may send.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Error("cannot open " + path + ": " + std::strerror(errno));
    return std::unique_ptr<ScsiDevice>(std::make_unique<SgDevice>(fd));
  }
};

}  // namespace

std::unique_ptr<Scsi> make_sg_scsi() { return std::make_unique<SgBackend>(); }

}  // namespace oskelo::platform
