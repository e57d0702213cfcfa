// Text helpers shared by the request decoder, the argument readers and the name matchers.
#pragma once

#include <string>
#include <string_view>

namespace oskelo {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// True for a code point with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// `text` without leading and trailing Unicode White_Space characters. Bytes that do not decode as
// UTF-8 are never white space, so invalid input is trimmed only up to them.
std::string_view trim_unicode_white_space(std::string_view text);

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD: one replacement for each
// maximal prefix of a well-formed sequence, and one for each byte that cannot begin one.
std::string utf8_lossy(std::string_view bytes);

// Full Unicode lower-casing of UTF-8 text (one code point may become several); invalid bytes
// are kept as they are.
std::string unicode_lower(std::string_view text);

// `text` split at Unicode White_Space, empty pieces dropped and the rest joined with single
// blanks: no white space at either end, every run of it one blank.
std::string collapse_unicode_white_space(std::string_view text);

// ASCII A-Z folded to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace oskelo
