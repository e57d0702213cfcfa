// USB error kinds and the descriptor helpers every USB backend shares.
#include "platform/usb.h"

#include <array>
#include <string>
#include <utility>

namespace oskelo::platform {
namespace {

struct ErrorRow {
  UsbErrorKind kind;
  std::string_view name;
  std::string_view display;
};
// One row per enumerator, read by the three lookups below. The names and texts are literals, so
// the returned views stay valid for the life of the process. A new kind needs a row here and a
// larger array size.
constexpr std::array<ErrorRow, 13> kErrorRows{{
    {UsbErrorKind::kIo, "IO", "Input/Output Error"},
    {UsbErrorKind::kInvalidParam, "INVALID_PARAM", "Invalid parameter"},
    {UsbErrorKind::kAccess, "ACCESS", "Access denied (insufficient permissions)"},
    {UsbErrorKind::kNoDevice, "NO_DEVICE", "No such device (it may have been disconnected)"},
    {UsbErrorKind::kNotFound, "NOT_FOUND", "Entity not found"},
    {UsbErrorKind::kBusy, "BUSY", "Resource busy"},
    {UsbErrorKind::kTimeout, "TIMEOUT", "Operation timed out"},
    {UsbErrorKind::kOverflow, "OVERFLOW", "Overflow"},
    {UsbErrorKind::kPipe, "PIPE", "Pipe error"},
    {UsbErrorKind::kInterrupted, "INTERRUPTED", "System call interrupted (perhaps due to signal)"},
    {UsbErrorKind::kNoMem, "NO_MEM", "Insufficient memory"},
    {UsbErrorKind::kNotSupported, "NOT_SUPPORTED", "Operation not supported or unimplemented on this platform"},
    {UsbErrorKind::kOther, "OTHER", "Other error"},
}};

}  // namespace

std::string_view usb_error_name(UsbErrorKind kind) {
  for (const ErrorRow& r : kErrorRows) {
    if (r.kind == kind) return r.name;
  }
  return "OTHER";
}

std::string_view usb_error_display_text(UsbErrorKind kind) {
  for (const ErrorRow& r : kErrorRows) {
    if (r.kind == kind) return r.display;
  }
  return "Other error";
}

UsbErrorKind usb_error_from_name(std::string_view name) {
  for (const ErrorRow& r : kErrorRows) {
    if (r.name == name) return r.kind;
  }
  return UsbErrorKind::kOther;
}

UsbErrorKind usb_error_from_code(int code) {
  // The codes -1 to -12 are contiguous enumerators, so the cast gives a named kind. Zero, positive
  // codes and -99 all become kOther.
  return code <= -1 && code >= -12 ? static_cast<UsbErrorKind>(code) : UsbErrorKind::kOther;
}

// For kPipe and "control transfer" the text is "control transfer: LIBUSB_ERROR_PIPE" and the code
// is -9, which usb_error_kind turns back into kPipe.
Error usb_error(UsbErrorKind kind, std::string_view what) {
  std::string text(what);
  text += ": LIBUSB_ERROR_";
  text += usb_error_name(kind);
  return Error(std::move(text), static_cast<int>(kind));
}

UsbErrorKind usb_error_kind(const Error& e) { return usb_error_from_code(e.code); }

// The pointer leads into config, so it is valid only while that configuration lives and its
// vectors are unchanged.
const UsbAltSetting* find_alt_setting(const UsbConfiguration& config, std::uint8_t cls,
                                      std::uint8_t subclass, std::uint8_t protocol) {
  for (const UsbInterface& itf : config.interfaces) {
    for (const UsbAltSetting& alt : itf.alt_settings) {
      if (alt.interface_class == cls && alt.interface_subclass == subclass &&
          alt.interface_protocol == protocol) {
        return &alt;
      }
    }
  }
  return nullptr;
}

namespace {

// Writes one to four bytes depending on the size of the code point: U+20AC takes the three-byte
// branch and gives E2 82 AC. Surrogates are not checked here; the decoder rejects unpaired ones
// and combines pairs before calling.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The UTF-16LE payload of a string descriptor as UTF-8; none for a malformed descriptor or an
// unpaired surrogate.
Result<std::string> decode_string_descriptor(const std::vector<std::uint8_t>& d) {
  // d[0] is the descriptor's own length, including the two header bytes. It must be even so that
  // each code unit has both bytes, and may be smaller than the buffer, in which case the bytes
  // after it are ignored.
  if (d.size() < 2 || d[1] != 0x03 || d[0] < 2 || d[0] > d.size() || d[0] % 2 != 0) {
    return Error("malformed string descriptor");
  }
  std::string out;
  const std::size_t end = d[0];
  for (std::size_t i = 2; i < end; i += 2) {
    char32_t u = static_cast<char32_t>(d[i] | (d[i + 1] << 8));
    if (u >= 0xD800 && u <= 0xDBFF) {
      // i + 3 is the high byte of the second unit, which must still lie inside the descriptor.
      if (i + 3 >= end) return Error("malformed string descriptor");
      const char32_t lo = static_cast<char32_t>(d[i + 2] | (d[i + 3] << 8));
      if (lo < 0xDC00 || lo > 0xDFFF) return Error("malformed string descriptor");
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      // Skips the low surrogate just used; the loop's own step then moves past the high one.
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return Error("malformed string descriptor");
    }
    append_utf8(out, u);
  }
  return out;
}

}  // namespace

Result<std::string> read_string_descriptor_utf8(UsbDeviceHandle& handle, std::uint8_t index,
                                                UsbTimeout timeout) {
  // Index 0 in a device descriptor means the string does not exist, and as a request it would
  // return the language list instead of text.
  if (index == 0) return Error("no string descriptor");
  OSK_TRY(const std::vector<std::uint8_t> langs, handle.string_descriptor(0, 0, timeout));
  // Four bytes are the two-byte header plus one language id, the least that can be used.
  if (langs.size() < 4 || langs[1] != 0x03) return Error("malformed language list");
  // The id is little-endian: bytes 09 04 give 0x0409.
  const auto lang = static_cast<std::uint16_t>(langs[2] | (langs[3] << 8));
  OSK_TRY(const std::vector<std::uint8_t> raw, handle.string_descriptor(index, lang, timeout));
  return decode_string_descriptor(raw);
}

}  // namespace oskelo::platform
