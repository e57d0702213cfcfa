// File extensions and file contents of firmware files.
#include "dfu_family/firmware_files.h"

#include <filesystem>
#include <fstream>

#include "base/text.h"

namespace oskelo::dfu_family {

std::optional<std::string> firmware_file_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return ascii_lower(extension);
}

bool is_signed_image_extension(const std::optional<std::string>& extension) {
  return extension && (*extension == "fmu" || *extension == "oum");
}

bool is_intel_hex_extension(const std::optional<std::string>& extension) {
  return extension && *extension == "hex";
}

Result<std::vector<std::uint8_t>> read_firmware_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return err_e(ErrorKind::io);
  std::ifstream in(path, std::ios::binary);
  if (!in) return err_e(ErrorKind::io);
  std::vector<std::uint8_t> bytes;
  char chunk[64 * 1024];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (in.bad()) return err_e(ErrorKind::io);
  return bytes;
}

}  // namespace oskelo::dfu_family
