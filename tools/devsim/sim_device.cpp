// Default behaviour of a simulated device: string descriptors from its identity, stalls for
// everything it does not implement.
#include "devsim/sim_device.h"

#include <algorithm>
#include <utility>

namespace oskelo::devsim {

using platform::UsbErrorKind;
using platform::usb_error;

namespace {

constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDescriptorString = 0x03;

// UTF-8 to UTF-16 code units; bytes that do not decode become U+FFFD.
std::vector<std::uint16_t> to_utf16(std::string_view s) {
  std::vector<std::uint16_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // These defaults stand when a byte starts no known sequence or its sequence runs past the end
    // of the text: one U+FFFD comes out and the loop moves on by a single byte.
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
      cp = static_cast<char32_t>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F)), len = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < s.size()) {
      cp = static_cast<char32_t>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) |
                                 (s[i + 2] & 0x3F)),
      len = 3;
    } else if ((b & 0xF8) == 0xF0 && i + 3 < s.size()) {
      cp = static_cast<char32_t>(((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) |
                                 ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F)),
      len = 4;
    }
    i += len;
    // Code points above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> make_string_descriptor(std::string_view text) {
  const std::vector<std::uint16_t> units = to_utf16(text);
  // bLength is one byte: at most 126 code units fit.
  const std::size_t n = std::min<std::size_t>(units.size(), 126);
  // The length counts the two header bytes too, so 126 units give 254, which still fits the byte.
  // "AB" becomes 6, 3, 0x41, 0, 0x42, 0.
  std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * n), kDescriptorString};
  for (std::size_t i = 0; i < n; ++i) {
    d.push_back(static_cast<std::uint8_t>(units[i] & 0xFF));
    d.push_back(static_cast<std::uint8_t>(units[i] >> 8));
  }
  return d;
}

Result<std::vector<std::uint8_t>> SimDevice::on_control_in(const UsbSetup& setup) {
  // 0x80 is a standard device-to-host request addressed to the device itself. The high byte of the
  // value holds the descriptor type and the low byte the index, so 0x0302 asks for string 2.
  if (setup.request_type == 0x80 && setup.request == kGetDescriptor &&
      (setup.value >> 8) == kDescriptorString) {
    const auto index = static_cast<std::uint8_t>(setup.value & 0xFF);
    // The language list does not depend on the identity, so it is answered even while
    // usb_identity() is none. Other indexes need an entry in its strings, or they fall through to
    // the stall.
    if (index == 0) return std::vector<std::uint8_t>{4, kDescriptorString, 0x09, 0x04};
    const std::optional<SimUsbIdentity> id = usb_identity();
    if (id) {
      const auto it = id->strings.find(index);
      if (it != id->strings.end()) return make_string_descriptor(it->second);
    }
  }
  return usb_error(UsbErrorKind::kPipe, "control transfer");
}

Result<std::size_t> SimDevice::on_control_out(const UsbSetup&, std::span<const std::uint8_t>) {
  return usb_error(UsbErrorKind::kPipe, "control transfer");
}

Result<std::vector<std::uint8_t>> SimDevice::on_bulk_in(std::uint8_t, std::size_t) {
  return usb_error(UsbErrorKind::kPipe, "bulk transfer");
}

Result<std::size_t> SimDevice::on_bulk_out(std::uint8_t, std::span<const std::uint8_t>) {
  return usb_error(UsbErrorKind::kPipe, "bulk transfer");
}

Result<platform::ScsiResult> SimDevice::on_scsi(const std::string&, const platform::ScsiCommand&) {
  platform::ScsiResult r;
  r.status = 0x02;  // CHECK CONDITION
  // Fixed-format sense: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
  r.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};
  return r;
}

void SimDevice::emit_midi(std::size_t port, std::vector<std::uint8_t> bytes) {
  // The lock is held through the call, so Simulator::remove(), which clears the sink under the
  // same mutex, waits for a delivery in progress. Once the sink is cleared, bytes are dropped
  // here.
  std::lock_guard lock(sink_mutex_);
  if (sink_) sink_(*this, port, std::move(bytes));
}

}  // namespace oskelo::devsim
