#include "nam/model_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/strict_json.h"
#include "engine/wavenet_model.h"

namespace oskelo::nam {

std::optional<WipedBytes> read_whole_file(std::string_view path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!in) return std::nullopt;
  WipedBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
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
