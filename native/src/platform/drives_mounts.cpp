// The system drive backend: removable block devices in the mount table, with their labels.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/system_backends.h"

namespace oskelo::platform {
namespace {

namespace fs = std::filesystem;

// The mount table and udev escape blanks and other bytes as \ooo (octal) or \xHH (hex).
std::string unescape(std::string_view s) {
  const auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Digits 8 and 9 must fail here, or a backslash before ordinary digits could be read as an
  // escape.
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs three characters after the backslash; a shorter tail is copied as it stands.
    // Decoded bytes are not scanned again, so \134040 yields the four characters \040, not a
    // blank.
    if (s[i] == '\\' && i + 3 < s.size()) {
      if (s[i + 1] == 'x' && hexval(s[i + 2]) >= 0 && hexval(s[i + 3]) >= 0) {
        out += static_cast<char>(hexval(s[i + 2]) * 16 + hexval(s[i + 3]));
        i += 3;
        continue;
      }
      if (octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
        // For example, \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
        out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Looks at the device's own sysfs folder first, then at its parent: for sdb1, which has no flag
// file, the second round reads the one of sdb. Anything unreadable counts as not removable.
bool removable(const std::string& dev_name) {
  std::error_code ec;
  fs::path sys = fs::path("/sys/class/block") / dev_name;
  for (int up = 0; up < 2 && fs::exists(sys, ec); ++up) {
    std::ifstream in(sys / "removable");
    std::string v;
    if (in && std::getline(in, v)) return v == "1";
    // A partition has no flag of its own; its disk has.
    sys = fs::canonical(sys, ec).parent_path();
    if (ec) return false;
  }
  return false;
}

// Keys are resolved device paths, so lookups must resolve theirs too. Without the by-label folder
// the loop doesn't run and the map is empty.
std::map<std::string, std::string> labels_by_device() {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev/disk/by-label", ec)) {
    const fs::path target = fs::canonical(e.path(), ec);
    if (!ec) out[target.string()] = unescape(e.path().filename().string());
  }
  return out;
}

class MountTableDrives final : public Drives {
 public:
  Result<std::vector<Drive>> list_removable() override {
    std::vector<Drive> out;
    std::ifstream mounts("/proc/self/mounts");
    if (!mounts) return out;
    const auto labels = labels_by_device();
    std::string line;
    while (std::getline(mounts, line)) {
      std::istringstream fields(line);
      std::string dev, dir;
      // Splitting comes before unescaping, since a decoded blank in a path would cut the field in
      // two. Sources outside /dev/, such as proc or tmpfs, are skipped.
      if (!(fields >> dev >> dir) || dev.rfind("/dev/", 0) != 0) continue;
      std::error_code ec;
      const fs::path real = fs::canonical(unescape(dev), ec);
      if (ec || !removable(real.filename().string())) continue;
      const auto it = labels.find(real.string());
      // A device mounted at two places gives two entries; one without a label gets an empty
      // string.
      out.push_back(Drive{fs::path(unescape(dir)), it != labels.end() ? it->second : std::string()});
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<Drives> make_mount_table_drives() { return std::make_unique<MountTableDrives>(); }

}  // namespace oskelo::platform
