// Reading whole files with the system's error texts.
#include "base/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace oskelo {

Result<std::vector<std::uint8_t>> read_file(const std::string& path, std::uint64_t max_bytes, const Error& too_large) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Error(ErrorKind::io, ec.message());
  if (size > max_bytes) return too_large;
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Error(ErrorKind::io, std::strerror(errno != 0 ? errno : EIO));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get())) return Error(ErrorKind::io, std::strerror(errno != 0 ? errno : EIO));
  // A file that shrank while it was read gives what it held.
  bytes.resize(got);
  return bytes;
}

}  // namespace oskelo
