#include "nam/model_files.h"

#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <system_error>

#include "base/strict_json.h"
#include "engine/wavenet_model.h"

namespace oskelo::nam {

std::optional<WipedBytes> read_whole_file(std::string_view path) {
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  // A folder or a device opens as a stream too; only a regular file (or a link to one) is read.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    WipedBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::ios_base::failure&) {
    // The stream's buffer reports a failed read by throwing, whatever the stream's exception mask.
    return std::nullopt;
  }
}

std::optional<Json> read_json_file(std::string_view path) {
  const auto bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto parsed = parse_json_strict(std::string_view(bytes->data(), bytes->size()));
  if (!parsed) return std::nullopt;
  engine::wipe_json_weights(*parsed);
  return std::move(parsed).value();
}

}  // namespace oskelo::nam
