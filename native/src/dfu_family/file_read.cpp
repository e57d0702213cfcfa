// Whole-file and file-prefix reads.
#include "dfu_family/file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace oskelo::dfu_family {

Result<Bytes> read_file_bytes(const std::filesystem::path& path, std::uintmax_t limit) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return Error(std::strerror(errno != 0 ? errno : ENOENT));
  Bytes out;
  std::uint8_t buf[65536];
  while (out.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(sizeof buf, limit - out.size()));
    const std::size_t got = std::fread(buf, 1, want, f.get());
    out.insert(out.end(), buf, buf + got);
    if (got < want) break;
  }
  if (std::ferror(f.get())) return Error(std::strerror(errno != 0 ? errno : EIO));
  return out;
}

}  // namespace oskelo::dfu_family
