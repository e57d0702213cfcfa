// UTF-8 validation, Unicode white-space trimming and lower-casing.
#include "base/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <optional>

namespace oskelo {
namespace {

// Decodes one code point at `pos`; on success advances `pos`. Rejects overlong forms, surrogates
// and values above U+10FFFF.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos) {
  // Plain char may be signed; without the cast a byte such as 0xE2 could turn negative and pass
  // the ASCII test below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
  // to 0, which is below 0x80, and is refused at the end.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (80 to BF) and F8 to FF cannot begin a sequence.
    return std::nullopt;
  }
  // A sequence cut off by the end of the text fails before its missing bytes are read. As on every
  // failure, `pos` stays put, and the caller decides how far to skip.
  if (pos + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += len;
  return cp;
}

// Does not check `cp`: callers must pass a valid code point, or the bytes written are not
// well-formed UTF-8.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The C.UTF-8 locale carries the Unicode case tables; made once, never freed.
locale_t utf8_locale() {
  // newlocale returns null where the system lacks this locale; unicode_lower then leaves letters
  // outside ASCII as they are.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

// White_Space code points at the end of `s`, as the byte length of the trailing run.
std::size_t trailing_white_space_bytes(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    // Cutting the view at `end` keeps the decoder away from the white space already counted. The
    // decoded character must also finish exactly at `end`: for 'a' followed by a stray 0x80 the
    // step back reaches 'a', decoding stops one byte short, and the run ends there.
    const auto cp = decode_utf8(s.substr(0, end), pos);
    if (!cp || pos != end || !is_unicode_white_space(*cp)) break;
    end = start;
  }
  return s.size() - end;
}

// How many bytes from `pos` form the longest prefix of a well-formed sequence (at least 1): the
// bytes that one U+FFFD replaces.
std::size_t ill_formed_length(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  // Narrower limits on the second byte shut out overlong forms, surrogates and values above
  // U+10FFFF at the earliest byte. ED A0 80 therefore has length 1 at ED, and each of the other
  // two bytes then gets a replacement of its own.
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // The lead byte alone counts as one, so utf8_lossy always moves forward. E2 82 followed by 'A'
  // gives 2: one replacement covers both bytes and the 'A' survives.
  std::size_t n = 1;
  while (n < len && pos + n < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos + n]);
    if (n == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (decode_utf8(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      out.append("\xEF\xBF\xBD");
      pos = start + ill_formed_length(bytes, start);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (!decode_utf8(bytes, pos)) return false;
  }
  return true;
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    const auto cp = decode_utf8(text, pos);
    if (!cp || !is_unicode_white_space(*cp)) break;
    begin = pos;
  }
  text.remove_prefix(begin);
  // Measured on the text that remains after the front is cut, so text of nothing but white space
  // is already empty here and is not cut twice.
  text.remove_suffix(trailing_white_space_bytes(text));
  return text;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = utf8_locale();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = decode_utf8(text, pos);
    if (!cp) {
      // Copies a single byte and tries again at the next, so a valid character right after a bad
      // byte is still lower-cased.
      out.push_back(text[start]);
      pos = start + 1;
      continue;
    }
    if (*cp < 0x80) {
      out.push_back(static_cast<char>(*cp >= 'A' && *cp <= 'Z' ? *cp + 32 : *cp));
    } else if (*cp == 0x130) {
      // Capital I with dot above is the one letter whose full lower case is two code points.
      append_utf8(out, U'i');
      append_utf8(out, 0x307);
    } else if (loc != static_cast<locale_t>(nullptr)) {
      // towlower_l maps one code point to one, which is why U+0130 is handled before it. The
      // result may take a different number of bytes, so the reserve above is only an estimate.
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(*cp), loc)));
    } else {
      append_utf8(out, *cp);
    }
  }
  return out;
}

std::string collapse_unicode_white_space(std::string_view text) {
  std::string out;
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = decode_utf8(text, pos);
    if (!cp) pos = start + 1;  // never white space
    if (cp && is_unicode_white_space(*cp)) {
      // A blank is only noted here and written when more text follows, which drops trailing white
      // space; the test for empty output drops leading white space. "  a \t b " becomes "a b".
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// Bytes from 0x80 up fall outside A-Z whether char is signed or not, so multi-byte UTF-8
// characters pass through intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace oskelo
