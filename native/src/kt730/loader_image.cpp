#include "kt730/loader_image.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <sys/stat.h>

#include <algorithm>

#include "kt730/loader.h"

namespace oskelo::kt730 {

const std::optional<std::string>& kt730_loader_path() {
  static const std::optional<std::string>* path = [] {
    const char* v = std::getenv(kLoaderSetting);
    return new std::optional<std::string>(v != nullptr && *v != '\0' ? std::optional<std::string>(v) : std::nullopt);
  }();
  return *path;
}

Result<std::vector<std::uint8_t>> read_loader_image(const std::optional<std::string>& path) {
  if (!path) {
    return Error(ErrorKind::invalid_argument, std::string("KT730 loader image is not configured: set ") + kLoaderSetting +
                 " to the path of the 23040-byte loader file");
  }
  auto read = read_file_bytes(*path, kLoaderImageBytes);
  if (!read) return Error(ErrorKind::io, "KT730 loader image " + *path + " cannot be read: " + read.error().message);
  if (read->length != kLoaderImageBytes) {
    return Error(ErrorKind::invalid_argument, "KT730 loader image " + *path + " has " + std::to_string(read->length) + " bytes, not " +
                 std::to_string(kLoaderImageBytes));
  }
  return std::move(read->bytes);
}

Result<FileBytes> read_file_bytes(const std::string& path, std::size_t limit) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Error(ErrorKind::io, std::strerror(errno));
  FileBytes out;
  std::uint8_t buf[65536];
  while (out.bytes.size() <= limit) {
    const std::size_t want = std::min(sizeof buf, limit + 1 - out.bytes.size());
    const std::size_t n = std::fread(buf, 1, want, f);
    out.bytes.insert(out.bytes.end(), buf, buf + n);
    if (n < want) break;
  }
  const int err = std::ferror(f) != 0 ? errno : 0;
  out.length = out.bytes.size();
  struct stat st {};
  if (err == 0 && out.bytes.size() > limit && ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    out.length = static_cast<std::uint64_t>(st.st_size);
  }
  std::fclose(f);
  if (err != 0) return Error(ErrorKind::io, std::strerror(err));
  return out;
}

}  // namespace oskelo::kt730
