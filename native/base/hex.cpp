// Hexadecimal codec with the decoder messages that replies show.
#include "base/hex.h"

#include <cstdio>

namespace oskelo {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte at `pos` read as a character (each byte on its own, as Latin-1) and written as a quoted
// character literal: printable characters as themselves, the usual escapes for quote, backslash,
// tab, CR, LF and NUL, control characters, the no-break space and the soft hyphen as \u{hex}.
std::string quoted_char(unsigned char b) {
  std::string body;
  switch (b) {
    case '\'': body = "\\'"; break;
    case '\\': body = "\\\\"; break;
    case '\t': body = "\\t"; break;
    case '\r': body = "\\r"; break;
    case '\n': body = "\\n"; break;
    case '\0': body = "\\0"; break;
    default:
      if (b >= 0x20 && b < 0x7F) {
        body = std::string(1, static_cast<char>(b));
      } else if (b > 0xA0 && b != 0xAD) {
        body.push_back(static_cast<char>(0xC0 | (b >> 6)));
        body.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(b));
        body = buf;
      }
  }
  return "'" + body + "'";
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
  if (text.size() % 2 != 0) return Error("Odd number of digits");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) {
      return Error("Invalid character " + quoted_char(static_cast<unsigned char>(text[i])) +
                   " at position " + std::to_string(i));
    }
  }
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(digit_value(text[2 * i]) * 16 + digit_value(text[2 * i + 1]));
  }
  return out;
}

std::string encode_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace oskelo
