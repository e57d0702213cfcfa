#include "nam/fit_settings.h"

#include <filesystem>

#include "base/text.h"

namespace oskelo::nam {
namespace {

bool kept_in_names(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// The last component without its last extension, as the model file names itself: trailing
// separators do not count, "." and ".." name nothing, and a name whose only dot leads is whole.
std::string file_stem(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::filesystem::path p{std::string(path)};
  const std::string file = p.filename().string();
  if (file.empty() || file == "." || file == ".." || file == "/") return {};
  return p.stem().string();
}

}  // namespace

Status apply_fit_overrides(const FitOverrides& o, FitSettings& s) {
  struct Override {
    const std::optional<std::int32_t>& value;
    std::uint32_t& setting;
    const char* code;
  };
  const Override order[] = {{o.epochs, s.epochs, "E_2001"},
                            {o.iterations_per_epoch, s.iterations_per_epoch, "E_2002"},
                            {o.segment_length, s.segment_length, "E_2003"}};
  for (const Override& v : order) {
    if (!v.value) continue;
    if (*v.value < 1) return Error(ErrorKind::invalid_argument, v.code);
    v.setting = static_cast<std::uint32_t>(*v.value);
  }
  return {};
}

std::string safe_output_name(std::string_view model_path, const std::optional<std::string>& name) {
  std::string text;
  if (name) text = std::string(trim_unicode_white_space(*name));
  if (text.empty()) text = std::string(trim_unicode_white_space(utf8_lossy(file_stem(model_path))));
  if (text.empty()) return "p";
  // One '_' per character: an ASCII byte stands for itself, a lead byte for its code point
  // (the text is valid UTF-8 here, so continuation bytes only follow lead bytes).
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(kept_in_names(c) ? c : '_');
    } else if ((b & 0xC0) != 0x80) {
      out.push_back('_');
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return "p";
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

}  // namespace oskelo::nam
